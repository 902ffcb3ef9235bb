// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/config/preferencias.h"

#include "lurvana/config/ambiente.h"
#include "lurvana/store/store.h"

namespace lurvana::config {

using store::Json;
using store::ler_objeto_json;
using store::salvar_store;

bool preferencia(const std::string& nome, bool padrao) {
  Json p = ler_objeto_json(preferencias_file()).value_or(Json::object());
  auto it = p.find(nome);
  return it != p.end() && it->is_boolean() ? it->get<bool>() : padrao;
}

void definir_preferencia(const std::string& nome, bool valor) {
  Json p = ler_objeto_json(preferencias_file()).value_or(Json::object());
  p[nome] = valor;
  salvar_store(preferencias_file(), p);
}

}  // namespace lurvana::config
