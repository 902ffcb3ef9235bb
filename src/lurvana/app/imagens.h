// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The items' pictures in the windows: asked for by the rows being drawn,
// read and decoded off the UI thread (the newest requests first: a fast
// scroll never waits for rows already gone), kept in QPixmapCache (bounded),
// and announced when ready so the view draws them. A file that gives no
// picture is remembered as such and not read again.
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QImage;
class QTableWidget;

namespace lurvana::app {

// A picture's bytes (a package's thumbnail, a tray preview, a page's
// image) decoded, with its alpha mask applied, scaled to fit `lado` pixels;
// a null image when it is none. Any thread.
QImage decodificar_imagem(const std::string& arquivo, int lado);

class Imagens : public QObject {
  Q_OBJECT
 public:
  explicit Imagens(QObject* pai = nullptr);
  ~Imagens() override;
  Imagens(const Imagens&) = delete;
  Imagens& operator=(const Imagens&) = delete;

  // The picture of `arquivo` (as it was at `mtime`) fitting `lado` pixels:
  // nothing while it loads (`pronta` follows), a null pixmap when the file
  // gives none. UI thread.
  std::optional<QPixmap> pedir(const std::string& arquivo, std::int64_t mtime, int lado);

  // The program's one loader (made on first use, on the UI thread).
  static Imagens& do_programa();
  // The key `pronta` gives for that request.
  static QString chave(const std::string& arquivo, std::int64_t mtime, int lado);

 signals:
  // A picture asked for is ready (or known to be none).
  void pronta(const QString& chave);

 private:
  struct Pedido {
    QString chave;
    std::string arquivo;
    int lado = 0;
  };
  void trabalhar();
  void entregar(const QString& chave, const QImage& img);

  std::mutex mx_;
  std::deque<Pedido> fila_;  // the newest first
  int trabalhando_ = 0;
  QSet<QString> pendentes_;
  QSet<QString> sem_imagem_;
};

// The rows of a table that name files (a duplicate's copies, a conflict's
// two packages): each row's first two files' pictures side by side, `lado`
// pixels each, as the icon of its first column, drawn as they arrive. A
// row whose files give no picture gets none. Replaces what the table's
// rows waited for before. UI thread.
struct FotosDaLinha {
  int linha = 0;
  std::vector<std::string> arquivos;  // full paths; the first two are shown
};
void fotos_nas_linhas(QTableWidget* t, std::vector<FotosDaLinha> linhas, int lado);

}  // namespace lurvana::app
