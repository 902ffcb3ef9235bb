#pragma once
// CurseForge: project path and file id in a link, metadata, file choice, download.
#include <optional>
#include <string>
#include <utility>

#include "lurvana/erros.h"

namespace lurvana::curseforge {

class CurseForgeError : public LurvanaError {
 public:
  using LurvanaError::LurvanaError;
};

// (project path as typed, file id or nothing)
std::optional<std::pair<std::string, std::optional<std::string>>> parse_url(const std::string& link);

}  // namespace lurvana::curseforge
