// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/sites/tsr.h"

#include <re2/re2.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "lurvana/config/config.h"
#include "lurvana/limites.h"
#include "lurvana/text/regex.h"
#include "lurvana/text/texto.h"
#include "lurvana/text/web.h"

namespace lurvana::tsr {

namespace fs = std::filesystem;
using nlohmann::json;
using text::WS;

std::string base() { return config::ambiente().tsr_base; }
const net::Pares AJAX_HEADERS = {{"X-Requested-With", "XMLHttpRequest"}};

std::optional<std::string> parse_item_id(const std::string& link) {
  static const RE2 marcadores[] = {
      RE2(R"(/id/([0-9]+))"),
      RE2(R"(/downloads/([0-9]+))"),
      RE2(R"(itemId/([0-9]+))"),
      // "id=" at the start or after anything that is not a letter, digit or "_".
      RE2(R"((?:^|[^\pL\pN_])id=([0-9]+))"),
  };
  for (const auto& re : marcadores) {
    std::string id;
    if (RE2::PartialMatch(link, re, &id)) return id;
  }
  return std::nullopt;
}

std::string pagina_do_item(const std::string& item_id) {
  return base() + "/downloads/details/id/" + item_id + "/";
}

std::unique_ptr<net::Sessao> new_session() {
  auto s = std::make_unique<net::Sessao>(true);
  s->get({base() + "/", {}, {}, limites::ESPERA_VISITA});
  return s;
}

namespace {

// Latin-1 / Windows-1252 bodies become UTF-8; everything else is taken as UTF-8.
std::string texto_do_corpo(const net::Resposta& r) {
  std::string ct = text::lower_ascii(r.header("content-type"));
  auto p = ct.find("charset=");
  if (p == std::string::npos) return r.corpo;
  std::string cs = ct.substr(p + 8);
  cs = cs.substr(0, cs.find_first_of("; "));
  if (!cs.empty() && cs.front() == '"') cs = cs.substr(1, cs.find('"', 1) - 1);
  if (cs != "iso-8859-1" && cs != "latin1" && cs != "windows-1252" && cs != "cp1252" &&
      cs != "us-ascii") {
    return r.corpo;
  }
  std::u32string u;
  u.reserve(r.corpo.size());
  for (unsigned char c : r.corpo) u.push_back(text::cp1252(c));
  return text::u32_to_utf8(u);
}

}  // namespace

ItemInfo fetch_item_info(net::Sessao& s, const std::string& item_id) {
  auto r = s.get({pagina_do_item(item_id), {}, {}, limites::ESPERA_PAGINA});
  if (r.status != 200) {
    throw TsrError("Página do item " + item_id + " respondeu " + std::to_string(r.status),
                   r.status == 404 ? CodigoSite::nao_encontrado : CodigoSite::outro);
  }
  ItemInfo info = ler_pagina(text::decode_html_references(texto_do_corpo(r)), item_id);
  if (info.imagem.starts_with('/')) info.imagem = base() + info.imagem;
  return info;
}

std::string _filename_from_headers(const net::Resposta& resp, const std::string& fallback) {
  std::string nome = text::trim_unicode(
      text::nome_content_disposition(resp.header("content-disposition")).value_or(""));
  // A name that points at no file inside the folder takes the fallback.
  if (nome.empty() || nome == "." || nome == "..") nome = fallback;
  return text::nome_de_download(nome, fallback);
}

namespace {

// A ticket or poll answer: an object whose ticket, url and error are texts.
std::optional<json> resposta_objeto(const std::string& corpo) {
  json j = json::parse(corpo, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  for (const char* k : {"ticket", "url", "error"}) {
    if (j.contains(k) && !j[k].is_string()) return std::nullopt;
  }
  return j;
}

std::string campo(const json& j, const char* k) {
  return j.contains(k) ? j[k].get<std::string>() : std::string();
}

}  // namespace

fs::path download_item(net::Sessao& s, const std::string& item_id, const fs::path& dest_dir,
                       const Log& log, int max_polls) {
  fs::create_directories(dest_dir);
  const auto t40 = limites::ESPERA_PAGINA;
  auto ticket_r = s.get({base() + "/ajax.php",
                         {{"c", "downloads"},
                          {"a", "initDownload"},
                          {"itemid", item_id},
                          {"setItems", ""},
                          {"format", ""}},
                         AJAX_HEADERS,
                         t40});
  auto tj = resposta_objeto(ticket_r.corpo);
  if (!tj) {
    throw TsrError("Resposta inesperada do initDownload (item " + item_id + ")",
                   CodigoSite::inesperado);
  }
  if (std::string e = campo(*tj, "error"); !e.empty()) throw TsrError("initDownload: " + e);
  std::string ticket = campo(*tj, "ticket");
  if (ticket.empty()) throw TsrError("Sem ticket para o item " + item_id);
  std::string caminho = campo(*tj, "url");
  caminho.erase(std::remove(caminho.begin(), caminho.end(), '\\'), caminho.end());
  const std::string espera = base() + caminho;
  s.get({espera, {}, {}, t40});

  std::string arquivo_url;
  for (int i = 0; i < max_polls && arquivo_url.empty(); ++i) {
    config::dormir(i == 0 ? limites::TSR_PRIMEIRA_CONSULTA : limites::TSR_PROXIMA_CONSULTA);
    net::Pares h = AJAX_HEADERS;
    h.push_back({"Referer", espera});
    auto pr = s.get({base() + "/ajax.php",
                     {{"c", "downloads"},
                      {"a", "getdownloadurl"},
                      {"ajax", "1"},
                      {"itemid", item_id},
                      {"mid", "0"},
                      {"lk", "0"},
                      {"ticket", ticket}},
                     h,
                     t40});
    auto pj = resposta_objeto(pr.corpo);
    if (!pj) continue;
    if (std::string u = campo(*pj, "url"); !u.empty()) {
      arquivo_url = u;
      break;
    }
    std::string e = campo(*pj, "error");
    if (!e.empty() && text::lower_ascii(e).find("ticket") == std::string::npos) {
      throw TsrError("getdownloadurl: " + e);
    }
  }
  if (arquivo_url.empty()) {
    throw TsrError("O site não liberou o download do item " + item_id + " (tente de novo)");
  }
  if (!text::tem_esquema_web(arquivo_url)) {
    throw TsrError("Endereço de download inválido para o item " + item_id + ": " + arquivo_url);
  }
  std::string nome;
  auto r = s.baixar({arquivo_url, {}, {}, limites::ESPERA_ARQUIVO}, [&](const net::Resposta& resp) {
    nome = _filename_from_headers(resp, "tsr_" + item_id + ".zip");
    return dest_dir / text::to_path(nome);
  });
  if (r.status != 200) throw TsrError("Download do arquivo respondeu " + std::to_string(r.status));
  log_linha(log, "    arquivo salvo: " + nome);
  return dest_dir / text::to_path(nome);
}

}  // namespace lurvana::tsr
