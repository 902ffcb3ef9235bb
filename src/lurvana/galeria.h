#pragma once
// The EA Gallery: item slug in a link, links in free text, and the gallery client.
#include <optional>
#include <string>
#include <vector>

#include "lurvana/erros.h"

namespace lurvana::galeria {

class GaleriaError : public LurvanaError {
 public:
  using LurvanaError::LurvanaError;
};

std::optional<std::string> parse_gallery_slug(const std::string& link);
std::vector<std::string> extract_links(const std::optional<std::string>& texto);

}  // namespace lurvana::galeria
