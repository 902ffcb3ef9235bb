// SPDX-License-Identifier: GPL-3.0-or-later
// Uninstalling 10,000 recorded files (1,000 installations of 10 files) against
// `rm` of the same files (on Windows: DeleteFileW on each, in a plain loop),
// in alternating rounds (the files are made again before each round, untimed).
//
//   bench_desinstalar [arquivos] [rodadas]
#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lurvana/config/config.h"
#include "lurvana/install/installer.h"
#include "lurvana/platform/plataforma.h"
#include "rodadas.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const int total = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int rodadas = argc > 2 ? std::atoi(argv[2]) : 5;
  const fs::path raiz =
      lurvana::platform::criar_pasta_unica(lurvana::platform::pasta_temporaria_sistema(), "bench_");
  auto& amb = lurvana::config::ambiente();
  amb.app_dir = raiz / "app";
  const fs::path docs = raiz / "Documentos";
  amb.documents_dir = [docs] { return docs; };
  fs::create_directories(amb.app_dir);
  const fs::path mods =
      docs / "Electronic Arts" / "The Sims 4" / "Mods" / "Baixados Automaticamente";
  std::vector<fs::path> arquivos;
  std::vector<std::string> nomes;
  lurvana::config::Json reg = lurvana::config::Json::object();
  for (int i = 0; i < total / 10; ++i) {
    std::string nome = "Item " + std::to_string(i);
    nomes.push_back(nome);
    lurvana::config::Json lista = lurvana::config::Json::array();
    for (int k = 0; k < 10; ++k) {
      fs::path p = mods / nome / ("arquivo_" + std::to_string(k) + ".package");
      arquivos.push_back(p);
      lista.push_back(p.string());
    }
    reg[nome] = {{"data", "2026-01-01"}, {"arquivos", lista}};
  }
  auto criar = [&] {
    for (const auto& p : arquivos) {
      fs::create_directories(p.parent_path());
      std::ofstream(p) << "x";
    }
  };
  const fs::path lista_rm = raiz / "lista.txt";
  {
    std::ofstream l(lista_rm);
    for (const auto& p : arquivos) l << p.string() << '\n';
  }
  auto nosso = [&] {
    criar();
    lurvana::store::save_registry(reg);
    auto a = std::chrono::steady_clock::now();
    auto st = lurvana::installer::uninstall(nomes, [](const std::string&) {});
    auto b = std::chrono::steady_clock::now();
    if (st.removidos != total) std::fprintf(stderr, "removidos: %lld\n", st.removidos);
    return std::chrono::duration<double>(b - a).count();
  };
  auto referencia = [&] {
    criar();
    auto a = std::chrono::steady_clock::now();
#ifdef _WIN32
    for (const auto& p : arquivos)
      if (!DeleteFileW(p.c_str())) std::fprintf(stderr, "DeleteFileW falhou\n");
#else
    std::string cmd = "xargs -d '\\n' rm -f < '" + lista_rm.string() + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "rm falhou\n");
#endif
    auto b = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(b - a).count();
  };
  auto r = bench::alternar(rodadas, nosso, referencia);
  bench::imprimir("desinstalar 10.000 arquivos", "uninstall", "rm", r, "s");
  std::error_code ec;
  fs::remove_all(raiz, ec);
}
