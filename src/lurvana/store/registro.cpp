// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/store/registro.h"

#include "lurvana/config/ambiente.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/store.h"
#include "lurvana/text/json.h"
#include "lurvana/text/texto.h"

namespace lurvana::store {

namespace {

constexpr const char* ARQUIVOS = "arquivos";
constexpr const char* DATA = "data";
constexpr const char* ORIGEM = "origem";
constexpr const char* ESTADO = "estado";
constexpr const char* DESATIVADO = "desativado";
constexpr const char* PASTA_DESATIVADA = "pasta_desativada";

StoreEmMemoria& cache() {
  // Destroyed after main returns, when the core has stopped every thread.
  static StoreEmMemoria c;
  return c;
}

}  // namespace

std::vector<std::string> arquivos_da_entrada(const Json& entrada) {
  std::vector<std::string> r;
  if (!entrada.is_object()) return r;
  auto a = entrada.find(ARQUIVOS);
  if (a == entrada.end() || !a->is_array()) return r;
  for (const auto& p : *a) {
    if (p.is_string()) r.push_back(p.get<std::string>());
  }
  return r;
}

EntradaRegistro EntradaRegistro::de(const Json& j) {
  EntradaRegistro e;
  if (!j.is_object()) return e;
  e.arquivos = arquivos_da_entrada(j);
  e.data = text::texto_de(j, DATA);
  e.origem = text::texto_de(j, ORIGEM);
  e.desativado = text::texto_de(j, ESTADO) == DESATIVADO;
  e.pasta_desativada = text::texto_de(j, PASTA_DESATIVADA);
  return e;
}

Json EntradaRegistro::json() const {
  Json j = Json::object();
  j[DATA] = data;
  j[ARQUIVOS] = Json::array();
  for (const auto& p : arquivos) j[ARQUIVOS].push_back(p);
  if (!origem.empty()) j[ORIGEM] = origem;
  if (desativado) j[ESTADO] = DESATIVADO;
  if (!pasta_desativada.empty()) j[PASTA_DESATIVADA] = pasta_desativada;
  return j;
}

Json load_registry() { return cache().carregar(config::registry_file()); }
void save_registry(const Json& registry) { cache().salvar(config::registry_file(), registry); }
void atualizar_registry(const std::function<void(Json&)>& mudar) {
  cache().atualizar(config::registry_file(), mudar);
}

std::string data_br(const std::string& iso) {
  if (iso.size() != 10 || iso[4] != '-' || iso[7] != '-') return iso;
  return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
}

std::string hoje_iso() { return platform::agora_local("%Y-%m-%d"); }

}  // namespace lurvana::store
