// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/app/tema.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "lurvana/text/texto.h"

namespace lurvana::app {

const char* const TITULO = "Tervalho e CC — The Sims 4";

QString qcaminho(const std::filesystem::path& p) {
  return QString::fromStdString(text::path_to_utf8(p));
}

std::filesystem::path caminho_de(const QString& s) { return text::to_path(s.toStdString()); }

const std::map<std::string, QColor>& cores() {
  static const std::map<std::string, QColor> c = {
      {"fundo", QColor("#c3d9eb")},       {"cartao", QColor("#ffffff")},
      {"borda", QColor("#9dbfda")},       {"texto", QColor("#1e3a52")},
      {"texto_suave", QColor("#4a6a85")}, {"azul", QColor("#1b8ede")},
      {"azul_escuro", QColor("#0d5d9e")}, {"azul_claro", QColor("#e1f0fb")},
      {"azul_hover", QColor("#cbe4f7")},  {"verde", QColor("#3fae2d")},
      {"verde_hover", QColor("#358f26")}, {"verde_escuro", QColor("#1e7a1e")},
      {"grad_ini", QColor(16, 108, 200)}, {"grad_fim", QColor(86, 189, 246)},
  };
  return c;
}

QColor cor(const char* nome) { return cores().at(nome); }

const char* cor_do_tom(Tom tom) {
  switch (tom) {
    case Tom::trabalhando:
      return "#8a6d00";
    case Tom::erro:
      return "#a00000";
    case Tom::aviso:
      return "#a05000";
    case Tom::pronto:
      break;
  }
  return "#006400";
}

QFont fonte(const QString& familia, int pontos, bool negrito, bool sublinhado) {
  QFont f(familia, pontos);
  // "Segoe UI Semibold" is its own family on Windows; elsewhere ask for the weight.
  if (familia.endsWith("Semibold")) {
    f.setFamilies({familia, familia.left(familia.size() - 9)});
    f.setWeight(QFont::DemiBold);
  }
  if (negrito) f.setBold(true);
  f.setUnderline(sublinhado);
  return f;
}

QString hex(const QColor& c) { return c.name(QColor::HexRgb); }
QString hex(const char* nome) { return hex(cor(nome)); }

QString familia_de_emoji() {
  static const QString familia = [] {
    const QStringList todas = QFontDatabase::families();
    for (const char* preferida : {"Segoe UI Emoji", "Apple Color Emoji", "Noto Color Emoji"}) {
      if (todas.contains(QString::fromLatin1(preferida))) return QString::fromLatin1(preferida);
    }
    for (const QString& f : todas) {
      if (f.contains("emoji", Qt::CaseInsensitive)) return f;
    }
    return QString();
  }();
  return familia;
}

bool ha_fonte_de_emoji() { return !familia_de_emoji().isEmpty(); }

QCheckBox* caixa_de_opcao(QWidget* pai, const char* texto, const char* nome) {
  auto* c = new QCheckBox(QString::fromUtf8(texto), pai);
  c->setObjectName(nome);
  c->setFont(fonte("Segoe UI", 9));
  QPalette pc = c->palette();
  pc.setColor(QPalette::WindowText, cor("texto_suave"));
  c->setPalette(pc);
  c->setStyle(new EstiloCaixa(c));
  return c;
}

QPushButton* botao_plano(QWidget* pai, const QString& texto, std::function<void()> comando,
                         bool primario) {
  auto* b = new QPushButton(texto, pai);
  QString fundo = hex(cor(primario ? "verde" : "azul_claro"));
  QString sob = hex(cor(primario ? "verde_hover" : "azul_hover"));
  QString letra = primario ? "white" : hex(cor("azul_escuro"));
  b->setFont(primario ? fonte("Segoe UI Semibold", 10) : fonte("Segoe UI", 9));
  b->setFlat(true);
  b->setCursor(Qt::PointingHandCursor);
  // Disabled looks disabled: grey, never the colour of a button that answers.
  b->setStyleSheet(QString("QPushButton{background:%1;color:%3;border:none;padding:5px 14px;}"
                           "QPushButton:hover{background:%2;color:%3;}"
                           "QPushButton:pressed{background:%2;color:%3;}"
                           "QPushButton:disabled{background:#d7dde1;color:#8a969e;}")
                       .arg(fundo, sob, letra));
  QObject::connect(b, &QPushButton::clicked, b, [comando = std::move(comando)] {
    if (comando) comando();
  });
  return b;
}

QFrame* cartao(QWidget* pai) {
  auto* f = new QFrame(pai);
  f->setObjectName("cartao");
  f->setStyleSheet(QString("QFrame#cartao{background:%1;border:1px solid %2;}")
                       .arg(hex(cor("cartao")), hex(cor("borda"))));
  return f;
}

QWidget* janela_secundaria(QWidget* pai, const QString& titulo) {
  auto* w = new QWidget(pai, Qt::Window);
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->setWindowTitle(titulo);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, cor("fundo"));
  w->setPalette(p);
  w->setAutoFillBackground(true);
  return w;
}

