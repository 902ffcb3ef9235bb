// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one conflict engine: which items' packages hold the same resource keys
// (the game uses only one of them). The library's "Conflita com" line, the
// health report's conflicts and the line after an installation all count
// with it, by one rule:
//  - a file two items list (the same bytes, placed once) counts for the
//    first of them only: it is no conflict between them;
//  - a key overridden by more than MAX_DONOS_CHAVE items is a common
//    override (a default many creators replace): it is counted once, with
//    its owners, and not as a conflict of each pair of them;
//  - every other key shared by two or more items counts once for each pair.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lurvana/install/dbpf.h"

namespace lurvana::conflitos {

inline constexpr std::size_t MAX_DONOS_CHAVE = 32;

// One package as the engine sees it: the item it belongs to, the file (as
// the caller names it; the same text twice is the same file) and its keys
// (the caller keeps them alive until calcular returns).
struct Pacote {
  std::string dono;
  std::string arquivo;
  const dbpf::Indice* chaves = nullptr;
};

// Two items overriding `n` resources, with a file of each that does.
struct Par {
  std::uint32_t a = 0, b = 0;  // indexes into donos, a's name before b's
  std::size_t n = 0;
  std::uint32_t arquivo_a = 0, arquivo_b = 0;  // indexes into arquivos
};

// Resources overridden by the same many items (more than MAX_DONOS_CHAVE).
struct Comum {
  std::vector<std::uint32_t> donos;     // sorted by name
  std::size_t n = 0;                    // resources they all override
  std::vector<std::uint32_t> arquivos;  // a file of each, in the order of `donos`
};

struct Resultado {
  std::vector<std::string> donos;
  std::vector<std::string> arquivos;
  std::vector<Par> pares;              // the most resources first, then by name
  std::vector<Comum> comuns;           // by their owners' names
  std::vector<std::string> ignorados;  // "{arquivo}: {motivo}" of packages not read

  // The items sharing resources with `dono`, with how many, most first
  // (then by name): the library's "Conflita com".
  std::vector<std::pair<std::string, std::size_t>> de(const std::string& dono) const;
  // The common overrides `dono` takes part in: resources counted once each.
  std::size_t comuns_de(const std::string& dono) const;

  // Each owner's pairs and common overrides, filled by calcular.
  void indexar();

 private:
  std::unordered_map<std::string, std::vector<std::size_t>> pares_de_;
  std::unordered_map<std::string, std::size_t> comuns_de_;
};

Resultado calcular(const std::vector<Pacote>& pacotes);

// "Conflita com: A (3), B (1)" (and the common overrides) — empty when the
// item overrides nothing another item does.
std::string texto_de(const Resultado& r, const std::string& dono);

}  // namespace lurvana::conflitos
