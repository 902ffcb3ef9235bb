// SPDX-License-Identifier: GPL-3.0-or-later
// The installation registry at the size of a large collection: 50,000
// installations holding 200,000 files (and half and a quarter of that, to
// show the growth). For each size: reading the file the first time, then the
// bookkeeping of one more installation (read-modify-write under the lock,
// atomic save) with the store already in memory, median of 7 rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lurvana/config/config.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/platform/plataforma.h"

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

static double ms(Relogio::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

int main(int argc, char** argv) {
  const int maior = argc > 1 ? std::atoi(argv[1]) : 50000;
  const fs::path base = lurvana::platform::criar_pasta_unica(fs::temp_directory_path(), "bench_");
  auto& amb = lurvana::config::ambiente();
  amb.app_dir = base;
  const std::string pasta = (base / "Mods" / "Baixados Automaticamente").string();
  std::printf("%-10s %-10s %-10s %-14s %-20s %-12s\n", "entradas", "arquivos", "MiB",
              "1a leitura ms", "+1 instalação ms", "min-max");
  for (int n : {maior / 4, maior / 2, maior}) {
    lurvana::config::Json reg = lurvana::config::Json::object();
    auto& lista = static_cast<lurvana::config::Json::object_t::Container&>(
        reg.get_ref<lurvana::config::Json::object_t&>());
    lista.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      std::string nome = "Item " + std::to_string(i) + " — Casa de Praia";
      lurvana::config::Json arquivos = lurvana::config::Json::array();
      for (int k = 0; k < 4; ++k)
        arquivos.push_back(pasta + "/" + nome + "/arquivo_" + std::to_string(k) + ".package");
      lista.emplace_back(nome,
                         lurvana::config::Json{{"data", "2026-01-01"}, {"arquivos", arquivos}});
    }
    lurvana::store::save_registry(reg);
    reg = nullptr;
    const double mib =
        static_cast<double>(fs::file_size(lurvana::config::registry_file())) / 1048576.0;
    // Written by "another program": the next read parses the file.
    fs::path copia = base / "copia.json";
    fs::copy_file(lurvana::config::registry_file(), copia, fs::copy_options::overwrite_existing);
    fs::rename(copia, lurvana::config::registry_file());
    auto t0 = Relogio::now();
    auto lido = lurvana::store::load_registry();
    double leitura = ms(Relogio::now() - t0);
    lido = nullptr;
    std::vector<double> rodadas;
    for (int r = 0; r < 7; ++r) {
      lurvana::InstallStats st;
      st.mods = 2;
      st.arquivos = std::vector<std::string>{pasta + "/Novo/a.package", pasta + "/Novo/b.package"};
      auto t = Relogio::now();
      lurvana::registrar_instalacao("Nova instalação " + std::to_string(r), st);
      rodadas.push_back(ms(Relogio::now() - t));
    }
    std::sort(rodadas.begin(), rodadas.end());
    char faixa[64];
    std::snprintf(faixa, sizeof faixa, "%.1f-%.1f", rodadas.front(), rodadas.back());
    std::printf("%-10d %-10d %-10.1f %-14.1f %-20.1f %-12s\n", n, n * 4, mib, leitura, rodadas[3],
                faixa);
    if (n == maior) {
      std::printf(
          "RESULTADO | registro de %d entradas / %d arquivos (%.1f MiB) | +1 instalação: "
          "%.3g ms (%s) | primeira leitura: %.3g ms | meta: < 50 ms\n",
          n, n * 4, mib, rodadas[3], faixa, leitura);
    }
  }
  std::error_code ec;
  fs::remove_all(base, ec);
}
