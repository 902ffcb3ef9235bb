// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The library model's announcements as a Qt signal. The core announces each
// change on the thread that made it; here the rows it brings are prepared
// there (sort keys, folded text), and the signal is emitted on the UI thread,
// in order. The windows that show the library follow this signal: none polls
// the queue or reads a store again.
#include <QObject>
#include <memory>
#include <vector>

#include "lurvana/app/modelo_biblioteca.h"
#include "lurvana/install/modelo.h"

class QThreadPool;

namespace lurvana::app {

// The windows' reads off the UI thread (the library's rows, its conflicts,
// the health report, the game's error reports) run here, never on Qt's
// global pool: Qt's raster painting waits on that one, and a long read
// there would hold the window's painting.
QThreadPool& pool_de_leitura();

// One announcement with its rows ready for the table.
struct MudancaBiblioteca {
  biblioteca::Evento evento;
  std::vector<ModeloBiblioteca::Linha> linhas;  // the evento's items, prepared
};

class BibliotecaQt : public QObject {
  Q_OBJECT
 public:
  BibliotecaQt(biblioteca::Modelo& modelo, QObject* pai);
  ~BibliotecaQt() override;
  BibliotecaQt(const BibliotecaQt&) = delete;
  BibliotecaQt& operator=(const BibliotecaQt&) = delete;

  biblioteca::Modelo& modelo() { return modelo_; }

 signals:
  // UI thread, in the order of the changes.
  void mudou(std::shared_ptr<const lurvana::app::MudancaBiblioteca> m);

 private:
  biblioteca::Modelo& modelo_;
  int ouvinte_ = 0;
};

}  // namespace lurvana::app