QLabel* rotulo(QWidget* pai, const QString& texto, const char* cor_texto, const QFont& f) {
  auto* l = new QLabel(texto, pai);
  l->setTextFormat(Qt::PlainText);
  l->setFont(f);
  l->setStyleSheet(QString("color:%1;background:%2;").arg(hex(cor_texto), hex("fundo")));
  return l;
}

// The explanation at the top of a secondary window: wrapped at 530 pixels
// and given the whole height its text needs at that width (a wrapped label
// placed with an alignment would get its narrow size hint instead).
QLabel* explicacao(QWidget* w, QVBoxLayout* lay, const QString& texto) {
  auto* expl = rotulo(w, texto, "texto", fonte("Segoe UI", 9));
  expl->setObjectName("explicacao");
  expl->setWordWrap(true);
  expl->setContentsMargins(10, 8, 10, 8);
  expl->setFixedWidth(530 + 20);
  expl->setMinimumHeight(expl->heightForWidth(expl->width()));
  lay->addWidget(expl, 0, Qt::AlignLeft);
  return expl;
}

// ---------------------------------------------------------------- check box

EstiloCaixa::EstiloCaixa(QObject* dono) : QProxyStyle() { setParent(dono); }

void EstiloCaixa::drawPrimitive(PrimitiveElement pe, const QStyleOption* op, QPainter* p,
                                const QWidget* w) const {
  if (pe != PE_IndicatorCheckBox) return QProxyStyle::drawPrimitive(pe, op, p, w);
  // A white box with the theme's border; ticked, a blue tick inside it.
  QRectF r = QRectF(op->rect).adjusted(0.5, 0.5, -0.5, -0.5);
  p->save();
  p->setRenderHint(QPainter::Antialiasing, true);
  p->setPen(QPen(cor("borda"), 1));
  p->setBrush(Qt::white);
  p->drawRect(r);
  if (op->state & State_On) {
    QPen pen(cor("azul"), std::max(1.5, r.width() / 6.0));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    const double x = r.x(), y = r.y(), l = r.width(), a = r.height();
    p->drawPolyline(
        QPolygonF({QPointF(x + l * 0.22, y + a * 0.52), QPointF(x + l * 0.42, y + a * 0.72),
                   QPointF(x + l * 0.78, y + a * 0.30)}));
  }
  p->restore();
}

QSize RotuloElidido::minimumSizeHint() const {
  return {fontMetrics().horizontalAdvance(QString::fromUtf8("…")) * 8,
          QLabel::minimumSizeHint().height()};
}

QSize RotuloElidido::sizeHint() const {
  return {minimumSizeHint().width(), QLabel::sizeHint().height()};
}

void RotuloElidido::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = contentsRect();
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
             fontMetrics().elidedText(text(), Qt::ElideMiddle, r.width()));
}

}  // namespace lurvana::app
