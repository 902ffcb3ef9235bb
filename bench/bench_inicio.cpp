// SPDX-License-Identifier: GPL-3.0-or-later
// From start to the first painted window: the program's window (as its main
// starts it: translations, the one-copy check, the icon, the window) against
// a minimal Qt Widgets program showing one label, in alternating rounds. Each
// round is a fresh process (this one, started again in a mode of its own,
// offscreen); the clock runs from just before the start to the first paint.
//
//   bench_inicio [rodadas]
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "lurvana/app/app.h"
#include "lurvana/app/instancia.h"
#include "lurvana/config/config.h"
#include "lurvana/platform/plataforma.h"
#include "rodadas.h"
#include "sem_dialogos.h"

namespace fs = std::filesystem;

namespace {

long long agora_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Prints the time of the first paint and ends the process.
class PrimeiraPintura : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      std::printf("%lld\n", agora_ns());
      std::fflush(stdout);
      std::_Exit(0);
    }
    return false;
  }
};

int filho(int argc, char** argv, bool programa) {
  QApplication qapp(argc, argv);
  PrimeiraPintura filtro;
  if (!programa) {
    QLabel l("Olá");
    l.installEventFilter(&filtro);
    l.show();
    return qapp.exec();
  }
  lurvana::config::ambiente().app_dir = std::getenv("BENCH_PASTA");
  lurvana::app::InstanciaUnica instancia(std::getenv("BENCH_PASTA"));
  instancia.primeira();
  lurvana::app::instalar_traducoes();
  lurvana::app::definir_icone(lurvana::config::app_dir());
  bench::SemDialogos d;
  lurvana::Nucleo nucleo;
  lurvana::app::App app(d, nucleo);
  app.installEventFilter(&filtro);
  instancia.escutar([](const QStringList&) {});
  app.show();
  return qapp.exec();
}

double rodada(const std::string& exe, const char* modo) {
  long long inicio = agora_ns();
  std::string cmd = "QT_QPA_PLATFORM=offscreen '" + exe + "' " + modo + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  long long fim = 0;
  if (!p || std::fscanf(p, "%lld", &fim) != 1) std::fprintf(stderr, "rodada falhou\n");
  if (p) pclose(p);
  return static_cast<double>(fim - inicio) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--programa") return filho(argc, argv, true);
  if (argc > 1 && std::string(argv[1]) == "--rotulo") return filho(argc, argv, false);
  const int rodadas = argc > 1 ? std::atoi(argv[1]) : 7;
  const fs::path pasta =
      lurvana::platform::criar_pasta_unica(lurvana::platform::pasta_temporaria_sistema(), "bench_");
  setenv("BENCH_PASTA", pasta.c_str(), 1);
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  auto r = bench::alternar(
      rodadas, [&] { return rodada(exe, "--programa"); }, [&] { return rodada(exe, "--rotulo"); });
  bench::imprimir("início até a primeira pintura", "janela do programa", "QLabel mínimo", r, "ms",
                  1000);
  std::error_code ec;
  fs::remove_all(pasta, ec);
}
