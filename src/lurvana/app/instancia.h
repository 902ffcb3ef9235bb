// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One copy of the program per program folder: a later start hands its command
// line to the running window and exits, so only one program writes the stores.
// The lock and the socket live where only this user can reach them, and the
// other end is checked to be this user's before anything is handed over.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace lurvana::app {

class InstanciaUnica : public QObject {
  Q_OBJECT
 public:
  // `pasta_privada`: where the lock (and, off Windows, the socket) go; empty
  // takes the platform's own (see platform::pasta_privada).
  explicit InstanciaUnica(const QString& pasta_programa, QObject* pai = nullptr,
                          const QString& pasta_privada = {});
  ~InstanciaUnica() override;

  // The socket's name: derived from the user and the program folder, so
  // copies of the program in other folders run side by side.
  static QString nome_para(const QString& pasta_programa);
  const QString& nome() const { return nome_; }

  // True when no other copy runs for this folder (this one is now the first).
  bool primeira();
  enum class Entrega { entregue, sem_resposta, outro_usuario };
  // Sends the arguments to the running copy, once it is known to be this
  // user's program.
  Entrega entregar(const QStringList& args, int espera_ms = 10000);
  // The first copy: each later start's arguments arrive here (UI thread).
  // Connections from another user's programs are closed unread.
  bool escutar(std::function<void(const QStringList&)> ao_receber);

  // Who is at the other end of a connection (the platform's check; tests
  // stand in for a stranger).
  std::function<bool(qintptr, bool)> mesmo_usuario;

 private:
  QString nome_;
  std::unique_ptr<QLockFile> trava_;
  QLocalServer* servidor_ = nullptr;
};

// Command-line arguments as the running copy needs them: existing files as
// absolute paths (a later start may run in another folder), file:// links as
// paths, everything else as given.
QStringList argumentos_absolutos(const QStringList& args);

}  // namespace lurvana::app
