// SPDX-License-Identifier: GPL-3.0-or-later
// The ZIP name decoder: names in code page 850 (or anything else) always come
// out as valid UTF-8, and valid UTF-8 survives the round trip through code points.
#include "comum.h"
#include "lurvana/text/texto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  namespace text = lurvana::text;
  const std::string bytes = fuzz::texto(dados, tamanho);
  fuzz::exigir(text::utf8_valido(text::cp850_para_utf8(bytes)), "cp850 deu UTF-8 inválido");
  const std::string ida = text::u32_to_utf8(text::utf8_to_u32(bytes));
  fuzz::exigir(text::utf8_valido(ida), "decodificação deu UTF-8 inválido");
  if (text::utf8_valido(bytes)) fuzz::exigir(ida == bytes, "UTF-8 válido mudou");
  fuzz::exigir(text::utf8_valido(text::nome_seguro(ida)), "nome seguro inválido");
  return 0;
}
