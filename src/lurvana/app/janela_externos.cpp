// "Itens de outros sites": links to open in the browser; what the player
// downloads there installs by itself.
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "lurvana/app/app.h"

namespace lurvana::app {

QWidget* App::janela_externos(const std::vector<ExternalLink>& links) {
  auto* w = janela_secundaria(this, QString::fromUtf8("Itens de outros sites"));
  w->setObjectName("externos");
  w->resize(560, 340);
  auto* lay = new QVBoxLayout(w);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  explicacao(w, lay,
             QString::fromUtf8("Estes itens não estão no The Sims Resource. Clique para abrir "
                               "no navegador, baixe manualmente e depois use o botão "
                               "“Instalar arquivos do PC…” para instalar."));

  auto* moldura = new QHBoxLayout();
  moldura->setContentsMargins(10, 0, 10, 4);
  auto* card = new QFrame(w);
  card->setObjectName("cartao_links");
  card->setStyleSheet(QString("QFrame#cartao_links{background:%1;border:1px solid %2;}")
                          .arg(hex("cartao"), hex("borda")));
  auto* lcard = new QVBoxLayout(card);
  lcard->setContentsMargins(1, 1, 1, 1);
  auto* area = new QScrollArea(card);
  area->setObjectName("area_links");
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  area->setWidgetResizable(false);
  area->setStyleSheet(QString("QScrollArea{background:%1;}").arg(hex("cartao")));
  auto* coluna = new QWidget();
  coluna->setStyleSheet(QString("background:%1;").arg(hex("cartao")));
  auto* lcol = new QVBoxLayout(coluna);
  lcol->setContentsMargins(6, 6, 6, 6);
  lcol->setSpacing(4);
  lcol->setSizeConstraint(QLayout::SetFixedSize);  // the scroll range follows the column
  // A press on a label opens its address.
  // The page opens in the browser, and what the player downloads there
  // installs by itself.
  auto abrir = [this](const QString& url, const QString& titulo) {
    dialogos_.abrir_url(url);
    trabalhos_->esperar_download_externo(url.toStdString(), titulo.toStdString());
  };
  class Filtro : public QObject {
   public:
    Filtro(std::function<void(const QString&, const QString&)> f, QObject* pai)
        : QObject(pai), f_(std::move(f)) {}
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::MouseButtonPress &&
          static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        f_(o->property("url").toString(), o->property("titulo").toString());
        return true;
      }
      return false;
    }
    std::function<void(const QString&, const QString&)> f_;
  };
  auto* filtro = new Filtro(abrir, w);
  for (const auto& l : links) {
    auto* lab = new QLabel(QString::fromUtf8("🔗 ") + QString::fromStdString(l.title), coluna);
    lab->setTextFormat(Qt::PlainText);  // titles come from web pages
    lab->setObjectName("link");
    lab->setFont(fonte("Segoe UI", 10, false, true));
    lab->setStyleSheet(QString("color:%1;background:%2;").arg(hex("azul_escuro"), hex("cartao")));
    lab->setCursor(Qt::PointingHandCursor);
    lab->setWordWrap(false);
    QString url = QString::fromStdString(l.url);
    lab->installEventFilter(filtro);
    lab->setProperty("url", url);
    lab->setProperty("titulo", l.title == l.url ? QString() : QString::fromStdString(l.title));
    lcol->addWidget(lab, 0, Qt::AlignLeft);
  }
  area->setWidget(coluna);
  lcard->addWidget(area);
  moldura->addWidget(card);
  lay->addLayout(moldura, 1);

  std::vector<std::pair<QString, QString>> urls;
  for (const auto& l : links)
    urls.emplace_back(QString::fromStdString(l.url),
                      l.title == l.url ? QString() : QString::fromStdString(l.title));
  auto* todos = botao_plano(w, QString::fromUtf8("Abrir todos"), [abrir, urls] {
    for (const auto& [u, t] : urls) abrir(u, t);
  });
  todos->setObjectName("abrir_todos");
  lay->addSpacing(8);
  lay->addWidget(todos, 0, Qt::AlignHCenter);
  lay->addSpacing(8);

  w->show();
  return w;
}

}  // namespace lurvana::app
