#include "lurvana/app/instancia.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <QUrl>

namespace lurvana::app {

QString InstanciaUnica::nome_para(const QString& pasta_programa) {
  QString canon = QFileInfo(pasta_programa).canonicalFilePath();
  if (canon.isEmpty()) canon = QDir::cleanPath(QFileInfo(pasta_programa).absoluteFilePath());
  QByteArray h = QCryptographicHash::hash(canon.toUtf8(), QCryptographicHash::Sha256).toHex();
  return "tervalho-" + QString::fromLatin1(h.left(24));
}

InstanciaUnica::InstanciaUnica(const QString& pasta_programa, QObject* pai)
    : QObject(pai), nome_(nome_para(pasta_programa)) {
  // The lock lives in the temporary folder: the program folder may be read-only.
  trava_ = std::make_unique<QLockFile>(QDir::temp().filePath(nome_ + ".lock"));
  trava_->setStaleLockTime(0);  // only a lock whose owner is gone is stale
}

InstanciaUnica::~InstanciaUnica() {
  if (servidor_) servidor_->close();
}

bool InstanciaUnica::primeira() { return trava_->tryLock(0); }

bool InstanciaUnica::entregar(const QStringList& args, int espera_ms) {
  QElapsedTimer relogio;
  relogio.start();
  // The first copy may still be starting: try again for a while.
  while (relogio.elapsed() < espera_ms) {
    QLocalSocket s;
    s.connectToServer(nome_);
    if (s.waitForConnected(1000)) {
      QByteArray dados;
      QDataStream out(&dados, QIODevice::WriteOnly);
      out << args;
      s.write(dados);
      if (!s.waitForBytesWritten(5000)) return false;
      // The first copy answers one byte once it has read everything.
      if (!s.waitForReadyRead(5000)) return false;
      s.disconnectFromServer();
      return true;
    }
    QThread::msleep(100);
  }
  return false;
}

bool InstanciaUnica::escutar(std::function<void(const QStringList&)> ao_receber) {
  servidor_ = new QLocalServer(this);
  servidor_->setSocketOptions(QLocalServer::UserAccessOption);  // only this user may send
  QLocalServer::removeServer(nome_);  // a socket left by a copy that crashed (we hold the lock)
  if (!servidor_->listen(nome_)) return false;
  connect(servidor_, &QLocalServer::newConnection, this, [this, ao_receber] {
    while (QLocalSocket* s = servidor_->nextPendingConnection()) {
      auto buffer = std::make_shared<QByteArray>();
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      connect(s, &QLocalSocket::readyRead, s, [s, buffer, ao_receber] {
        buffer->append(s->readAll());
        QDataStream in(*buffer);
        QStringList args;
        in.startTransaction();
        in >> args;
        if (!in.commitTransaction()) return;  // not all of it yet
        s->write("1");
        s->flush();
        buffer->clear();
        ao_receber(args);
      });
    }
  });
  return true;
}

QStringList argumentos_absolutos(const QStringList& args) {
  QStringList out;
  for (const QString& a : args) {
    if (a.startsWith("file://", Qt::CaseInsensitive)) {
      out << QUrl(a).toLocalFile();
      continue;
    }
    QFileInfo f(a);
    out << (!a.isEmpty() && f.exists() ? f.absoluteFilePath() : a);
  }
  return out;
}

}  // namespace lurvana::app
