#pragma once
#include <string>

namespace lurvana::platform::detail {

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

}  // namespace lurvana::platform::detail
