// SPDX-License-Identifier: GPL-3.0-or-later
// The library's pictures at a player's scale: 50,000 entries, each one
// package with its thumbnail (a JPEG; stored as it is or zlib-compressed),
// examined once. Scrolls the real window (offscreen) from the top to the
// bottom, a page a step with 20 ms between steps as a fast reader would,
// first the table and then the grid, and prints
//  - the longest single turn of the UI thread during the scroll (pictures
//    are read and decoded off it, drawn when they arrive);
//  - how many rows had their picture when the scroll passed them;
//  - the peak memory (RSS) of the process, before the window and after the
//    scroll; the pictures kept in memory are bounded by QPixmapCache.
#include <sys/resource.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QPixmapCache>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gerador_colecao.h"
#include "lurvana/app/app.h"
#include "lurvana/app/biblioteca_qt.h"
#include "lurvana/app/modelo_biblioteca.h"
#include "lurvana/config/config.h"
#include "lurvana/install/colecao.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/registro.h"
#include "sem_dialogos.h"

namespace fs = std::filesystem;

namespace {

double ms_desde(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

double percentil(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

double pico_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Thumbnails of 64 colours (a CAS part's is 104×148 in the game; these are close).
std::vector<std::string> jpegs() {
  std::vector<std::string> r;
  for (int i = 0; i < 64; ++i) {
    QImage img(104, 148, QImage::Format_RGB32);
    img.fill(QColor::fromHsv(i * 5, 180, 220));
    for (int y = 0; y < img.height(); y += 8)
      for (int x = (y / 8 % 2) * 8; x < img.width(); x += 16)
        for (int k = 0; k < 8 && y + k < img.height(); ++k)
          for (int m = 0; m < 8 && x + m < img.width(); ++m)
            img.setPixelColor(x + m, y + k, QColor::fromHsv((i * 5 + 90) % 360, 120, 160));
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", 85);
    r.push_back(b.toStdString());
  }
  return r;
}

// A package with one resource and its thumbnail.
std::string pacote(int i, const std::string& jpeg) {
  bench::Miniatura m;
  m.memoria = static_cast<std::uint32_t>(jpeg.size());
  if (i % 2) {
    m.armazenado = bench::zlib(jpeg, 6);
    m.compressao = 0x5A42;
  } else {
    m.armazenado = jpeg;
  }
  return bench::pacote({static_cast<std::uint64_t>(i) * 7919 + 1}, 200, &m);
}

struct Rolagem {
  double maior = 0;            // the longest turn of the UI thread, ms
  std::vector<double> voltas;  // every turn, ms
  int passos = 0;
  int com_foto = 0;  // rows whose picture was there when the step ended
  int vistas = 0;    // rows shown
  double total = 0;  // ms
};

// From the top to the bottom, a page a step, `intervalo` ms per step.
template <class Visiveis>
Rolagem rolar(QAbstractScrollArea* v, Visiveis visiveis, int intervalo) {
  Rolagem r;
  QScrollBar* barra = v->verticalScrollBar();
  barra->setValue(0);
  QApplication::processEvents();
  QElapsedTimer total;
  total.start();
  for (;;) {
    QElapsedTimer passo;
    passo.start();
    while (ms_desde(passo) < intervalo) {
      QElapsedTimer t;
      t.start();
      QApplication::processEvents(QEventLoop::AllEvents);
      const double v = ms_desde(t);
      r.voltas.push_back(v);
      if (v > 12 && std::getenv("TERVALHO_VOLTAS"))
        std::fprintf(stderr, "  passo %d: volta de %.1f ms\n", r.passos, v);
      r.maior = std::max(r.maior, v);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto [com, de] = visiveis();
    r.com_foto += com;
    r.vistas += de;
    ++r.passos;
    if (barra->value() >= barra->maximum()) break;
    QElapsedTimer t;
    t.start();
    barra->setValue(barra->value() + barra->pageStep());
    r.voltas.push_back(ms_desde(t));
    r.maior = std::max(r.maior, ms_desde(t));
  }
  r.total = ms_desde(total);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  const int n = argc > 1 ? std::atoi(argv[1]) : 50000;
  const int intervalo = argc > 2 ? std::atoi(argv[2]) : 20;
  const fs::path base = lurvana::platform::criar_pasta_unica(fs::temp_directory_path(), "bench_");
  auto& amb = lurvana::config::ambiente();
  amb.app_dir = base / "app";
  const fs::path docs = base / "Documentos";
  amb.documents_dir = [docs] { return docs; };
  const fs::path jogo = docs / "Electronic Arts" / "The Sims 4";
  const fs::path mods = jogo / "Mods";
  fs::create_directories(amb.app_dir);
  const auto fotos = jpegs();
  lurvana::store::Json reg = lurvana::store::Json::object();
  for (int i = 0; i < n; ++i) {
    const fs::path pasta = mods / std::to_string(i / 500);
    if (i % 500 == 0) fs::create_directories(pasta);
    const fs::path arquivo = pasta / (std::to_string(i) + ".package");
    std::ofstream(arquivo, std::ios::binary) << pacote(i, fotos[static_cast<std::size_t>(i) % 64]);
    lurvana::store::EntradaRegistro e;
    e.data = "2026-01-10";
    e.arquivos = {arquivo.string()};
    reg["Item " + std::to_string(i)] = e.json();
  }
  lurvana::store::save_registry(reg);
  {
    const auto t0 = std::chrono::steady_clock::now();
    const auto ex = lurvana::colecao::examinar(jogo, false);
    std::fprintf(stderr, "exame: %zu arquivos em %.1f s\n", ex.arquivos,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  const double pico_antes = pico_mib();
  bench::SemDialogos d;
  lurvana::Nucleo nucleo;
  lurvana::app::App app(d, nucleo);
  app.show();
  QApplication::processEvents();
  app.desinstalar();
  auto* w = app.findChild<QWidget*>("instalados");
  w->resize(1120, 900);
  auto* tabela = w->findChild<QTableView*>("tabela");
  while (tabela->model()->rowCount() < n) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double pico_aberta = pico_mib();
  using M = lurvana::app::ModeloBiblioteca;
  auto* modelo = tabela->model();
  auto tem_foto = [&](int linha) {
    return modelo->index(linha, M::FOTO).data(Qt::DecorationRole).canConvert<QPixmap>();
  };
  // Asking a row's picture is what drawing it does: count without asking
  // again, from the cache only.
  auto visiveis_tabela = [&] {
    const int de = tabela->rowAt(0), ate = tabela->rowAt(tabela->viewport()->height() - 1);
    int com = 0, vistas = 0;
    for (int r = std::max(de, 0); r <= (ate < 0 ? modelo->rowCount() - 1 : ate); ++r) {
      ++vistas;
      com += tem_foto(r);
    }
    return std::make_pair(com, vistas);
  };
  const Rolagem t = rolar(tabela, visiveis_tabela, intervalo);
  const double pico_tabela = pico_mib();

  w->findChild<QPushButton*>("ver_grade")->click();
  auto* grade = w->findChild<QListView*>("grade");
  QApplication::processEvents();
  auto visiveis_grade = [&] {
    int com = 0, vistas = 0;
    const QRect area = grade->viewport()->rect();
    const QModelIndex primeiro = grade->indexAt(area.topLeft() + QPoint(4, 4));
    for (int r = std::max(primeiro.row(), 0); r < modelo->rowCount(); ++r) {
      if (!grade->visualRect(grade->model()->index(r, M::NOME)).intersects(area)) break;
      ++vistas;
      // The grid draws the larger picture.
      com += modelo->index(r, M::NOME).data(M::PAPEL_IMAGEM_GRANDE).canConvert<QPixmap>();
    }
    return std::make_pair(com, vistas);
  };
  const Rolagem g = rolar(grade, visiveis_grade, intervalo);
  const double pico_grade = pico_mib();

  auto linha = [&](const char* vista, const Rolagem& r) {
    std::printf(
        "RESULTADO | rolar %s de %d itens com fotos, de cima a baixo (%d passos de uma página, "
        "%d ms cada) | maior espera da UI: %.1f ms (99,9%% das voltas até %.1f ms) | linhas com "
        "foto ao passar: %d de %d (%.0f%%) | %.1f s\n",
        vista, n, r.passos, intervalo, r.maior, percentil(r.voltas, 0.999), r.com_foto, r.vistas,
        r.vistas ? 100.0 * r.com_foto / r.vistas : 0.0, r.total / 1000);
  };
  linha("a tabela", t);
  linha("a grade", g);
  std::printf(
      "RESULTADO | memória com %d itens com fotos | pico antes da janela: %.0f MiB | janela "
      "aberta e cheia: %.0f MiB | depois de rolar a tabela: %.0f MiB | depois de rolar a grade: "
      "%.0f MiB | fotos guardadas: no máximo %d KiB (QPixmapCache)\n",
      n, pico_antes, pico_aberta, pico_tabela, pico_grade, QPixmapCache::cacheLimit());
  w->close();
  lurvana::app::pool_de_leitura().waitForDone();
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
