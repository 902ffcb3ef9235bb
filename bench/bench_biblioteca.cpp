// SPDX-License-Identifier: GPL-3.0-or-later
// The library at a player's scale: 50,000 entries (found ones among them),
// one real file each. Prints
//  - how long the UI thread is held, at the longest, while the "Instalados"
//    window opens and fills (the rows are read and prepared off the UI
//    thread), and the time until every row is in the table;
//  - how long one more installation takes to be recorded (the registry
//    saved to the disk, the library's item worked out and announced);
//  - the longest UI hold while the open window follows an exam that finds
//    1,000 new files and a Desativar of 500 items made by jobs, with the
//    registry file's reads during it (none is expected);
//  - one filter and one sort over every row.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lurvana/app/app.h"
#include "lurvana/app/biblioteca_qt.h"
#include "lurvana/app/modelo_biblioteca.h"
#include "lurvana/config/config.h"
#include "lurvana/install/biblioteca.h"
#include "lurvana/jobs/contexto.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/registro.h"
#include "sem_dialogos.h"

namespace fs = std::filesystem;

namespace {

double ms_desde(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// Processes events until `pronto` holds; the longest single turn of the UI
// thread, in milliseconds.
template <class F>
double maior_espera_ate(F pronto) {
  double maior = 0;
  while (!pronto()) {
    QElapsedTimer t;
    t.start();
    QApplication::processEvents(QEventLoop::AllEvents);
    maior = std::max(maior, ms_desde(t));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return maior;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  const int n = argc > 1 ? std::atoi(argv[1]) : 50000;
  const fs::path base = lurvana::platform::criar_pasta_unica(fs::temp_directory_path(), "bench_");
  auto& amb = lurvana::config::ambiente();
  amb.app_dir = base / "app";
  const fs::path docs = base / "Documentos";
  amb.documents_dir = [docs] { return docs; };
  const fs::path mods = docs / "Electronic Arts" / "The Sims 4" / "Mods";
  fs::create_directories(amb.app_dir);
  const char* nomes[] = {"Sofá", "sofa", "Árvore", "Casa de Praia", "cama", "Óculos"};
  lurvana::store::Json reg = lurvana::store::Json::object();
  for (int i = 0; i < n + 1500; ++i) {
    const fs::path pasta = mods / std::to_string(i / 500);
    if (i % 500 == 0) fs::create_directories(pasta);
    const fs::path arquivo = pasta / (std::to_string(i) + ".package");
    std::ofstream(arquivo) << std::string(static_cast<std::size_t>(i % 97), 'x');
    if (i >= n) continue;  // files the exam below "finds"
    const std::string nome = std::string(nomes[i % 6]) + " " + std::to_string(i);
    lurvana::store::EntradaRegistro e;
    e.data = "2026-01-" + std::to_string(10 + i % 20);
    e.arquivos = {arquivo.string()};
    e.origem = i % 2 ? "https://www.thesimsresource.com/downloads/" + std::to_string(i) : "";
    if (i % 3 == 0) e.achado = "Mods/" + std::to_string(i / 500);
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
  const double abrir = ms_desde(t);
  auto* w = app.findChild<QWidget*>("instalados");
  auto* tabela = w->findChild<QTableView*>("tabela");
  const double espera_enchendo = maior_espera_ate([&] { return tabela->model()->rowCount() >= n; });
  const double cheia = ms_desde(t);

  // One more installation into the library of n entries.
  const fs::path nova = mods / "novo.package";
  std::ofstream(nova) << "novo";
  lurvana::InstallStats st;
  st.mods = 1;
  st.arquivos = std::vector<std::string>{nova.string()};
  std::vector<double> registrar;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    lurvana::registrar_instalacao("Novo item " + std::to_string(i), st);
    registrar.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(registrar.begin(), registrar.end());
  maior_espera_ate([&] { return tabela->model()->rowCount() >= n + 5; });

  // A job's changes while the window is open: 1,000 files found by an exam,
  // then a Desativar of 500 items; the UI thread applies the announcements.
  const int leituras = lurvana::store::detail::leituras_do_registro;
  std::thread trabalho([&] {
    lurvana::store::registro().mudar([&](lurvana::store::Registro& r) {
      for (int i = n; i < n + 1000; ++i) {
        lurvana::store::EntradaRegistro e;
        e.data = "2026-02-01";
        e.arquivos = {(mods / std::to_string(i / 500) / (std::to_string(i) + ".package")).string()};
        e.achado = "Mods/" + std::to_string(i / 500) + "/" + std::to_string(i);
        r.definir("Achado " + std::to_string(i), std::move(e));
      }
    });
  });
  const double espera_exame =
      maior_espera_ate([&] { return tabela->model()->rowCount() >= n + 1005; });
  trabalho.join();
  std::vector<std::string> quinhentos;
  for (int i = 1; i <= 1000; i += 2)
    quinhentos.push_back(std::string(nomes[i % 6]) + " " + std::to_string(i));
  t.restart();
  std::thread desativar([&] { lurvana::biblioteca::desativar(quinhentos); });
  bool desativou = false;
  const QString ultimo = QString::fromStdString(quinhentos.back());
  const double espera_desativar = maior_espera_ate([&] {
    if (desativou) return true;
    auto* m = tabela->model();
    for (int r = 0; r < m->rowCount(); ++r) {
      if (m->index(r, lurvana::app::ModeloBiblioteca::NOME).data().toString() == ultimo)
        desativou = m->index(r, lurvana::app::ModeloBiblioteca::ESTADO).data().toString() ==
                    QString::fromUtf8("Desativado");
    }
    return desativou;
  });
  const double desativar_ms = ms_desde(t);
  desativar.join();
  const int leituras_depois = lurvana::store::detail::leituras_do_registro;

  t.restart();
  w->findChild<QLineEdit*>("filtro")->setText("sofa");
  const double filtrar = ms_desde(t);
  const int achados = tabela->model()->rowCount();
  w->findChild<QLineEdit*>("filtro")->clear();
  t.restart();
  tabela->sortByColumn(lurvana::app::ModeloBiblioteca::TAMANHO, Qt::DescendingOrder);
  const double ordenar = ms_desde(t);
  std::printf(
      "RESULTADO | Instalados com %d itens | abrir a janela (UI): %.1f ms | maior espera da "
      "UI enchendo: %.1f ms | tabela cheia: %.0f ms | filtro \"sofa\" (%d linhas): %.0f ms | "
      "ordenar tudo por tamanho: %.0f ms\n",
      n, abrir, espera_enchendo, cheia, achados, filtrar, ordenar);
  std::printf(
      "RESULTADO | mais uma instalação numa biblioteca de %d itens (registro gravado, item "
      "anunciado) | mediana %.1f ms (%.1f–%.1f)\n",
      n, registrar[2], registrar.front(), registrar.back());
  std::printf(
      "RESULTADO | janela aberta seguindo os trabalhos | exame que acha 1.000 arquivos: maior "
      "espera da UI %.1f ms | Desativar de 500 itens: maior espera da UI %.1f ms (%.0f ms até "
      "a tabela mostrar) | leituras do arquivo do registro: %d\n",
      espera_exame, espera_desativar, desativar_ms, leituras_depois - leituras);
  w->close();
  lurvana::app::pool_de_leitura().waitForDone();
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
