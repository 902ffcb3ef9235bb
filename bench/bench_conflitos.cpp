// SPDX-License-Identifier: GPL-3.0-or-later
// Package conflicts in a big collection: 20,000 generated .package files
// (DBPF 2.1, 40 resources each, some keys shared between items), one item
// each. Prints the first reading of every index, the second (from the cache
// kept by size and time) and the conflict query for every item.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "lurvana/config/config.h"
#include "lurvana/install/biblioteca.h"
#include "lurvana/platform/plataforma.h"

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

namespace {

void le32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A package with a body of `corpo` bytes and an index in the full form.
std::string pacote(const std::vector<std::uint64_t>& instancias, std::size_t corpo) {
  std::string indice;
  le32(indice, 0);
  for (auto inst : instancias) {
    le32(indice, 0x034AEECB);
    le32(indice, 0);
    le32(indice, static_cast<std::uint32_t>(inst >> 32));
    le32(indice, static_cast<std::uint32_t>(inst));
    le32(indice, 96);
    le32(indice, static_cast<std::uint32_t>(corpo) | 0x80000000u);
    le32(indice, static_cast<std::uint32_t>(corpo));
    le32(indice, 0x00010000);
  }
  std::string cab = "DBPF";
  le32(cab, 2);
  le32(cab, 1);
  cab.resize(36, '\0');
  le32(cab, static_cast<std::uint32_t>(instancias.size()));
  le32(cab, 0);
  le32(cab, static_cast<std::uint32_t>(indice.size()));
  cab.resize(60, '\0');
  le32(cab, 3);
  le32(cab, static_cast<std::uint32_t>(96 + corpo));
  cab.resize(96, '\0');
  return cab + std::string(corpo, 'r') + indice;
}

double ms(Relogio::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
  const fs::path base = lurvana::platform::criar_pasta_unica(fs::temp_directory_path(), "bench_");
  lurvana::config::ambiente().app_dir = base;
  std::mt19937_64 aleatorio(42);
  lurvana::store::Json reg = lurvana::store::Json::object();
  for (int i = 0; i < n; ++i) {
    std::vector<std::uint64_t> inst;
    for (int k = 0; k < 40; ++k) inst.push_back(aleatorio());
    inst[0] = static_cast<std::uint64_t>(i % 1000);  // shared by 1 in 1000 items
    const fs::path pasta = base / "Mods" / std::to_string(i / 500);
    if (i % 500 == 0) fs::create_directories(pasta);
    const fs::path arquivo = pasta / ("item_" + std::to_string(i) + ".package");
    std::ofstream(arquivo, std::ios::binary) << pacote(inst, 4096);
    lurvana::store::EntradaRegistro e;
    e.data = "2026-01-01";
    e.arquivos = {arquivo.string()};
    reg["Item " + std::to_string(i)] = e.json();
  }
  lurvana::store::save_registry(reg);

  auto t0 = Relogio::now();
  auto c = lurvana::biblioteca::conflitos();
  const double primeira = ms(Relogio::now() - t0);
  t0 = Relogio::now();
  auto c2 = lurvana::biblioteca::conflitos();
  const double segunda = ms(Relogio::now() - t0);
  t0 = Relogio::now();
  std::size_t com_conflito = 0;
  for (int i = 0; i < n; ++i) com_conflito += !c2->de("Item " + std::to_string(i)).empty();
  const double consultas = ms(Relogio::now() - t0);
  std::printf(
      "RESULTADO | conflitos entre %d pacotes (40 recursos cada) | 1a leitura dos índices: %.0f "
      "ms | 2a (cache por tamanho e data): %.0f ms | consulta de todos os itens: %.0f ms | itens "
      "com conflito: %zu | ignorados: %zu | meta: poucos segundos\n",
      n, primeira, segunda, consultas, com_conflito, c->ignorados.size());
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
