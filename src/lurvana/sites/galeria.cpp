// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/sites/galeria.h"

#include <re2/re2.h>

#include <algorithm>

#include "lurvana/config/config.h"
#include "lurvana/limites.h"
#include "lurvana/text/json.h"
#include "lurvana/text/regex.h"
#include "lurvana/text/texto.h"
#include "lurvana/text/web.h"

namespace lurvana::galeria {

std::optional<std::string> parse_gallery_slug(const std::string& link) {
  const RE2 re("(?i)" + RE2::QuoteMeta(config::ambiente().ea_domain) +
               "/(?:[a-z]{2}(?:-[a-z]{2})?/)?games/the-sims/the-sims-4/gallery/item/([^/?#]+)");
  std::string slug;
  if (!RE2::PartialMatch(link, re, &slug)) return std::nullopt;
  return text::percent_decode(slug);
}

std::vector<std::string> extract_links(const std::optional<std::string>& texto) {
  std::vector<std::string> out;
  if (!texto || texto->empty()) return out;
  const std::string car = R"([^\t\n\x{0b}\f\r\x{1c}-\x{1f}\x{85}\p{Z}<>"')\]])";
  std::string dominios;
  for (const auto& d : config::ambiente().link_domains) {
    if (!dominios.empty()) dominios += "|";
    dominios += RE2::QuoteMeta(d);
  }
  const RE2 re("(?i)(https?://" + car + "+|(?:www\\.)?(?:" + dominios + ")/" + car + "+)");
  re2::StringPiece resto(*texto);
  std::string achado;
  while (RE2::FindAndConsume(&resto, re, &achado)) {
    while (!achado.empty() &&
           std::string_view(".,;!?").find(achado.back()) != std::string_view::npos) {
      achado.pop_back();
    }
    if (!text::tem_esquema_web(achado)) achado = "https://" + achado;
    if (std::find(out.begin(), out.end(), achado) == out.end()) out.push_back(achado);
  }
  return out;
}

std::string api() { return config::ambiente().galeria_api; }
const net::Pares HEADERS = {{"User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64)"}};

nlohmann::json fetch_item(const std::string& slug) {
  net::Sessao s(false);
  net::Resposta r;
  try {
    r = s.get({api() + "/item/" + text::percent_encode(slug),
               {{"locale", "pt-br"}},
               HEADERS,
               limites::ESPERA_PAGINA});
  } catch (const net::TransporteError& e) {
    throw GaleriaError(std::string("Falha ao conectar na Galeria: ") + e.what(), e.codigo);
  }
  if (r.status == 404)
    throw GaleriaError("Item não encontrado na Galeria (link errado ou removido).",
                       CodigoSite::nao_encontrado);
  if (r.status != 200) throw GaleriaError("A Galeria respondeu " + std::to_string(r.status) + ".");
  auto j = nlohmann::json::parse(r.corpo, nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw GaleriaError("Resposta inesperada da Galeria.");
  auto it = j.find("data");
  if (it == j.end() || !text::valor_definido(*it)) {
    throw GaleriaError("A Galeria devolveu um item vazio.");
  }
  if (!it->is_object()) throw GaleriaError("Resposta inesperada da Galeria.");
  return *it;
}

}  // namespace lurvana::galeria
