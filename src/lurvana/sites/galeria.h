// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The EA Gallery: item slug in a link, links in free text, and the gallery client.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lurvana/erros.h"
#include "lurvana/net/http.h"

namespace lurvana::galeria {

class GaleriaError : public SiteError {
 public:
  explicit GaleriaError(const std::string& msg, CodigoSite codigo = CodigoSite::inesperado)
      : SiteError(msg, codigo) {}
};

std::optional<std::string> parse_gallery_slug(const std::string& link);
std::vector<std::string> extract_links(const std::optional<std::string>& texto);

std::string api();
extern const net::Pares HEADERS;
// The item object (the answer's "data").
nlohmann::json fetch_item(const std::string& slug);

}  // namespace lurvana::galeria
