// SPDX-License-Identifier: GPL-3.0-or-later
// The game's compression (RefPack): never crashes, never reads or writes
// past its bounds, and what it gives is exactly the size its header declares,
// never more than the caller allows.
#include "comum.h"
#include "lurvana/install/miniatura.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  constexpr std::size_t MAXIMO = 1 << 20;
  const std::string bytes = fuzz::texto(dados, tamanho);
  const auto saida = lurvana::miniatura::descomprimir_refpack(bytes, MAXIMO);
  if (!saida) return 0;
  fuzz::exigir(saida->size() <= MAXIMO, "deu mais do que o permitido");
  // The declared size: 3 bytes (4 with the large flag), after the compressed
  // size when its flag is set.
  const std::size_t largura = (dados[0] & 0x80) ? 4 : 3;
  const std::size_t i = 2 + ((dados[0] & 0x01) ? largura : 0);
  std::size_t declarado = 0;
  for (std::size_t k = 0; k < largura; ++k) declarado = declarado << 8 | dados[i + k];
  fuzz::exigir(saida->size() == declarado, "deu um tamanho diferente do declarado");
  return 0;
}
