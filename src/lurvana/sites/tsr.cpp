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

// The elements of a JSON array as text: texts as they are, numbers with their
// digits exactly as written (an id longer than 64 bits must not become a
// double), anything else as JSON. Nothing when the block is not an array.
std::optional<std::vector<std::string>> elementos_como_texto(const std::string& bloco) {
  json j = json::parse(bloco, nullptr, false);
  if (j.is_discarded() || !j.is_array()) return std::nullopt;
  // The parser hands each number's own text to number_float only for numbers
  // that are not integers in range; the others are exact already.
  struct Numeros : nlohmann::json_sax<json> {
    int nivel = 0;
    std::size_t indice = 0;
    std::vector<std::pair<std::size_t, std::string>> brutos;
    bool elemento() {
      if (nivel == 1) ++indice;
      return true;
    }
    bool null() override { return elemento(); }
    bool boolean(bool) override { return elemento(); }
    bool number_integer(number_integer_t) override { return elemento(); }
    bool number_unsigned(number_unsigned_t) override { return elemento(); }
    bool number_float(number_float_t, const string_t& s) override {
      if (nivel == 1) brutos.emplace_back(indice, s);
      return elemento();
    }
    bool string(string_t&) override { return elemento(); }
    bool binary(binary_t&) override { return elemento(); }
    bool start_object(std::size_t) override {
      elemento();
      ++nivel;
      return true;
    }
    bool key(string_t&) override { return true; }
    bool end_object() override {
      --nivel;
      return true;
    }
    bool start_array(std::size_t) override {
      if (nivel >= 1) elemento();
      ++nivel;
      return true;
    }
    bool end_array() override {
      --nivel;
      return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
      return false;
    }
  } numeros;
  json::sax_parse(bloco, &numeros);
  std::vector<std::string> out;
  out.reserve(j.size());
  for (const auto& v : j) out.push_back(v.is_string() ? v.get<std::string>() : v.dump());
  for (const auto& [i, s] : numeros.brutos) {
    if (i < out.size()) out[i] = s;
  }
  return out;
}

std::string limpar_titulo(std::string t) {
  static const RE2 prefixo(std::string("^") + WS + "*The Sims Resource" + WS + "*(?:\\||-|–)" + WS +
                           "*");
  RE2::Replace(&t, prefixo, "");
  const std::string sufixo = " - The Sims Resource";
  std::string out;
  std::size_t i = 0;
  for (;;) {
    std::size_t p = t.find(sufixo, i);
    if (p == std::string::npos) break;
    out.append(t, i, p - i);
    i = p + sufixo.size();
  }
  out.append(t, i, std::string::npos);
  return text::trim_unicode(out);
}

}  // namespace

