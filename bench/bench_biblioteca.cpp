// SPDX-License-Identifier: GPL-3.0-or-later
// The "Instalados" window with a big collection: 50,000 installations, one
// real file each. Prints how long the UI thread is held to open the window,
// the time until every row is in the table (sizes and states read by the
// worker), and one filter and one sort over all rows.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QThreadPool>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "lurvana/app/app.h"
#include "lurvana/app/modelo_biblioteca.h"
#include "lurvana/config/config.h"
#include "lurvana/platform/plataforma.h"
#include "sem_dialogos.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  const int n = argc > 1 ? std::atoi(argv[1]) : 50000;
  namespace fs = std::filesystem;
  const fs::path base = lurvana::platform::criar_pasta_unica(fs::temp_directory_path(), "bench_");
  lurvana::config::ambiente().app_dir = base;
  const char* nomes[] = {"Sofá", "sofa", "Árvore", "Casa de Praia", "cama", "Óculos"};
  lurvana::store::Json reg = lurvana::store::Json::object();
  for (int i = 0; i < n; ++i) {
    const std::string nome = std::string(nomes[i % 6]) + " " + std::to_string(i);
    const fs::path pasta = base / "Mods" / std::to_string(i / 500);
    if (i % 500 == 0) fs::create_directories(pasta);
    const fs::path arquivo = pasta / (std::to_string(i) + ".package");
    std::ofstream(arquivo) << std::string(static_cast<std::size_t>(i % 97), 'x');
    lurvana::store::EntradaRegistro e;
    e.data = "2026-01-" + std::to_string(10 + i % 20);
    e.arquivos = {arquivo.string()};
    e.origem = i % 2 ? "https://www.thesimsresource.com/downloads/" + std::to_string(i) : "";
    reg[nome] = e.json();
  }
  lurvana::store::save_registry(reg);
  bench::SemDialogos d;
  lurvana::Nucleo nucleo;
  lurvana::app::App app(d, nucleo);
  app.show();
  QApplication::processEvents();

  QElapsedTimer t;
  t.start();
  app.desinstalar();
  const double abrir = static_cast<double>(t.nsecsElapsed()) / 1e6;
  auto* w = app.findChild<QWidget*>("instalados");
  auto* tabela = w->findChild<QTableView*>("tabela");
  while (tabela->model()->rowCount() < n) QApplication::processEvents(QEventLoop::AllEvents, 20);
  const double cheia = static_cast<double>(t.nsecsElapsed()) / 1e6;

  t.restart();
  w->findChild<QLineEdit*>("filtro")->setText("sofa");
  const double filtrar = static_cast<double>(t.nsecsElapsed()) / 1e6;
  const int achados = tabela->model()->rowCount();
  t.restart();
  tabela->sortByColumn(lurvana::app::ModeloBiblioteca::TAMANHO, Qt::DescendingOrder);
  const double ordenar_filtrado = static_cast<double>(t.nsecsElapsed()) / 1e6;
  w->findChild<QLineEdit*>("filtro")->clear();
  t.restart();
  tabela->sortByColumn(lurvana::app::ModeloBiblioteca::NOME, Qt::AscendingOrder);
  const double ordenar = static_cast<double>(t.nsecsElapsed()) / 1e6;
  std::printf(
      "RESULTADO | Instalados com %d itens | abrir a janela (UI): %.1f ms | tabela cheia: %.0f "
      "ms | filtro \"sofa\" (%d linhas): %.0f ms | ordenar filtrado: %.0f ms | ordenar tudo "
      "por nome: %.0f ms\n",
      n, abrir, cheia, achados, filtrar, ordenar_filtrado, ordenar);
  w->close();
  QThreadPool::globalInstance()->waitForDone();
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
