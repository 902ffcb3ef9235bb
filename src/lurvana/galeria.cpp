#include "lurvana/galeria.h"

#include <re2/re2.h>

#include <algorithm>

#include "lurvana/config.h"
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
    while (!achado.empty() && std::string_view(".,;!?").find(achado.back()) != std::string_view::npos) {
      achado.pop_back();
    }
    if (text::lower_ascii(achado.substr(0, 4)) != "http") achado = "https://" + achado;
    if (std::find(out.begin(), out.end(), achado) == out.end()) out.push_back(achado);
  }
  return out;
}

}  // namespace lurvana::galeria
