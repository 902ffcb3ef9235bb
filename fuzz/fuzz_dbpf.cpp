// SPDX-License-Identifier: GPL-3.0-or-later
// The package index reader: never crashes, never reads outside the bytes, and
// what it accepts is a package of this game whose index has at most as many
// keys as its header says (deletion markers are no keys).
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
  // Deletion markers are left out: never more keys than entries.
  fuzz::exigir(indice->size() <= cab->entradas, "o índice tem mais chaves que entradas");
  fuzz::exigir(cab->versao == 2 && cab->versao_menor == 1, "aceitou um pacote de outra versão");
  fuzz::exigir(cab->entradas == 0 || (cab->versao_indice == 3 && cab->posicao_alta == 0),
               "aceitou um índice de outra versão");
  return 0;
}
