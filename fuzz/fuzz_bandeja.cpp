// SPDX-License-Identifier: GPL-3.0-or-later
// A tray item's name: never crash, never read past the bytes; a name given
// is valid UTF-8, short, without control characters or outer spaces.
#include "comum.h"
#include "lurvana/install/bandeja.h"
#include "lurvana/text/texto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::string bytes = fuzz::texto(dados, tamanho);
  if (auto n = lurvana::bandeja::nome_do_item(bytes)) {
    fuzz::exigir(!n->empty() && n->size() <= lurvana::bandeja::NOME_MAX_BYTES, "nome grande");
    fuzz::exigir(lurvana::text::utf8_valido(*n), "nome sem UTF-8 válido");
    for (char c : *n) fuzz::exigir(static_cast<unsigned char>(c) >= 0x20, "controle no nome");
    fuzz::exigir(n->front() != ' ' && n->back() != ' ', "espaço nas pontas");
  }
  return 0;
}
