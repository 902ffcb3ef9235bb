// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One callable made of several lambdas, for std::visit over a variant:
// std::visit(Visitante{[](const A&) {…}, [](const B&) {…}}, v).

namespace lurvana {

template <class... F>
struct Visitante : F... {
  using F::operator()...;
};
template <class... F>
Visitante(F...) -> Visitante<F...>;

}  // namespace lurvana
