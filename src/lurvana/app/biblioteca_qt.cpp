// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/app/biblioteca_qt.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace lurvana::app {

QThreadPool& pool_de_leitura() {
  // Ended (its threads joined) by QCoreApplication's exit, like Qt's own.
  static QThreadPool* p = [] {
    auto* pool = new QThreadPool(QCoreApplication::instance());
    pool->setMaxThreadCount(2);
    return pool;
  }();
  return *p;
}

BibliotecaQt::BibliotecaQt(biblioteca::Modelo& modelo, QObject* pai)
    : QObject(pai), modelo_(modelo) {
  QPointer<BibliotecaQt> eu(this);
  ouvinte_ = modelo_.ouvir([eu](const biblioteca::Evento& e) {
    // The thread that changed the library: the rows are prepared here.
    auto m = std::make_shared<MudancaBiblioteca>();
    m->evento = e;
    m->linhas = ModeloBiblioteca::preparar(e.itens);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [eu, m = std::shared_ptr<const MudancaBiblioteca>(std::move(m))] {
          if (eu) emit eu->mudou(m);
        },
        Qt::QueuedConnection);
  });
}

BibliotecaQt::~BibliotecaQt() { modelo_.esquecer(ouvinte_); }

}  // namespace lurvana::app
