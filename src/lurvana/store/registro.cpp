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
constexpr const char* CURSEFORGE = "curseforge";
constexpr const char* PROJETO = "projeto";
constexpr const char* ARQUIVO = "arquivo";
constexpr const char* LINK = "link";
constexpr const char* URL_FINAL = "url_final";
constexpr const char* ETAG = "etag";
constexpr const char* LAST_MODIFIED = "last_modified";
constexpr const char* ATUALIZADO = "atualizado";
constexpr const char* ACHADO = "achado";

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

std::string nome_de_instalacao(const Json& registry, const std::string& nome) {
  if (!registry.is_object()) return nome;
  return nome_de_instalacao(nome, [&](const std::string& c) {
    auto it = registry.find(c);
    return it != registry.end() && entrada_achada(*it);
  });
}

bool entrada_achada(const Json& entrada) {
  if (!entrada.is_object()) return false;
  auto a = entrada.find(ACHADO);
  return a != entrada.end() && a->is_string() && !a->get_ref<const std::string&>().empty();
}

EntradaRegistro EntradaRegistro::de(const Json& j) {
  EntradaRegistro e;
  if (!j.is_object()) return e;
  e.arquivos = arquivos_da_entrada(j);
  e.data = text::texto_de(j, DATA);
  e.origem = text::texto_de(j, ORIGEM);
  e.desativado = text::texto_de(j, ESTADO) == DESATIVADO;
  e.pasta_desativada = text::texto_de(j, PASTA_DESATIVADA);
  if (auto cf = j.find(CURSEFORGE); cf != j.end() && cf->is_object()) {
    e.procedencia.cf_projeto = text::texto_de(*cf, PROJETO);
    if (auto a = cf->find(ARQUIVO);
        a != cf->end() && a->is_number_integer() && a->get<long long>() > 0)
      e.procedencia.cf_arquivo = a->get<long long>();
  }
  if (auto l = j.find(LINK); l != j.end() && l->is_object()) {
    e.procedencia.url_final = text::texto_de(*l, URL_FINAL);
    e.procedencia.etag = text::texto_de(*l, ETAG);
    e.procedencia.last_modified = text::texto_de(*l, LAST_MODIFIED);
  }
  e.atualizado = text::texto_de(j, ATUALIZADO);
  e.achado = text::texto_de(j, ACHADO);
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
  const Procedencia& p = procedencia;
  if (!p.cf_projeto.empty() || p.cf_arquivo) {
    Json cf = Json::object();
    if (!p.cf_projeto.empty()) cf[PROJETO] = p.cf_projeto;
    if (p.cf_arquivo) cf[ARQUIVO] = p.cf_arquivo;
    j[CURSEFORGE] = std::move(cf);
  }
  if (!p.url_final.empty() || !p.etag.empty() || !p.last_modified.empty()) {
    Json l = Json::object();
    if (!p.url_final.empty()) l[URL_FINAL] = p.url_final;
    if (!p.etag.empty()) l[ETAG] = p.etag;
    if (!p.last_modified.empty()) l[LAST_MODIFIED] = p.last_modified;
    j[LINK] = std::move(l);
  }
  if (!atualizado.empty()) j[ATUALIZADO] = atualizado;
  if (!achado.empty()) j[ACHADO] = achado;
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
