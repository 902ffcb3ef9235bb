// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Message boxes, the file dialog and the browser, behind one small interface
// so tests can answer them.
#include <QString>
#include <QStringList>

class QWidget;

namespace lurvana::app {

class Dialogos {
 public:
  virtual ~Dialogos() = default;
  virtual void info(QWidget* pai, const QString& titulo, const QString& texto) = 0;
  virtual void aviso(QWidget* pai, const QString& titulo, const QString& texto) = 0;
  virtual bool pergunta(QWidget* pai, const QString& titulo, const QString& texto) = 0;
  // Full paths of the chosen files, in the dialog's order; empty when cancelled.
  virtual QStringList abrir_arquivos(QWidget* pai, const QString& titulo,
                                     const QString& filtros) = 0;
  virtual void abrir_url(const QString& url) = 0;
  // A folder the player picks; empty when cancelled.
  virtual QString escolher_pasta(QWidget* pai, const QString& titulo) = 0;
};

// The real thing: QMessageBox, QFileDialog, QDesktopServices.
class DialogosQt : public Dialogos {
 public:
  void info(QWidget* pai, const QString& titulo, const QString& texto) override;
  void aviso(QWidget* pai, const QString& titulo, const QString& texto) override;
  bool pergunta(QWidget* pai, const QString& titulo, const QString& texto) override;
  QStringList abrir_arquivos(QWidget* pai, const QString& titulo, const QString& filtros) override;
  void abrir_url(const QString& url) override;
  QString escolher_pasta(QWidget* pai, const QString& titulo) override;
};

}  // namespace lurvana::app
