// SPDX-License-Identifier: GPL-3.0-or-later
// The file name from a Content-Disposition header: never crashes, and a name
// it gives ends before any line feed and is no longer than the header.
#include "comum.h"
#include "lurvana/text/web.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::string valor = fuzz::texto(dados, tamanho);
  const auto nome = lurvana::text::nome_content_disposition(valor);
  if (!nome) return 0;
  fuzz::exigir(nome->find('\n') == std::string::npos, "quebra de linha no nome");
  fuzz::exigir(nome->size() <= valor.size(), "nome maior que o cabeçalho");
  return 0;
}