namespace {

// Every id pair of the page, found once: position, end and its (first nine) digits.
struct ParId {
  std::size_t inicio, fim;
  std::string id;
};

std::vector<ParId> pares_de_id(const std::string& texto) {
  static const RE2 par(std::string("(\"(?:itemId|ItemID|ID|id)\")") + WS + "*:" + WS +
                       "*\"?([0-9]{6,9})");
  std::vector<ParId> out;
  re2::StringPiece resto(texto);
  re2::StringPiece chave, id;
  while (RE2::FindAndConsume(&resto, par, &chave, &id)) {
    out.push_back({static_cast<std::size_t>(chave.data() - texto.data()),
                   static_cast<std::size_t>(id.data() + id.size() - texto.data()),
                   std::string(id.data(), id.size())});
  }
  return out;
}

// Does [inicio, pos) hold at most `n` code points?
bool dentro_da_janela(const std::string& s, std::size_t inicio, std::size_t pos, std::size_t n) {
  if (pos - inicio <= n) return true;
  if (pos - inicio > 4 * n) return false;
  std::size_t cps = 0;
  for (std::size_t i = inicio; i < pos; ++i)
    cps += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
  return cps <= n;
}

std::optional<std::string> bloco_para(const std::string& texto, const std::vector<ParId>& pares,
                                      const std::string& chave, const std::string& item_id) {
  const RE2 bloco("(\"" + RE2::QuoteMeta(chave) + "\")" + WS + "*:" + WS + "*(\\[[^\\]]*\\])");
  re2::StringPiece resto(texto);
  re2::StringPiece aspas, achado;
  while (RE2::FindAndConsume(&resto, bloco, &aspas, &achado)) {
    std::size_t pos = static_cast<std::size_t>(aspas.data() - texto.data());
    // The id pair nearest before the key, if it lies within 9,000 characters.
    auto it = std::upper_bound(pares.begin(), pares.end(), pos,
                               [](std::size_t p, const ParId& par) { return p < par.fim; });
    if (it == pares.begin()) continue;
    const ParId& ultimo = *std::prev(it);
    if (dentro_da_janela(texto, ultimo.inicio, pos, 9000) && ultimo.id == item_id) {
      return std::string(achado.data(), achado.size());
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> _block_for(const std::string& texto, const std::string& chave,
                                      const std::string& item_id) {
  return bloco_para(texto, pares_de_id(texto), chave, item_id);
}

ItemInfo ler_pagina(const std::string& texto, const std::string& item_id) {
  ItemInfo info;
  info.item_id = item_id;

  const auto pares = pares_de_id(texto);
  if (auto b = bloco_para(texto, pares, "requiredDownloadIds", item_id)) {
    if (auto elementos = elementos_como_texto(*b)) {
      info.required_ids = std::move(*elementos);
    } else {
      static const RE2 digitos("([0-9]+)");
      re2::StringPiece r(*b);
      std::string run;
      while (RE2::FindAndConsume(&r, digitos, &run)) {
        for (std::size_t i = 0; i < run.size(); i += 9) {
          std::string pedaco = run.substr(i, 9);
          if (pedaco.size() >= 6) info.required_ids.push_back(pedaco);
        }
      }
    }
  }

  if (auto b = bloco_para(texto, pares, "requiredDownloadExternalLinks", item_id)) {
    json j = json::parse(*b, nullptr, false);
    if (!j.is_discarded() && j.is_array()) {
      for (const auto& e : j) {
        if (!e.is_object()) break;
        std::string url;
        if (auto d = e.find("download"); d != e.end() && !d->is_null()) {
          if (!d->is_string()) break;
          url = text::trim_unicode(d->get<std::string>());
        }
        if (url.rfind("http", 0) != 0) continue;
        std::string titulo;
        if (auto t = e.find("title"); t != e.end() && !t->is_null()) {
          if (!t->is_string()) break;
          titulo = t->get<std::string>();
        }
        if (titulo.empty()) titulo = url;
        info.external_links.push_back({url, text::trim_unicode(titulo)});
      }
    }
  }

  const RE2 par_titulo("\"id\"" + std::string(WS) + "*:" + WS + "*\"?" + RE2::QuoteMeta(item_id) +
                       "\"?" + WS + "*,[^{]*?\"title\"" + WS + "*:" + WS + "*\"([^\"]+)\"");
  static const RE2 elemento("<title>([^<]+)</title>");
  std::string titulo;
  if (RE2::PartialMatch(texto, par_titulo, &titulo) ||
      RE2::PartialMatch(texto, elemento, &titulo)) {
    info.title = limpar_titulo(titulo);
  }
  return info;
}

ItemInfo fetch_item_info(net::Sessao& s, const std::string& item_id) {
  auto r = s.get({pagina_do_item(item_id), {}, {}, limites::ESPERA_PAGINA});
  if (r.status != 200) {
    throw TsrError("Página do item " + item_id + " respondeu " + std::to_string(r.status),
                   r.status == 404 ? CodigoSite::nao_encontrado : CodigoSite::outro);
  }
  return ler_pagina(text::decode_html_references(texto_do_corpo(r)), item_id);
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
