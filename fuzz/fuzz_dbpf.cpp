// SPDX-License-Identifier: GPL-3.0-or-later
// The package index reader: never crashes, never reads outside the bytes, and
// an index it accepts has as many keys as its header says.
#include <cstring>

#include "comum.h"
#include "lurvana/install/dbpf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::string bytes = fuzz::texto(dados, tamanho);
  std::string motivo;
  const auto indice = lurvana::dbpf::ler_indice_bytes(bytes, &motivo);
  if (!indice) {
    fuzz::exigir(!motivo.empty(), "recusou sem dizer por quê");
    return 0;
  }
  fuzz::exigir(tamanho >= lurvana::dbpf::CABECALHO_BYTES, "aceitou um pacote sem cabeçalho");
  const auto cab = lurvana::dbpf::ler_cabecalho(dados);
  fuzz::exigir(cab.has_value(), "aceitou um pacote sem a marca DBPF");
  fuzz::exigir(indice->size() == cab->entradas, "o índice não tem as entradas do cabeçalho");
  return 0;
}
