// SPDX-License-Identifier: GPL-3.0-or-later
// The stores' JSON reader: never crashes, and what it reads, written out and
// read again, is the same value.
#include "comum.h"
#include "lurvana/store/json_linear.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const auto lido = lurvana::store::parse_linear(fuzz::texto(dados, tamanho));
  if (!lido) return 0;
  std::string escrito;
  try {
    escrito = lido->dump();
  } catch (const nlohmann::json::type_error&) {
    return 0;  // text that is not UTF-8 is never written back as it is
  }
  const auto de_novo = lurvana::store::parse_linear(escrito);
  fuzz::exigir(de_novo.has_value(), "o próprio texto não foi lido");
  fuzz::exigir(*de_novo == *lido, "ida e volta mudou o valor");
  return 0;
}
