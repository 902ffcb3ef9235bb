// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/install/lugares.h"

#include <optional>
#include <string>
#include <vector>

#include "lurvana/config/ambiente.h"
#include "lurvana/config/pasta_jogo.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/text/texto.h"

namespace lurvana::installer {

namespace fs = std::filesystem;

namespace {

// The path as a key, ending with a separator: "a/b/" holds "a/b/c" but not "a/bc".
std::string chave_de_pasta(const fs::path& p) {
  std::string k = platform::chave_caminho(text::path_to_utf8(p));
  while (!k.empty() && (k.back() == '/' || k.back() == '\\')) k.pop_back();
  const char sep = static_cast<char>(fs::path::preferred_separator);
  return k + sep;
}

}  // namespace

bool lugar_permitido(const fs::path& p) {
  if (p.empty() || !p.is_absolute()) return false;
  for (const auto& parte : p.relative_path()) {
    if (parte == "." || parte == "..") return false;
  }
  std::vector<fs::path> raizes;
  if (auto jogo = config::ts4_dir()) raizes.push_back(*jogo);
  raizes.push_back(config::app_dir());
  if (!config::ambiente().temp_dir.empty()) raizes.push_back(config::ambiente().temp_dir);
  const std::string k = platform::chave_caminho(text::path_to_utf8(p.lexically_normal()));
  for (const auto& r : raizes) {
    if (r.empty()) continue;
    const std::string raiz = chave_de_pasta(r.lexically_normal());
    if (k.size() > raiz.size() && k.compare(0, raiz.size(), raiz) == 0) return true;
  }
  return false;
}

}  // namespace lurvana::installer
