// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/app/instancia.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <QUrl>

#include "lurvana/config/config.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/platform/so.h"
#include "lurvana/text/texto.h"

namespace lurvana::app {

namespace {

QString de_caminho(const std::filesystem::path& p) {
  return QString::fromStdString(text::path_to_utf8(p));
}

}  // namespace

QString InstanciaUnica::nome_para(const QString& pasta_programa) {
  QString canon = QFileInfo(pasta_programa).canonicalFilePath();
  if (canon.isEmpty()) canon = QDir::cleanPath(QFileInfo(pasta_programa).absoluteFilePath());
  const QByteArray chave =
      QByteArray::fromStdString(platform::id_usuario()) + '\n' + canon.toUtf8();
  QByteArray h = QCryptographicHash::hash(chave, QCryptographicHash::Sha256).toHex();
  return "tervalho-" + QString::fromLatin1(h.left(24));
}

InstanciaUnica::InstanciaUnica(const QString& pasta_programa, QObject* pai,
                               const QString& pasta_privada)
    : QObject(pai), mesmo_usuario([](qintptr d, bool servidor) {
        return platform::par_do_mesmo_usuario(static_cast<std::intptr_t>(d), servidor);
      }) {
  QString privada = pasta_privada;
  if (privada.isEmpty()) privada = de_caminho(platform::pasta_privada(config::ambiente().temp_dir));
  const QString base = nome_para(pasta_programa);
  if constexpr (platform::WINDOWS) {
    // A pipe name: the user's SID makes it this user's; the server's security
    // descriptor and the check of the other end keep it so.
    nome_ = base + "-" + QString::fromStdString(platform::id_usuario());
  } else {
    // A socket in a folder only this user can enter.
    nome_ = privada.isEmpty() ? QString() : QDir(privada).filePath(base + ".sock");
  }
  if (!privada.isEmpty()) {
    trava_ = std::make_unique<QLockFile>(QDir(privada).filePath(base + ".lock"));
    trava_->setStaleLockTime(0);  // only a lock whose owner is gone is stale
  }
}

InstanciaUnica::~InstanciaUnica() {
  if (servidor_) servidor_->close();
}

// Without a private folder there is no safe place for the check: this copy
// runs on its own.
bool InstanciaUnica::primeira() { return !trava_ || nome_.isEmpty() || trava_->tryLock(0); }

InstanciaUnica::Entrega InstanciaUnica::entregar(const QStringList& args, int espera_ms) {
  QElapsedTimer relogio;
  relogio.start();
  // The first copy may still be starting: try again for a while.
  while (relogio.elapsed() < espera_ms) {
    QLocalSocket s;
    s.connectToServer(nome_);
    if (s.waitForConnected(1000)) {
      // Never hand the player's links to a program of someone else.
      if (!mesmo_usuario(s.socketDescriptor(), false)) return Entrega::outro_usuario;
      QByteArray dados;
      QDataStream out(&dados, QIODevice::WriteOnly);
      out << args;
      s.write(dados);
      if (!s.waitForBytesWritten(5000)) return Entrega::sem_resposta;
      // The first copy answers one byte once it has read everything.
      if (!s.waitForReadyRead(5000)) return Entrega::sem_resposta;
      s.disconnectFromServer();
      return Entrega::entregue;
    }
    QThread::msleep(100);
  }
  return Entrega::sem_resposta;
}

bool InstanciaUnica::escutar(std::function<void(const QStringList&)> ao_receber) {
  if (nome_.isEmpty()) return false;
  servidor_ = new QLocalServer(this);
  servidor_->setSocketOptions(QLocalServer::UserAccessOption);  // only this user may connect
  QLocalServer::removeServer(nome_);  // a socket left by a copy that crashed (we hold the lock)
  if (!servidor_->listen(nome_)) return false;
  connect(servidor_, &QLocalServer::newConnection, this, [this, ao_receber] {
    while (QLocalSocket* s = servidor_->nextPendingConnection()) {
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      if (!mesmo_usuario(s->socketDescriptor(), true)) {
        s->abort();
        continue;
      }
      auto buffer = std::make_shared<QByteArray>();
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
