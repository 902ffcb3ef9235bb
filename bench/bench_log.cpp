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
#include "lurvana/config.h"
#include "lurvana/platform/plataforma.h"

namespace {
class SemDialogos : public lurvana::app::Dialogos {
 public:
  void info(QWidget*, const QString&, const QString&) override {}
  void aviso(QWidget*, const QString&, const QString&) override {}
  bool pergunta(QWidget*, const QString&, const QString&) override { return false; }
  QStringList abrir_arquivos(QWidget*, const QString&, const QString&) override { return {}; }
  void abrir_url(const QString&) override {}
  QString escolher_pasta(QWidget*, const QString&) override { return {}; }
};
}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  const int linhas = argc > 1 ? std::atoi(argv[1]) : 100000;
  namespace fs = std::filesystem;
  const fs::path base = lurvana::platform::criar_pasta_unica(fs::temp_directory_path(), "bench_");
  lurvana::config::ambiente().app_dir = base;
  SemDialogos d;
  lurvana::app::App app(d);
  app.show();
  QApplication::processEvents();
  app.maior_pump_ms = 0;
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < linhas; ++i)
    app.log("    instalado: arquivo_" + std::to_string(i) + " — Casa de Praia com Jardim.package");
  const QString ultima = QString::fromStdString("arquivo_" + std::to_string(linhas - 1));
  int voltas = 0;
  while (!app.log_area->document()->lastBlock().previous().text().contains(ultima)) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    ++voltas;
  }
  std::printf("linhas: %d\nmaior pump do log: %.1f ms\ntempo até a última linha: %.0f ms\n", linhas,
              app.maior_pump_ms, static_cast<double>(t.elapsed()));
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
