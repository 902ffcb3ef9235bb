// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's look, shared by every window: the theme's colours, fonts, the
// flat buttons, cards, the check box's indicator and the pieces of the
// secondary windows.
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QProxyStyle>
#include <QString>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "lurvana/jobs/ui.h"

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

class QCheckBox;

namespace lurvana::app {

// Every dialog box's title.
extern const char* const TITULO;

// The theme's fourteen colours, by name.
const std::map<std::string, QColor>& cores();
QColor cor(const char* nome);
// The status line's colour for each tone the jobs speak in.
const char* cor_do_tom(Tom tom);
QString hex(const QColor& c);
QString hex(const char* nome);

QFont fonte(const QString& familia, int pontos, bool negrito = false, bool sublinhado = false);
// Does any font of this system draw emoji (the header falls back to a drawn heart)?
bool ha_fonte_de_emoji();
// That font's family ("" when there is none), the system's own first.
QString familia_de_emoji();

// Paths to and from Qt's text, always through UTF-8 (never the C library's
// locale, which may not know accents).
QString qcaminho(const std::filesystem::path& p);
std::filesystem::path caminho_de(const QString& s);

// The flat button: primary green, secondary light blue.
QPushButton* botao_plano(QWidget* pai, const QString& texto, std::function<void()> comando,
                         bool primario = false);
// A check box in the theme (9 points, the soft text colour, the drawn box);
// `nome` is its object name.
QCheckBox* caixa_de_opcao(QWidget* pai, const char* texto, const char* nome);
// A white card with the theme's border.
QFrame* cartao(QWidget* pai);
// A secondary window in the theme's colours, deleted when closed.
QWidget* janela_secundaria(QWidget* pai, const QString& titulo);
QLabel* rotulo(QWidget* pai, const QString& texto, const char* cor_texto, const QFont& f);
// The explanation at the top of a secondary window: wrapped at 530 pixels
// and given the whole height its text needs at that width.
QLabel* explicacao(QWidget* w, QVBoxLayout* lay, const QString& texto);

// A one-line label that never widens its window: a text longer than its
// width is drawn cut in the middle with "…" (a path keeps its start and its
// end), and the whole text is its tooltip.
class RotuloElidido : public QLabel {
 public:
  using QLabel::QLabel;
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;
};

// Draws the check box's indicator: a white box, a blue tick when ticked.
class EstiloCaixa : public QProxyStyle {
 public:
  explicit EstiloCaixa(QObject* dono);
  void drawPrimitive(PrimitiveElement pe, const QStyleOption* op, QPainter* p,
                     const QWidget* w = nullptr) const override;
};

}  // namespace lurvana::app
