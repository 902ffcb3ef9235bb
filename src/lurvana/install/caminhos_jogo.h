// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Paths below the game folder as the exam writes them ("Mods/Pasta/x.package",
// always with "/"), shared by the exam, its fixes and their job.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "lurvana/text/texto.h"

namespace lurvana::colecao {

// "Mods/Pasta/x.package" → {"Mods", "Pasta", "x.package"}.
inline std::vector<std::string> partes(const std::string& rel) {
  std::vector<std::string> r;
  std::size_t i = 0;
  while (i <= rel.size()) {
    const std::size_t j = std::min(rel.find('/', i), rel.size());
    r.push_back(rel.substr(i, j - i));
    i = j + 1;
  }
  return r;
}

// The file's path on this system, below `jogo`.
inline std::filesystem::path no_jogo(const std::filesystem::path& jogo, const std::string& rel) {
  std::filesystem::path p = jogo;
  for (const auto& parte : partes(rel)) p /= text::to_path(parte);
  return p;
}

}  // namespace lurvana::colecao
