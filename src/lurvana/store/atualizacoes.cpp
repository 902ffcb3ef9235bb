// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/store/atualizacoes.h"

#include "lurvana/config/ambiente.h"
#include "lurvana/store/store.h"
#include "lurvana/text/json.h"

namespace lurvana::store {

namespace {

constexpr std::pair<Novidade::Situacao, const char*> NOMES[] = {
    {Novidade::Situacao::em_dia, "em_dia"},
    {Novidade::Situacao::nova_versao, "nova_versao"},
    {Novidade::Situacao::nao_verificavel, "nao_verificavel"},
    {Novidade::Situacao::falhou, "falhou"},
};

}  // namespace

Novidade Novidade::de(const Json& j) {
  Novidade n;
  if (!j.is_object()) return n;
  const std::string s = text::texto_de(j, "situacao");
  for (const auto& [sit, nome] : NOMES) {
    if (s == nome) n.situacao = sit;
  }
  n.texto = text::texto_de(j, "texto");
  n.verificado = text::texto_de(j, "verificado");
  if (auto a = j.find("cf_arquivo"); a != j.end() && a->is_number_integer())
    n.cf_arquivo = a->get<long long>();
  n.arquivo = text::texto_de(j, "arquivo");
  n.url = text::texto_de(j, "url");
  n.versao = text::texto_de(j, "versao");
  return n;
}

Json Novidade::json() const {
  Json j = Json::object();
  for (const auto& [sit, nome] : NOMES) {
    if (sit == situacao) j["situacao"] = nome;
  }
  if (!texto.empty()) j["texto"] = texto;
  j["verificado"] = verificado;
  if (cf_arquivo) j["cf_arquivo"] = cf_arquivo;
  if (!arquivo.empty()) j["arquivo"] = arquivo;
  if (!url.empty()) j["url"] = url;
  if (!versao.empty()) j["versao"] = versao;
  return j;
}

Novidades ler_novidades() {
  Novidades n;
  auto j = ler_objeto_json(config::atualizacoes_file());
  if (!j) return n;
  n.verificado_em = text::texto_de(*j, "verificado_em");
  if (auto it = j->find("itens"); it != j->end() && it->is_object()) {
    for (const auto& [nome, v] : it->items()) n.itens.emplace(nome, Novidade::de(v));
  }
  return n;
}

void salvar_novidades(const Novidades& n) {
  Json j = Json::object();
  j["verificado_em"] = n.verificado_em;
  Json itens = Json::object();
  for (const auto& [nome, v] : n.itens) itens[nome] = v.json();
  j["itens"] = std::move(itens);
  salvar_store(config::atualizacoes_file(), j);
}

}  // namespace lurvana::store
