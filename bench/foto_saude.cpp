// SPDX-License-Identifier: GPL-3.0-or-later
// The "Saúde da pasta do jogo" window as a player sees it after the first
// exam of a generated collection (20,000 files by default, with duplicates,
// conflicts and a few of every other problem planted), drawn into a PNG:
//   foto_saude [arquivos] [saida.png]
// Prints what the report holds and where the picture went.
#include <QApplication>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <cstdio>
#include <filesystem>

#include "gerador_colecao.h"
#include "lurvana/app/app.h"
#include "lurvana/config/config.h"
#include "lurvana/install/saude.h"
#include "lurvana/platform/plataforma.h"
#include "sem_dialogos.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
  const std::string saida = argc > 2 ? argv[2] : "saude.png";
  const fs::path raiz =
      lurvana::platform::criar_pasta_unica(lurvana::platform::pasta_temporaria_sistema(), "foto_");
  auto& amb = lurvana::config::ambiente();
  amb.app_dir = raiz / "app";
  const fs::path docs = raiz / "Documentos";
  amb.documents_dir = [docs] { return docs; };
  fs::create_directories(amb.app_dir);
  const fs::path jogo = docs / "Electronic Arts" / "The Sims 4";
  auto g = bench::gerar(jogo, n);
  bench::plantar_problemas(jogo, g);
  lurvana::app::instalar_traducoes();
  bench::SemDialogos d;
  lurvana::Nucleo nucleo;
  lurvana::app::App app(d, nucleo);
  app.show();
  app.enfileirar(lurvana::Job{lurvana::TrabalhoExaminar{}}, "examinar a pasta do jogo");
  app.trabalhos().esperar_ocioso();
  auto* w = app.janela_saude();
  auto* achados = w->findChild<QTableWidget*>("achados");
  if (!QTest::qWaitFor([&] { return achados->rowCount() > 0; }, 20000)) return 1;
  QTest::qWait(200);
  const auto s = lurvana::saude::ler();
  std::size_t corrigiveis = 0;
  for (const auto& a : s.achados) corrigiveis += !a.acao.empty();
  std::printf("%d arquivos: %zu pontos, %zu com correção; %d linha(s) na janela\n", n,
              s.achados.size(), corrigiveis, achados->rowCount());
  for (int r = 0; r < achados->rowCount() && r < 8; ++r)
    std::printf("  %s\n", achados->item(r, 0)->text().toStdString().c_str());
  const bool ok = w->grab().save(QString::fromStdString(saida));
  std::printf("%s: %s\n", ok ? "imagem salva em" : "não consegui salvar", saida.c_str());
  w->close();
  std::error_code ec;
  fs::remove_all(raiz, ec);
  return ok ? 0 : 1;
}
