// SPDX-License-Identifier: GPL-3.0-or-later
// "Itens de outros sites": links to open in the player's browser; what the
// player downloads there installs by itself. One window for the whole
// session: a later job adds its links to it.
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <functional>

#include "lurvana/app/app.h"

namespace lurvana::app {

namespace {

using Abrir = std::function<void(const QString&, const QString&)>;

// A press on a link label opens its address.
class FiltroDeLinks : public QObject {
 public:
  FiltroDeLinks(Abrir f, QObject* pai) : QObject(pai), f_(std::move(f)) {
    setObjectName("filtro_links");
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
      f_(o->property("url").toString(), o->property("titulo").toString());
      return true;
    }
    return false;
  }

 private:
  Abrir f_;
};

// The scrolling column of link labels inside its card.
QWidget* coluna_de_links(QWidget* w, QVBoxLayout* lay) {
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
  coluna->setObjectName("coluna_links");
  coluna->setStyleSheet(QString("background:%1;").arg(hex("cartao")));
  auto* lcol = new QVBoxLayout(coluna);
  lcol->setContentsMargins(6, 6, 6, 6);
  lcol->setSpacing(4);
  lcol->setSizeConstraint(QLayout::SetFixedSize);  // the scroll range follows the column
  area->setWidget(coluna);
  lcard->addWidget(area);
  moldura->addWidget(card);
  lay->addLayout(moldura, 1);
  return coluna;
}

// One label per link not shown yet.
void acrescentar_links(QWidget* coluna, QObject* filtro, const std::vector<ExternalLink>& links) {
  auto* lcol = static_cast<QVBoxLayout*>(coluna->layout());
  for (const auto& l : links) {
    const QString url = QString::fromStdString(l.url);
    bool ja = false;
    for (auto* x : coluna->findChildren<QLabel*>("link")) ja = ja || x->property("url") == url;
    if (ja) continue;
    auto* lab = new QLabel(QString::fromUtf8("🔗 ") + QString::fromStdString(l.title), coluna);
    lab->setTextFormat(Qt::PlainText);  // titles come from web pages
    lab->setObjectName("link");
    lab->setFont(fonte("Segoe UI", 10, false, true));
    lab->setStyleSheet(QString("color:%1;background:%2;").arg(hex("azul_escuro"), hex("cartao")));
    lab->setCursor(Qt::PointingHandCursor);
    lab->setWordWrap(false);
    lab->installEventFilter(filtro);
    lab->setProperty("url", url);
    lab->setProperty("titulo", l.title == l.url ? QString() : QString::fromStdString(l.title));
    lcol->addWidget(lab, 0, Qt::AlignLeft);
  }
}

}  // namespace

QWidget* App::janela_externos(const std::vector<ExternalLink>& links) {
  // The page opens in the browser, and what the player downloads there
  // installs by itself.
  Abrir abrir = [this](const QString& url, const QString& titulo) {
    dialogos_.abrir_url(url);
    trabalhos_->esperar_download_externo(url.toStdString(), titulo.toStdString());
  };
  if (auto* aberta = findChild<QWidget*>("externos")) {
    acrescentar_links(aberta->findChild<QWidget*>("coluna_links"),
                      // no meta-object of its own: found by name, checked by dynamic_cast
                      dynamic_cast<FiltroDeLinks*>(aberta->findChild<QObject*>("filtro_links")),
                      links);
    aberta->raise();
    return aberta;
  }
  auto* w = janela_secundaria(this, QString::fromUtf8("Itens de outros sites"));
  w->setObjectName("externos");
  w->resize(560, 340);
  auto* lay = new QVBoxLayout(w);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  explicacao(w, lay,
             QString::fromUtf8("Estes itens estão em outros sites. Clique em cada um para abrir no "
                               "navegador e baixe por lá: quando o download terminar, eu instalo "
                               "sozinho."));
  auto* coluna = coluna_de_links(w, lay);
  acrescentar_links(coluna, new FiltroDeLinks(abrir, w), links);
  auto* todos = botao_plano(w, QString::fromUtf8("Abrir todos"), [abrir, coluna] {
    for (auto* l : coluna->findChildren<QLabel*>("link"))
      abrir(l->property("url").toString(), l->property("titulo").toString());
  });
  todos->setObjectName("abrir_todos");
  lay->addSpacing(8);
  lay->addWidget(todos, 0, Qt::AlignHCenter);
  lay->addSpacing(8);
  w->show();
  return w;
}

}  // namespace lurvana::app
