// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's header: a blue gradient, the game's diamond, the title
// and the "Apoiar" button, drawn as a list of items.
#include <QColor>
#include <QFont>
#include <QPolygonF>
#include <QString>
#include <QWidget>
#include <vector>

namespace lurvana::app {

// The header canvas: a list of drawn items, rebuilt only when the width changes.
class Cabecalho : public QWidget {
  Q_OBJECT
 public:
  struct Item {
    enum Tipo { Retangulo, Poligono, Contorno, Texto } tipo = Retangulo;
    QPolygonF pontos;  // rectangles: two corners
    QColor preenchimento;
    QColor contorno;
    int largura_contorno = 0;
    QString texto;
    QFont fonte;
    QPointF ancora;
    bool ancora_centro = false;  // else the middle of the left edge
    QString tag;
  };

  explicit Cabecalho(QWidget* pai);
  const std::vector<Item>& itens() const { return itens_; }
  // The width the items were last drawn for, and how many times they were.
  int largura_desenhada = 0;
  int redesenhos = 0;
  void redesenhar(int w, int h);
  bool sobre_apoiar(QPointF p) const;

 signals:
  void apoiar();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  QRectF area_item(const Item& it) const;
  std::vector<Item> itens_;
};

}  // namespace lurvana::app
