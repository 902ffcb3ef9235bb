#pragma once
// One copy of the program per program folder: a later start hands its command
// line to the running window and exits, so only one program writes the stores.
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
  explicit InstanciaUnica(const QString& pasta_programa, QObject* pai = nullptr);
  ~InstanciaUnica() override;

  // The local socket's name: derived from the program folder, so copies of
  // the program in other folders run side by side.
  static QString nome_para(const QString& pasta_programa);

  // True when no other copy runs for this folder (this one is now the first).
  bool primeira();
  // Sends the arguments to the running copy; true once it has them.
  bool entregar(const QStringList& args, int espera_ms = 10000);
  // The first copy: each later start's arguments arrive here (UI thread).
  bool escutar(std::function<void(const QStringList&)> ao_receber);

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
