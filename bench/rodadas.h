// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Alternating rounds for side-by-side figures on a noisy machine: one
// warm-up round of each contender, then ours, reference, ours, reference…
// Prints the median and the spread (min–max) of each and the median of the
// per-round ratios (ours / reference).
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

inline double mediana(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Resultado {
  std::vector<double> nosso, referencia, razoes;
};

// Each function runs one round and returns its figure (seconds, or any unit).
inline Resultado alternar(int rodadas, const std::function<double()>& nosso,
                          const std::function<double()>& referencia) {
  nosso();
  referencia();  // warm-up, not counted
  Resultado r;
  for (int i = 0; i < rodadas; ++i) {
    double a = nosso();
    double b = referencia();
    r.nosso.push_back(a);
    r.referencia.push_back(b);
    r.razoes.push_back(b > 0 ? a / b : 0);
  }
  return r;
}

inline std::string faixa(const std::vector<double>& v, const char* unidade, double escala = 1) {
  char buf[128];
  auto [mn, mx] = std::minmax_element(v.begin(), v.end());
  std::snprintf(buf, sizeof buf, "%.3g %s (%.3g–%.3g)", mediana(v) * escala, unidade, *mn * escala,
                *mx * escala);
  return buf;
}

// One line of the table: name | ours | reference | ratio.
inline void imprimir(const char* nome, const char* nosso, const char* referencia,
                     const Resultado& r, const char* unidade, double escala = 1) {
  std::printf("RESULTADO | %s | %s: %s | %s: %s | razão mediana %.2f\n", nome, nosso,
              faixa(r.nosso, unidade, escala).c_str(), referencia,
              faixa(r.referencia, unidade, escala).c_str(), mediana(r.razoes));
}

}  // namespace bench
