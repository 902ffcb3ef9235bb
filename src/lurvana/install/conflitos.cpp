// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/install/conflitos.h"

#include <algorithm>
#include <map>
#include <unordered_set>

namespace lurvana::conflitos {

namespace {

struct Uso {
  dbpf::Chave k;
  std::uint32_t dono;
  std::uint32_t arquivo;
};

bool antes(const Uso& a, const Uso& b) {
  if (a.k.tipo != b.k.tipo) return a.k.tipo < b.k.tipo;
  if (a.k.grupo != b.k.grupo) return a.k.grupo < b.k.grupo;
  if (a.k.instancia != b.k.instancia) return a.k.instancia < b.k.instancia;
  if (a.dono != b.dono) return a.dono < b.dono;
  return a.arquivo < b.arquivo;
}

// Owners numbered in the order met, files likewise; each file once (for
// its first owner); one use per key, owner and file.
std::vector<Uso> usos_de(const std::vector<Pacote>& pacotes, Resultado& r) {
  std::unordered_map<std::string, std::uint32_t> num;
  std::unordered_set<std::string> vistos;
  std::vector<Uso> usos;
  for (const auto& p : pacotes) {
    if (!p.chaves || p.chaves->empty() || !vistos.insert(p.arquivo).second) continue;
    auto [it, novo] = num.emplace(p.dono, static_cast<std::uint32_t>(r.donos.size()));
    if (novo) r.donos.push_back(p.dono);
    const auto arquivo = static_cast<std::uint32_t>(r.arquivos.size());
    r.arquivos.push_back(p.arquivo);
    for (const auto& k : *p.chaves) usos.push_back({k, it->second, arquivo});
  }
  std::sort(usos.begin(), usos.end(), antes);
  return usos;
}

}  // namespace

Resultado calcular(const std::vector<Pacote>& pacotes) {
  Resultado r;
  const std::vector<Uso> usos = usos_de(pacotes, r);
  std::map<std::pair<std::uint32_t, std::uint32_t>, Par> pares;
  std::map<std::vector<std::uint32_t>, Comum> comuns;
  std::vector<const Uso*> um_por_dono;
  for (std::size_t i = 0; i < usos.size();) {
    std::size_t j = i;
    um_por_dono.clear();
    while (j < usos.size() && usos[j].k == usos[i].k) {
      if (um_por_dono.empty() || um_por_dono.back()->dono != usos[j].dono)
        um_por_dono.push_back(&usos[j]);
      ++j;
    }
    i = j;
    if (um_por_dono.size() < 2) continue;
    if (um_por_dono.size() > MAX_DONOS_CHAVE) {
      std::vector<std::uint32_t> quem;
      quem.reserve(um_por_dono.size());
      for (const auto* u : um_por_dono) quem.push_back(u->dono);
      auto& c = comuns[quem];
      if (c.n++ == 0) {
        c.donos = quem;
        for (const auto* u : um_por_dono) c.arquivos.push_back(u->arquivo);
      }
      continue;
    }
    for (std::size_t a = 0; a < um_por_dono.size(); ++a) {
      for (std::size_t b = a + 1; b < um_por_dono.size(); ++b) {
        auto& p = pares[{um_por_dono[a]->dono, um_por_dono[b]->dono}];
        if (p.n++ == 0) {
          p.a = um_por_dono[a]->dono;
          p.b = um_por_dono[b]->dono;
          p.arquivo_a = um_por_dono[a]->arquivo;
          p.arquivo_b = um_por_dono[b]->arquivo;
        }
      }
    }
  }
  r.pares.reserve(pares.size());
  for (auto& [k, p] : pares) {
    if (r.donos[p.b] < r.donos[p.a]) {
      std::swap(p.a, p.b);
      std::swap(p.arquivo_a, p.arquivo_b);
    }
    r.pares.push_back(p);
  }
  std::stable_sort(r.pares.begin(), r.pares.end(), [&](const Par& x, const Par& y) {
    if (x.n != y.n) return x.n > y.n;
    if (r.donos[x.a] != r.donos[y.a]) return r.donos[x.a] < r.donos[y.a];
    return r.donos[x.b] < r.donos[y.b];
  });
  for (auto& kv : comuns) {
    Comum& c = kv.second;
    // By name, each owner's file with it.
    std::vector<std::size_t> ordem(c.donos.size());
    for (std::size_t i = 0; i < ordem.size(); ++i) ordem[i] = i;
    std::sort(ordem.begin(), ordem.end(), [&](std::size_t x, std::size_t y) {
      return r.donos[c.donos[x]] < r.donos[c.donos[y]];
    });
    Comum s;
    s.n = c.n;
    for (auto i : ordem) {
      s.donos.push_back(c.donos[i]);
      s.arquivos.push_back(c.arquivos[i]);
    }
    r.comuns.push_back(std::move(s));
  }
  std::sort(r.comuns.begin(), r.comuns.end(), [&](const Comum& x, const Comum& y) {
    return std::lexicographical_compare(
        x.donos.begin(), x.donos.end(), y.donos.begin(), y.donos.end(),
        [&](std::uint32_t a, std::uint32_t b) { return r.donos[a] < r.donos[b]; });
  });
  r.indexar();
  return r;
}

void Resultado::indexar() {
  pares_de_.clear();
  comuns_de_.clear();
  for (std::size_t i = 0; i < pares.size(); ++i) {
    pares_de_[donos[pares[i].a]].push_back(i);
    pares_de_[donos[pares[i].b]].push_back(i);
  }
  for (const auto& c : comuns) {
    for (auto d : c.donos) comuns_de_[donos[d]] += c.n;
  }
}

std::vector<std::pair<std::string, std::size_t>> Resultado::de(const std::string& dono) const {
  std::vector<std::pair<std::string, std::size_t>> v;
  auto it = pares_de_.find(dono);
  if (it == pares_de_.end()) return v;
  for (auto i : it->second) {
    const Par& p = pares[i];
    v.emplace_back(donos[donos[p.a] == dono ? p.b : p.a], p.n);
  }
  // Already most first, then by name of the pair: by the other's name here.
  std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  return v;
}

std::size_t Resultado::comuns_de(const std::string& dono) const {
  auto it = comuns_de_.find(dono);
  return it == comuns_de_.end() ? 0 : it->second;
}

std::string texto_de(const Resultado& r, const std::string& dono) {
  const auto c = r.de(dono);
  const std::size_t comuns = r.comuns_de(dono);
  std::string t;
  if (!c.empty()) {
    t = "Conflita com: ";
    for (std::size_t i = 0; i < c.size(); ++i) {
      if (i) t += ", ";
      t += c[i].first + " (" + std::to_string(c[i].second) + ")";
    }
  }
  if (comuns) {
    t += (t.empty() ? "Substitui " : "; e substitui ") + std::to_string(comuns) +
         " recurso(s) que mais de " + std::to_string(MAX_DONOS_CHAVE) + " itens também substituem";
  }
  return t;
}

}  // namespace lurvana::conflitos
