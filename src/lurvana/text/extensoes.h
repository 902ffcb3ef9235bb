// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fixed sets of file extensions, built at compile time. They are constants
// (no start-up code), so any source file may read them at any time, even from
// another file's static initialiser.
#include <array>
#include <cstddef>
#include <string_view>

namespace lurvana::text {

template <std::size_t N>
struct Extensoes {
  std::array<std::string_view, N> itens;

  constexpr std::size_t size() const { return N; }
  constexpr auto begin() const { return itens.begin(); }
  constexpr auto end() const { return itens.end(); }
  // 1 when the (lower-case, dotted) extension is in the set, as std::set::count.
  constexpr std::size_t count(std::string_view ext) const {
    for (auto e : itens) {
      if (e == ext) return 1;
    }
    return 0;
  }
};

template <typename... S>
constexpr auto extensoes(S... s) {
  return Extensoes<sizeof...(S)>{{std::string_view(s)...}};
}

template <std::size_t A, std::size_t B>
constexpr Extensoes<A + B> unir(const Extensoes<A>& a, const Extensoes<B>& b) {
  Extensoes<A + B> r{};
  std::size_t i = 0;
  for (auto e : a) r.itens[i++] = e;
  for (auto e : b) r.itens[i++] = e;
  return r;
}

}  // namespace lurvana::text
