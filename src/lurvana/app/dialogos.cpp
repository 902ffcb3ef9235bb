// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/app/dialogos.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "lurvana/platform/plataforma.h"

namespace lurvana::app {

void DialogosQt::info(QWidget* pai, const QString& titulo, const QString& texto) {
  QMessageBox::information(pai, titulo, texto);
}

void DialogosQt::aviso(QWidget* pai, const QString& titulo, const QString& texto) {
  QMessageBox::warning(pai, titulo, texto);
}

bool DialogosQt::pergunta(QWidget* pai, const QString& titulo, const QString& texto) {
  return QMessageBox::question(pai, titulo, texto, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

QStringList DialogosQt::abrir_arquivos(QWidget* pai, const QString& titulo,
                                       const QString& filtros) {
  return QFileDialog::getOpenFileNames(pai, titulo, QString(), filtros);
}

QString DialogosQt::escolher_pasta(QWidget* pai, const QString& titulo) {
  return QFileDialog::getExistingDirectory(pai, titulo);
}

void DialogosQt::abrir_url(const QString& url) {
  // Qt's platform plug-in may not open addresses (a minimal or offscreen
  // one); the system's own way, BROWSER included, then does.
  if (!QDesktopServices::openUrl(QUrl(url))) platform::abrir_no_navegador(url.toStdString());
}

}  // namespace lurvana::app
