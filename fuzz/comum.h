// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every fuzz target shares: the input as text, and a check that stops
// the run with a message (libFuzzer keeps the input that caused it).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

inline std::string texto(const std::uint8_t* dados, std::size_t tamanho) {
  return std::string(reinterpret_cast<const char*>(dados), tamanho);
}

inline void exigir(bool ok, const char* o_que) {
  if (ok) return;
  std::fprintf(stderr, "falhou: %s\n", o_que);
  std::abort();
}

}  // namespace fuzz
