// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The last check for newer versions (atualizacoes.json), by registry entry:
// what the library's "Atualização" column says and what Atualizar fetches.
#include <map>
#include <string>

#include "lurvana/store/json_linear.h"

namespace lurvana::store {

struct Novidade {
  enum class Situacao { em_dia, nova_versao, nao_verificavel, falhou };
  Situacao situacao = Situacao::em_dia;
  // What the column shows: "Nova versão: {nome} de dd/mm", "não verificável",
  // "não consegui verificar (motivo)"; empty when up to date.
  std::string texto;
  std::string verificado;  // the day of the check, YYYY-MM-DD
  // A new version: what Atualizar downloads.
  long long cf_arquivo = 0;  // CurseForge's file id
  std::string arquivo;       // CurseForge's file name
  std::string url;           // the address to fetch (a direct link, or the official API's)
  std::string versao;        // its name as the site shows it

  static Novidade de(const Json& j);
  Json json() const;
  bool operator==(const Novidade&) const = default;
};

struct Novidades {
  std::string verificado_em;  // the day of the last complete check ("" never)
  std::map<std::string, Novidade> itens;
};

// A missing or unusable file is no check at all.
Novidades ler_novidades();
void salvar_novidades(const Novidades& n);

}  // namespace lurvana::store
