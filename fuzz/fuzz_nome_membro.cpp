// SPDX-License-Identifier: GPL-3.0-or-later
// The member-name check: whatever an archive names a member, the path it
// allows stays inside the destination (relative, no "..", no drive, no root).
#include "comum.h"
#include "lurvana/archive/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const auto caminho = lurvana::archives::caminho_membro(fuzz::texto(dados, tamanho));
  if (!caminho) return 0;
  fuzz::exigir(!caminho->empty(), "caminho vazio aceito");
  fuzz::exigir(caminho->is_relative(), "caminho absoluto aceito");
  fuzz::exigir(!caminho->has_root_name() && !caminho->has_root_directory(), "raiz aceita");
  for (const auto& parte : *caminho) {
    fuzz::exigir(parte != "..", "'..' aceito");
  }
  return 0;
}
