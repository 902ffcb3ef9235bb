// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/app/imagens.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPixmapCache>
#include <QTableWidget>
#include <QThreadPool>

#include "lurvana/app/biblioteca_qt.h"
#include "lurvana/install/miniatura.h"
#include "lurvana/text/texto.h"

namespace lurvana::app {

namespace {

// Requests beyond this many are the oldest: rows scrolled past long ago.
constexpr std::size_t PEDIDOS_MAX = 256;
// Threads decoding at once (the windows' pool has two).
constexpr int TRABALHADORES = 2;
// The pictures kept, in KiB: a few thousand small ones.
constexpr int CACHE_KIB = 48 * 1024;

QImage carregar(const std::string& bytes, miniatura::Formato f) {
  QImage img;
  img.loadFromData(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())),
                   f == miniatura::Formato::png ? "PNG" : "JPG");
  return img;
}

}  // namespace

QImage decodificar_imagem(const std::string& arquivo, int lado) {
  const auto im = miniatura::ler_de_arquivo(text::to_path(arquivo));
  if (!im) return {};
  QImage img = carregar(im->dados, im->formato);
  if (img.isNull()) return {};
  // The game's mask: its red channel is the picture's alpha.
  if (!im->alfa.empty()) {
    const QImage mascara = carregar(im->alfa, miniatura::Formato::png);
    if (!mascara.isNull() && mascara.size() == img.size()) {
      img = img.convertToFormat(QImage::Format_ARGB32);
      const QImage m = mascara.convertToFormat(QImage::Format_ARGB32);
      for (int y = 0; y < img.height(); ++y) {
        auto* linha = reinterpret_cast<QRgb*>(img.scanLine(y));
        const auto* a = reinterpret_cast<const QRgb*>(m.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
          linha[x] = qRgba(qRed(linha[x]), qGreen(linha[x]), qBlue(linha[x]), qRed(a[x]));
      }
    }
  }
  if (lado > 0 && (img.width() > lado || img.height() > lado))
    img = img.scaled(lado, lado, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return img;
}

Imagens::Imagens(QObject* pai) : QObject(pai) {}

Imagens::~Imagens() = default;

Imagens& Imagens::do_programa() {
  // Owned by the application: it goes after the windows' pool has stopped.
  static Imagens* i = [] {
    QPixmapCache::setCacheLimit(CACHE_KIB);
    return new Imagens(QCoreApplication::instance());
  }();
  return *i;
}

QString Imagens::chave(const std::string& arquivo, std::int64_t mtime, int lado) {
  return QString::fromStdString(arquivo) + QChar('|') + QString::number(mtime) + QChar('|') +
         QString::number(lado);
}

std::optional<QPixmap> Imagens::pedir(const std::string& arquivo, std::int64_t mtime, int lado) {
  if (arquivo.empty()) return QPixmap();
  const QString chave = Imagens::chave(arquivo, mtime, lado);
  QPixmap pm;
  if (QPixmapCache::find(chave, &pm)) return pm;
  if (sem_imagem_.contains(chave)) return QPixmap();
  if (pendentes_.contains(chave)) return std::nullopt;
  pendentes_.insert(chave);
  bool iniciar = false;
  {
    std::lock_guard g(mx_);
    fila_.push_front({chave, arquivo, lado});
    while (fila_.size() > PEDIDOS_MAX) {
      // Forgotten: asked for again if that row is drawn again.
      pendentes_.remove(fila_.back().chave);
      fila_.pop_back();
    }
    if (trabalhando_ < TRABALHADORES) {
      ++trabalhando_;
      iniciar = true;
    }
  }
  if (iniciar) pool_de_leitura().start([this] { trabalhar(); });
  return std::nullopt;
}

void Imagens::trabalhar() {
  for (;;) {
    Pedido p;
    {
      std::lock_guard g(mx_);
      if (fila_.empty()) {
        --trabalhando_;
        return;
      }
      p = std::move(fila_.front());
      fila_.pop_front();
    }
    QImage img = decodificar_imagem(p.arquivo, p.lado);
    QMetaObject::invokeMethod(
        this, [this, chave = p.chave, img = std::move(img)] { entregar(chave, img); },
        Qt::QueuedConnection);
  }
}

void Imagens::entregar(const QString& chave, const QImage& img) {
  pendentes_.remove(chave);
  if (img.isNull()) {
    sem_imagem_.insert(chave);
  } else {
    QPixmapCache::insert(chave, QPixmap::fromImage(img));
  }
  emit pronta(chave);
}

namespace {

// The row's pictures side by side, once every one of them is known; nothing
// while one still loads. True when the row is done.
bool desenhar_linha(QTableWidget* t, const QPersistentModelIndex& i,
                    const std::vector<std::string>& arquivos, int lado) {
  if (!i.isValid()) return true;
  std::vector<QPixmap> fotos;
  for (std::size_t k = 0; k < arquivos.size() && k < 2; ++k) {
    auto pm = Imagens::do_programa().pedir(arquivos[k], 0, lado);
    if (!pm) return false;
    fotos.push_back(*pm);
  }
  if (std::all_of(fotos.begin(), fotos.end(), [](const QPixmap& p) { return p.isNull(); }))
    return true;
  constexpr int VAO = 4;
  QPixmap lado_a_lado(2 * lado + VAO, lado);
  lado_a_lado.fill(Qt::transparent);
  QPainter p(&lado_a_lado);
  for (std::size_t k = 0; k < fotos.size(); ++k) {
    if (fotos[k].isNull()) continue;
    const int x = static_cast<int>(k) * (lado + VAO) + (lado - fotos[k].width()) / 2;
    p.drawPixmap(x, (lado - fotos[k].height()) / 2, fotos[k]);
  }
  p.end();
  if (auto* item = t->item(i.row(), 0)) item->setIcon(QIcon(lado_a_lado));
  return true;
}

}  // namespace

void fotos_nas_linhas(QTableWidget* t, std::vector<FotosDaLinha> linhas, int lado) {
  // One listener per filling of the table: the one before goes with it.
  delete t->findChild<QObject*>(QStringLiteral("fotos_das_linhas"), Qt::FindDirectChildrenOnly);
  if (linhas.empty()) return;
  t->setIconSize(QSize(2 * lado + 4, lado));
  auto* ouvinte = new QObject(t);
  ouvinte->setObjectName(QStringLiteral("fotos_das_linhas"));
  struct Pendente {
    QPersistentModelIndex i;
    std::vector<std::string> arquivos;
  };
  auto pendentes = std::make_shared<std::vector<Pendente>>();
  for (auto& l : linhas)
    pendentes->push_back(
        {QPersistentModelIndex(t->model()->index(l.linha, 0)), std::move(l.arquivos)});
  auto tentar = [t, pendentes, lado] {
    std::erase_if(*pendentes,
                  [&](const Pendente& p) { return desenhar_linha(t, p.i, p.arquivos, lado); });
  };
  QObject::connect(&Imagens::do_programa(), &Imagens::pronta, ouvinte, tentar);
  tentar();
}

}  // namespace lurvana::app
