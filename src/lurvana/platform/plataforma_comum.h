// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

namespace lurvana::platform::detail {

// A Windows FILETIME (100 ns ticks since 1601-01-01 UTC) as the rest of the
// program counts time: nanoseconds since 1970-01-01 UTC. Times that count
// cannot hold (before 1678, after 2262) are its smallest or largest value.
inline std::int64_t filetime_para_unix_ns(std::uint64_t filetime) {
  constexpr std::uint64_t DE_1601_A_1970 = 116444736000000000;  // in 100 ns ticks
  constexpr std::int64_t MAXIMO = std::numeric_limits<std::int64_t>::max() / 100;
  constexpr std::int64_t MINIMO = std::numeric_limits<std::int64_t>::min() / 100;
  if (filetime >= DE_1601_A_1970)
    return static_cast<std::int64_t>(std::min<std::uint64_t>(filetime - DE_1601_A_1970, MAXIMO)) *
           100;
  return std::max<std::int64_t>(-static_cast<std::int64_t>(DE_1601_A_1970 - filetime), MINIMO) *
         100;
}

// Shared by both implementations so the quoting can be tested anywhere.
inline std::string citar_windows(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t barras = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++barras;
    } else if (c == '"') {
      out.append(barras * 2 + 1, '\\');
      out.push_back('"');
      barras = 0;
    } else {
      out.append(barras, '\\');
      out.push_back(c);
      barras = 0;
    }
  }
  out.append(barras * 2, '\\');
  out.push_back('"');
  return out;
}

// The XDG data folder for this program: $XDG_DATA_HOME when it is an
// absolute path (XDG ignores a relative one), else
// ~/.local/share; with "tervalho-e-cc" below it.
inline std::filesystem::path pasta_de_dados_xdg(const char* xdg_data_home,
                                                const std::filesystem::path& home) {
  std::filesystem::path base;
  if (xdg_data_home && *xdg_data_home && std::filesystem::path(xdg_data_home).is_absolute()) {
    base = xdg_data_home;
  } else {
    base = home / ".local" / "share";
  }
  return base / "tervalho-e-cc";
}

}  // namespace lurvana::platform::detail
