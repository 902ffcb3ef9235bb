// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/app/cabecalho.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "lurvana/app/tema.h"

namespace lurvana::app {

namespace {

Cabecalho::Item novo_item(Cabecalho::Item::Tipo tipo, QPolygonF pontos, QColor preench,
                          QColor contorno = QColor(), int largura = 0) {
  Cabecalho::Item it;
  it.tipo = tipo;
  it.pontos = std::move(pontos);
  it.preenchimento = preench;
  it.contorno = contorno;
  it.largura_contorno = largura;
  return it;
}

}  // namespace

Cabecalho::Cabecalho(QWidget* pai) : QWidget(pai) {
  setFixedHeight(66);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
}

void Cabecalho::resizeEvent(QResizeEvent*) { redesenhar(width(), height()); }

void Cabecalho::redesenhar(int w, int h) {
  if (w == largura_desenhada) return;
  largura_desenhada = w;
  ++redesenhos;
  itens_.clear();
  const QColor a = cor("grad_ini"), b = cor("grad_fim");
  const double div = std::max(w, 1);
  for (int x = 0;; x += 3) {
    double t = x / div;
    QColor c(static_cast<int>(a.red() + (b.red() - a.red()) * t),
             static_cast<int>(a.green() + (b.green() - a.green()) * t),
             static_cast<int>(a.blue() + (b.blue() - a.blue()) * t));
    Item it = novo_item(Item::Retangulo, QPolygonF({QPointF(x, 0), QPointF(x + 3, h)}), c, c);
    itens_.push_back(it);
    if (x >= w) break;
  }
  const int cy = h / 2;
  // The diamond: top, right, bottom, left and middle points.
  QPointF topo(40, cy - 24), dir(54, cy), base(40, cy + 24), esq(26, cy), meio(40, cy);
  auto tri = [&](QPointF p1, QPointF p2, QPointF p3, const char* c) {
    itens_.push_back(novo_item(Item::Poligono, QPolygonF({p1, p2, p3}), QColor(c)));
  };
  tri(topo, meio, esq, "#4ac533");
  tri(topo, dir, meio, "#8ceb5a");
  tri(meio, dir, base, "#269422");
  tri(esq, meio, base, "#17691c");
  itens_.push_back(
      novo_item(Item::Contorno, QPolygonF({topo, dir, base, esq}), QColor(), QColor("#0e4f12"), 2));
  Item titulo = novo_item(Item::Texto, {}, QColor("white"));
  titulo.texto = "Tervalho e CC";
  titulo.fonte = fonte("Segoe UI Semibold", 15);
  titulo.ancora = QPointF(72, cy - 10);
  itens_.push_back(titulo);
  Item sub = novo_item(Item::Texto, {}, QColor("#dff0fb"));
  sub.texto =
      QString::fromUtf8("The Sims 4  ·  Sims, casas, CC e mods — TSR, Galeria e CurseForge");
  sub.fonte = fonte("Segoe UI", 9);
  sub.ancora = QPointF(73, cy + 13);
  itens_.push_back(sub);
  Item ret =
      novo_item(Item::Retangulo, QPolygonF({QPointF(w - 116, cy - 14), QPointF(w - 14, cy + 14)}),
                QColor("#0d5d9e"));
  ret.tag = "apoiar";
  itens_.push_back(ret);
  Item txt = novo_item(Item::Texto, {}, QColor("white"));
  txt.fonte = fonte("Segoe UI Semibold", 10);
  txt.ancora_centro = true;
  txt.tag = "apoiar";
  if (ha_fonte_de_emoji()) {
    // The emoji font named among the text's own: Windows' fallback would
    // find it only once some other emoji had been drawn, so the first paint
    // showed "Apoiar" with nothing before it.
    QStringList familias = txt.fonte.families();
    familias << familia_de_emoji();
    txt.fonte.setFamilies(familias);
    txt.texto = QString::fromUtf8("💚 Apoiar");
    txt.ancora = QPointF(w - 65, cy);
  } else {
    // No font on this system draws the emoji (Wine, a bare Linux): a drawn
    // green heart takes its place, so the button never shows an empty box.
    QPainterPath coracao;
    const QPointF c(w - 96, cy + 1);
    coracao.moveTo(c + QPointF(0, 5));
    coracao.cubicTo(c + QPointF(-9, -1), c + QPointF(-5, -8), c + QPointF(0, -3));
    coracao.cubicTo(c + QPointF(5, -8), c + QPointF(9, -1), c + QPointF(0, 5));
    Item forma = novo_item(Item::Poligono, coracao.toFillPolygon(), QColor("#6ddc4f"));
    forma.tag = "apoiar";
    itens_.push_back(forma);
    txt.texto = QString::fromUtf8("Apoiar");
    txt.ancora = QPointF(w - 58, cy);
  }
  itens_.push_back(txt);
  update();
}

QRectF Cabecalho::area_item(const Item& it) const {
  if (it.tipo == Item::Texto) {
    QFontMetricsF fm(it.fonte);
    QSizeF s(fm.horizontalAdvance(it.texto), fm.height());
    QPointF topo = it.ancora_centro ? it.ancora - QPointF(s.width() / 2, s.height() / 2)
                                    : it.ancora - QPointF(0, s.height() / 2);
    return QRectF(topo, s);
  }
  if (it.tipo == Item::Retangulo) return QRectF(it.pontos[0], it.pontos[1]).normalized();
  return it.pontos.boundingRect();
}

bool Cabecalho::sobre_apoiar(QPointF p) const {
  for (const auto& it : itens_) {
    if (it.tag == "apoiar" && area_item(it).contains(p)) return true;
  }
  return false;
}

void Cabecalho::paintEvent(QPaintEvent*) {
  QPainter p(this);
  for (const auto& it : itens_) {
    switch (it.tipo) {
      case Item::Retangulo:
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(QRectF(it.pontos[0], it.pontos[1]), it.preenchimento);
        break;
      case Item::Poligono:
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(it.preenchimento);
        p.drawPolygon(it.pontos);
        break;
      case Item::Contorno:
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(it.contorno, it.largura_contorno));
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(it.pontos);
        break;
      case Item::Texto: {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(it.preenchimento);
        p.setFont(it.fonte);
        QRectF r = area_item(it);
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, it.texto);
        break;
      }
    }
  }
}

void Cabecalho::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && sobre_apoiar(e->position())) emit apoiar();
}

void Cabecalho::mouseMoveEvent(QMouseEvent* e) {
  if (sobre_apoiar(e->position()))
    setCursor(Qt::PointingHandCursor);
  else
    unsetCursor();
}

void Cabecalho::leaveEvent(QEvent*) { unsetCursor(); }

}  // namespace lurvana::app
