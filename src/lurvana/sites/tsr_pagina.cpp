// SPDX-License-Identifier: GPL-3.0-or-later
// The TSR item page reader: the item's title, its required items and its
// links to other sites, from the page text alone (no network here, so the
// fuzz targets can build it on its own).
#include <re2/re2.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "lurvana/limites.h"
#include "lurvana/sites/tsr.h"
#include "lurvana/text/regex.h"
#include "lurvana/text/texto.h"
#include "lurvana/text/web.h"

namespace lurvana::tsr {

using nlohmann::json;
using text::WS;

namespace {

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
    if (dentro_da_janela(texto, ultimo.inicio, pos, limites::TSR_JANELA_DO_ID) &&
        ultimo.id == item_id) {
      return std::string(achado.data(), achado.size());
    }
  }
  return std::nullopt;
}

// The page's preview picture: its "og:image" meta element ("//host/…" made
// https; a path on the site's own host stays a path).
std::string imagem_da_pagina(const std::string& texto) {
  static const RE2 depois(std::string("(?i)<meta[^>]*?\\sproperty") + WS + "*=" + WS +
                          "*[\"']og:image[\"'][^>]*?\\scontent" + WS + "*=" + WS +
                          "*[\"']([^\"']+)[\"']");
  static const RE2 antes(std::string("(?i)<meta[^>]*?\\scontent") + WS + "*=" + WS +
                         "*[\"']([^\"']+)[\"'][^>]*?\\sproperty" + WS + "*=" + WS +
                         "*[\"']og:image[\"']");
  std::string url;
  if (!RE2::PartialMatch(texto, depois, &url) && !RE2::PartialMatch(texto, antes, &url)) return {};
  url = text::trim_unicode(url);
  if (url.rfind("//", 0) == 0) return "https:" + url;
  return url;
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
  info.imagem = imagem_da_pagina(texto);
  return info;
}

}  // namespace lurvana::tsr
