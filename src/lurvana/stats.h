// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What an installation and an uninstallation did.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lurvana {

// What one installation did. A member exists once it was first counted.
struct InstallStats {
  std::optional<long long> mods, tray, ignorados;
  std::optional<std::vector<std::string>> arquivos;
  // Files placed over a file another installation had put there: (path, its
  // installation). The registry moves them to the new one.
  std::optional<std::vector<std::pair<std::string, std::string>>> substituidos;

  bool operator==(const InstallStats&) const = default;
};
inline long long contagem(const std::optional<long long>& c) { return c.value_or(0); }

struct UninstallStats {
  long long removidos = 0;
  long long faltando = 0;
  long long falhas = 0;  // files that could not be removed (each logged)
};

}  // namespace lurvana
