// SPDX-License-Identifier: GPL-3.0-or-later
// A burst of 100,000 log lines reaching the real window (offscreen): prints
// the longest single pump of the UI thread, how many pumps it took and the
// time until the last line was shown.
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <cstdio>
#include <filesystem>

#include "lurvana/app/app.h"
#include "lurvana/config/config.h"
#include "lurvana/platform/plataforma.h"
#include "rodadas.h"
#include "sem_dialogos.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  const int linhas = argc > 1 ? std::atoi(argv[1]) : 100000;
  namespace fs = std::filesystem;
  const fs::path base = lurvana::platform::criar_pasta_unica(fs::temp_directory_path(), "bench_");
  lurvana::config::ambiente().app_dir = base;
  bench::SemDialogos d;
  lurvana::Nucleo nucleo;
  lurvana::app::App app(d, nucleo);
  app.show();
  QApplication::processEvents();
  // Five bursts, one after the other; each gives its longest pump.
  std::vector<double> maiores, tempos;
  for (int rodada = 0; rodada < 5; ++rodada) {
    app.ponte().maior_turno_ms = 0;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < linhas; ++i)
      app.log("    instalado: arquivo_" + std::to_string(rodada) + "_" + std::to_string(i) +
              " — Casa de Praia com Jardim.package");
    const QString ultima = QString::fromStdString("arquivo_" + std::to_string(rodada) + "_" +
                                                  std::to_string(linhas - 1));
    while (!app.log_area->document()->lastBlock().previous().text().contains(ultima))
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    maiores.push_back(app.ponte().maior_turno_ms);
    tempos.push_back(static_cast<double>(t.elapsed()));
  }
  std::printf(
      "RESULTADO | rajada de %d linhas no registro | maior pump: %s | até a última linha: %s "
      "| meta: maior pump <= 50 ms\n",
      linhas, bench::faixa(maiores, "ms").c_str(), bench::faixa(tempos, "ms").c_str());
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
