// SPDX-License-Identifier: GPL-3.0-or-later
// Installs a generated ZIP (2,000 files, 512 MiB by default) into a temporary
// game folder and, in the same run, times the reference pipeline
// `bsdtar -xf` + `cp -p`. Prints both times, their ratio and the install's
// peak resident memory (measured in a child process of its own).
//
//   bench_instalar [arquivos] [MiB] [rodadas]
#include <archive.h>
#include <archive_entry.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "lurvana/config/config.h"
#include "lurvana/install/installer.h"
#include "lurvana/platform/plataforma.h"
#include "rodadas.h"

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

static void gerar_zip(const fs::path& zip, int arquivos, std::size_t total) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_set_format_option(a, "zip", "compression-level", "1");
  archive_write_open_filename(a, zip.c_str());
  std::size_t cada = total / static_cast<std::size_t>(arquivos);
  std::mt19937_64 gen(42);
  std::string dados(cada, '\0');
  for (int i = 0; i < arquivos; ++i) {
    // Half random, half repeated: compresses about like real packages.
    for (std::size_t k = 0; k + 8 <= cada / 2; k += 8) {
      auto v = gen();
      std::memcpy(&dados[k], &v, 8);
    }
    for (std::size_t k = cada / 2; k < cada; ++k) dados[k] = static_cast<char>('a' + (k + i) % 7);
    char nome[64];
    std::snprintf(nome, sizeof nome, "pasta%02d/item_%04d.%s", i % 20, i,
                  i % 10 == 0 ? "trayitem" : "package");
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, nome);
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(cada));
    archive_entry_set_mtime(e, 1600000000, 0);
    archive_write_header(a, e);
    archive_write_data(a, dados.data(), dados.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

static double segundos(Relogio::time_point a, Relogio::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

int main(int argc, char** argv) {
  int arquivos = argc > 1 ? std::atoi(argv[1]) : 2000;
  std::size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 512;
  fs::path raiz =
      lurvana::platform::criar_pasta_unica(lurvana::platform::pasta_temporaria_sistema(), "bench_");
  fs::path zip = raiz / "pacote.zip";
  std::printf("gerando %d arquivos, %zu MiB...\n", arquivos, mib);
  gerar_zip(zip, arquivos, mib * 1024 * 1024);
  std::printf("zip: %.1f MiB\n", static_cast<double>(fs::file_size(zip)) / (1024.0 * 1024.0));
  std::fflush(stdout);

  // Ours, in a child process so its peak memory is its own.
  auto& amb = lurvana::config::ambiente();
  amb.app_dir = raiz / "app";
  amb.temp_dir = raiz;
  fs::path docs = raiz / "Documentos";
  amb.documents_dir = [docs] { return docs; };
  fs::create_directories(amb.app_dir);
  const fs::path jogo = docs / "Electronic Arts" / "The Sims 4";
  double pico_mib = 0;
  int falhas = 0;
  // Caches: both sides read the same ZIP, just written and already read by the
  // warm-up round, after a `sync` (dropping the page cache needs privileges
  // this benchmark does not ask for).
  auto nosso = [&] {
    std::error_code ec;
    fs::remove_all(jogo, ec);
    fs::create_directories(jogo / "Tray");
    std::system("sync");
    auto n0 = Relogio::now();
    pid_t pid = fork();
    if (pid == 0) {
      auto st = lurvana::installer::install_path(zip, "Bench", [](const std::string&) {});
      std::_Exit(lurvana::contagem(st.mods) + lurvana::contagem(st.tray) == arquivos ? 0 : 1);
    }
    int status = 0;
    rusage uso{};
    wait4(pid, &status, 0, &uso);
    auto n1 = Relogio::now();
    falhas += status != 0;
    pico_mib = std::max(pico_mib, static_cast<double>(uso.ru_maxrss) / 1024.0);
    return segundos(n0, n1);
  };
  // Reference: bsdtar into a temporary folder, then cp -p into place.
  auto referencia = [&] {
    fs::path ref_tmp = raiz / "ref_tmp", ref_dest = raiz / "ref_dest";
    std::error_code ec;
    fs::remove_all(ref_tmp, ec);
    fs::remove_all(ref_dest, ec);
    fs::create_directories(ref_tmp);
    fs::create_directories(ref_dest);
    std::system("sync");
    auto r0 = Relogio::now();
    std::string cmd = "bsdtar -xf '" + zip.string() + "' -C '" + ref_tmp.string() + "' && find '" +
                      ref_tmp.string() + "' -type f -exec cp -p -t '" + ref_dest.string() +
                      "' {} +";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "referência falhou\n");
    auto r1 = Relogio::now();
    fs::remove_all(ref_tmp, ec);
    fs::remove_all(ref_dest, ec);
    return segundos(r0, r1);
  };
  const int rodadas = argc > 3 ? std::atoi(argv[3]) : 5;
  auto r = bench::alternar(rodadas, nosso, referencia);
  bench::imprimir("instalar ZIP", "install_path", "bsdtar -xf + cp -p", r, "s");
  std::printf("pico de memória do install: %.1f MiB%s\n", pico_mib,
              falhas ? "  (ALGUMA RODADA FALHOU)" : "");
  int status = falhas ? 1 : 0;
  fs::remove_all(raiz);
  return status == 0 ? 0 : 1;
}
