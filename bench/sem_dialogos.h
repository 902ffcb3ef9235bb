// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialogs that answer nothing: the benchmarks drive the real window unattended.
#include "lurvana/app/dialogos.h"

namespace bench {

class SemDialogos : public lurvana::app::Dialogos {
 public:
  void info(QWidget*, const QString&, const QString&) override {}
  void aviso(QWidget*, const QString&, const QString&) override {}
  bool pergunta(QWidget*, const QString&, const QString&) override { return false; }
  QStringList abrir_arquivos(QWidget*, const QString&, const QString&) override { return {}; }
  void abrir_url(const QString&) override {}
  QString escolher_pasta(QWidget*, const QString&) override { return {}; }
};

}  // namespace bench
