// SPDX-License-Identifier: GPL-3.0-or-later
// The HTML reference decoder: never crashes; valid UTF-8 in, valid UTF-8 out.
#include "comum.h"
#include "lurvana/text/texto.h"
#include "lurvana/text/web.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::string entrada = fuzz::texto(dados, tamanho);
  const std::string saida = lurvana::text::decode_html_references(entrada);
  if (lurvana::text::utf8_valido(entrada))
    fuzz::exigir(lurvana::text::utf8_valido(saida), "UTF-8 inválido na saída");
  return 0;
}
