// SPDX-License-Identifier: GPL-3.0-or-later
// A player's collection: a generated game folder of 50,000 files (packages
// with real indexes, scripts, tray files; mostly small, some of megabytes,
// several GB in all) with planted duplicates, near twins (same size, same
// start, one byte apart at the end) and conflicts. Prints the first exam
// (the walk, the duplicate search and every package's index) against
// `jdupes -r` and `rmlint` on the same tree, in alternating rounds (ratio of
// medians; each exam starts without its cache), the second exam with nothing
// changed (the cache on disk), the bytes the search read and the exam's peak
// memory (each exam runs in a child process, measured with wait4).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gerador_colecao.h"
#include "lurvana/config/config.h"
#include "lurvana/install/colecao.h"
#include "lurvana/platform/plataforma.h"
#include "rodadas.h"

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

namespace {

double segundos(Relogio::time_point a, Relogio::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

double pico_mib = 0;

// One exam in a child process: its wall time; its peak memory is kept.
double exame(const fs::path& jogo, bool registrar, bool sem_cache, bool pacotes = true) {
  if (sem_cache) fs::remove(lurvana::config::colecao_file());
  const auto t0 = Relogio::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const auto ex = lurvana::colecao::examinar(jogo, registrar, pacotes);
    std::fprintf(stderr, "  exame: %zu arquivos, %zu pontos, %.1f MB lidos\n", ex.arquivos,
                 ex.achados.size(), static_cast<double>(ex.bytes_lidos) / 1e6);
    std::_Exit(0);
  }
  int status = 0;
  rusage uso{};
  wait4(pid, &status, 0, &uso);
  const auto t1 = Relogio::now();
  if (status != 0) {
    std::fprintf(stderr, "o exame falhou\n");
    std::exit(1);
  }
  pico_mib = std::max(pico_mib, static_cast<double>(uso.ru_maxrss) / 1024.0);
  return segundos(t0, t1);
}

// Two exams in one child process, as the running program makes them (its
// library and the exam's record in memory): the second one's wall time.
double segundo_no_mesmo_processo(const fs::path& jogo) {
  int canal[2];
  if (pipe(canal) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    close(canal[0]);
    lurvana::colecao::examinar(jogo, true);
    const auto t0 = Relogio::now();
    const auto ex = lurvana::colecao::examinar(jogo, true);
    const double s = segundos(t0, Relogio::now());
    std::fprintf(stderr, "  segundo exame: %zu arquivos, %.1f MB lidos\n", ex.arquivos,
                 static_cast<double>(ex.bytes_lidos) / 1e6);
    if (write(canal[1], &s, sizeof s) != sizeof s) std::_Exit(1);
    std::_Exit(0);
  }
  close(canal[1]);
  double s = -1;
  if (read(canal[0], &s, sizeof s) != sizeof s) s = -1;
  close(canal[0]);
  int status = 0;
  rusage uso{};
  wait4(pid, &status, 0, &uso);
  pico_mib = std::max(pico_mib, static_cast<double>(uso.ru_maxrss) / 1024.0);
  if (status != 0 || s < 0) {
    std::fprintf(stderr, "o exame falhou\n");
    std::exit(1);
  }
  return s;
}

double comando(const std::string& c) {
  const auto t0 = Relogio::now();
  if (std::system(c.c_str()) != 0) std::fprintf(stderr, "falhou: %s\n", c.c_str());
  return segundos(t0, Relogio::now());
}

bool existe_programa(const char* p) {
  return std::system(("command -v " + std::string(p) + " >/dev/null 2>&1").c_str()) == 0;
}

// The same collection with a thumbnail in a third of its packages, beside
// the one without: the first exam of each in alternating rounds (each
// without its cache), then a second exam of the one with pictures in the
// running program, which must read no picture again.
void com_miniaturas(const fs::path& raiz, const fs::path& sem, int n, int rodadas) {
  const fs::path com = raiz / "Com fotos" / "The Sims 4";
  bench::estado = 0x9E3779B97F4A7C15ull;  // the same sequence as the tree without them
  const auto g = bench::gerar(com, n, true);
  std::fprintf(stderr, "pasta com miniaturas: %d pacotes com uma, %.2f GB\n", g.miniaturas,
               static_cast<double>(g.bytes) / 1e9);
  std::system("sync");
  const auto r = bench::alternar(
      rodadas, [&] { return exame(com, false, true); }, [&] { return exame(sem, false, true); });
  std::printf(
      "RESULTADO | primeiro exame com miniaturas em %d pacotes (um terço) | com: %s | sem: %s | "
      "razão %.2f\n",
      g.miniaturas, bench::faixa(r.nosso, "s").c_str(), bench::faixa(r.referencia, "s").c_str(),
      bench::mediana(r.razoes));
  // Two exams in one process: the second reads nothing (no picture either).
  std::fflush(stdout);  // the child must not print what the parent has yet to
  const pid_t pid = fork();
  if (pid == 0) {
    lurvana::colecao::examinar(com, true);
    const auto ex = lurvana::colecao::examinar(com, true);
    std::printf(
        "RESULTADO | segundo exame com miniaturas, nada mudou | %.1f MB lidos (nenhuma "
        "miniatura lida de novo: %s)\n",
        static_cast<double>(ex.bytes_lidos) / 1e6, ex.bytes_lidos == 0 ? "sim" : "NÃO");
    std::fflush(stdout);
    std::_Exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  // Profiling: `bench_colecao --examinar RAIZ` runs one exam of a tree kept
  // by TERVALHO_MANTER=1, in this process.
  if (argc > 2 && std::string(argv[1]) == "--examinar") {
    auto& amb = lurvana::config::ambiente();
    const fs::path raiz = argv[2];
    amb.app_dir = raiz / "app";
    const fs::path docs = raiz / "Documentos";
    amb.documents_dir = [docs] { return docs; };
    const auto t0 = Relogio::now();
    const bool registrar = argc > 3;
    const auto ex = lurvana::colecao::examinar(docs / "Electronic Arts" / "The Sims 4", registrar);
    std::printf("%zu arquivos, %zu pontos, %.3f s\n", ex.arquivos, ex.achados.size(),
                segundos(t0, Relogio::now()));
    return 0;
  }
  const int n = argc > 1 ? std::atoi(argv[1]) : 50000;
  const int rodadas = argc > 2 ? std::atoi(argv[2]) : 5;
  const fs::path raiz =
      lurvana::platform::criar_pasta_unica(lurvana::platform::pasta_temporaria_sistema(), "bench_");
  auto& amb = lurvana::config::ambiente();
  amb.app_dir = raiz / "app";
  const fs::path docs = raiz / "Documentos";
  amb.documents_dir = [docs] { return docs; };
  fs::create_directories(amb.app_dir);
  const fs::path jogo = docs / "Electronic Arts" / "The Sims 4";
  const auto g = bench::gerar(jogo, n);
  std::fprintf(stderr,
               "pasta gerada: %d arquivos, %.2f GB, %d duplicatas, %d gêmeos quase iguais, %d "
               "conflitos plantados\n",
               n, static_cast<double>(g.bytes) / 1e9, g.duplicatas, g.gemeos, g.conflitos);
  std::system("sync");
  const std::string arvore =
      "'" + (jogo / "Mods").string() + "' '" + (jogo / "Tray").string() + "'";
  const bool tem_jdupes = existe_programa("jdupes"), tem_rmlint = existe_programa("rmlint");
  std::vector<double> nosso, so_iguais, jdupes, rmlint;
  // Warm-up of each (the page cache holds the tree for all), then rounds in
  // a rotating order.
  exame(jogo, false, true);
  if (tem_jdupes) comando("jdupes -r -q " + arvore + " >/dev/null");
  if (tem_rmlint) comando("rmlint -T df -o fdupes:/dev/null " + arvore + " >/dev/null 2>&1");
  for (int r = 0; r < rodadas; ++r) {
    for (int k = 0; k < 4; ++k) {
      switch ((r + k) % 4) {
        case 0:
          nosso.push_back(exame(jogo, false, true));
          break;
        case 3:
          so_iguais.push_back(exame(jogo, false, true, false));
          break;
        case 1:
          if (tem_jdupes) jdupes.push_back(comando("jdupes -r -q " + arvore + " >/dev/null"));
          break;
        default:
          if (tem_rmlint)
            rmlint.push_back(
                comando("rmlint -T df -o fdupes:/dev/null " + arvore + " >/dev/null 2>&1"));
      }
    }
  }
  const double m = bench::mediana(nosso);
  std::printf("RESULTADO | primeiro exame de %d arquivos (%.1f GB) | nosso: %s", n,
              static_cast<double>(g.bytes) / 1e9, bench::faixa(nosso, "s").c_str());
  if (tem_jdupes)
    std::printf(" | jdupes -r: %s | razão %.2f", bench::faixa(jdupes, "s").c_str(),
                m / bench::mediana(jdupes));
  if (tem_rmlint)
    std::printf(" | rmlint: %s | razão %.2f", bench::faixa(rmlint, "s").c_str(),
                m / bench::mediana(rmlint));
  std::printf("\n");
  const double mi = bench::mediana(so_iguais);
  std::printf(
      "RESULTADO | só a caminhada e a busca de iguais (sem ler os índices dos pacotes) | "
      "nosso: %s",
      bench::faixa(so_iguais, "s").c_str());
  if (tem_jdupes) std::printf(" | razão com jdupes %.2f", mi / bench::mediana(jdupes));
  if (tem_rmlint) std::printf(" | razão com rmlint %.2f", mi / bench::mediana(rmlint));
  std::printf("\n");
  // The library: every file recorded once, then exams with nothing changed.
  exame(jogo, true, true);
  std::vector<double> de_novo;
  for (int r = 0; r < rodadas; ++r) de_novo.push_back(exame(jogo, true, false));
  std::printf(
      "RESULTADO | exame ao abrir o programa, nada mudou (lê colecao.bin e a biblioteca de %d "
      "arquivos) | %s | razão com o primeiro %.2f\n",
      n, bench::faixa(de_novo, "s").c_str(), bench::mediana(de_novo) / m);
  std::vector<double> mesmo;
  for (int r = 0; r < rodadas; ++r) mesmo.push_back(segundo_no_mesmo_processo(jogo));
  std::printf(
      "RESULTADO | segundo exame no programa aberto, nada mudou (biblioteca e registro do exame "
      "em memória) | %s | razão com o primeiro %.2f\n",
      bench::faixa(mesmo, "s").c_str(), bench::mediana(mesmo) / m);
  std::printf("RESULTADO | pico de memória de um exame | %.0f MiB\n", pico_mib);
  com_miniaturas(raiz, jogo, n, rodadas);
  if (std::getenv("TERVALHO_MANTER")) {
    std::fprintf(stderr, "árvore mantida em %s\n", raiz.string().c_str());
    return 0;
  }
  std::error_code ec;
  fs::remove_all(raiz, ec);
  return 0;
}
