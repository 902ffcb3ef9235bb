// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The library as a table: one row per installation, filled from a worker
// (sizes and states need the disk), sorted in Portuguese order (case and
// accents ignored) and filtered without regard to accents.
#include <QAbstractTableModel>
#include <QCollatorSortKey>
#include <QSortFilterProxyModel>
#include <QString>
#include <map>
#include <vector>

#include "lurvana/install/biblioteca.h"

namespace lurvana::app {

// "Sofá" and "SOFA" fold to the same text: canonical decomposition, marks
// dropped, case folded.
QString dobrar(const QString& s);

// Where an item came from, in a word: the site's name, or the file's name.
QString origem_curta(const std::string& origem);

class ModeloBiblioteca : public QAbstractTableModel {
 public:
  enum Coluna { NOME, TIPO, ARQUIVOS, TAMANHO, DATA, ORIGEM, ESTADO, ATUALIZACAO, COLUNAS };
  static constexpr int PAPEL_ORDEM = Qt::UserRole + 1;   // what sorting compares
  static constexpr int PAPEL_FILTRO = Qt::UserRole + 2;  // the folded text the filter searches

  // A row with what the UI thread needs precomputed (on the worker).
  struct Linha {
    biblioteca::Item item;
    QString nome, origem, dobrado;
    QCollatorSortKey chave_nome, chave_origem;
  };
  // Builds the rows on any thread.
  static std::vector<Linha> preparar(std::vector<biblioteca::Item> itens);

  using QAbstractTableModel::QAbstractTableModel;
  void definir(std::vector<Linha> linhas);
  void definir_conflitos(std::map<std::string, std::string> textos);
  const biblioteca::Item& item(int linha) const { return linhas_[linha].item; }
  QString conflitos(int linha) const;

  int rowCount(const QModelIndex& pai = {}) const override;
  int columnCount(const QModelIndex& pai = {}) const override;
  QVariant data(const QModelIndex& i, int papel = Qt::DisplayRole) const override;
  QVariant headerData(int secao, Qt::Orientation o, int papel = Qt::DisplayRole) const override;
  bool menor(int a, int b, int coluna) const;

 private:
  std::vector<Linha> linhas_;
  std::map<std::string, std::string> conflitos_;
};

// Sorting by any column with the rows' precomputed keys; the filter keeps
// rows whose folded name or origin contains the folded text.
class FiltroBiblioteca : public QSortFilterProxyModel {
 public:
  explicit FiltroBiblioteca(ModeloBiblioteca* m, QObject* pai);
  void filtrar(const QString& texto);
  // Only the items with a newer version to fetch.
  void so_com_atualizacao(bool so);

 protected:
  bool lessThan(const QModelIndex& a, const QModelIndex& b) const override;
  bool filterAcceptsRow(int linha, const QModelIndex& pai) const override;

 private:
  ModeloBiblioteca* modelo_;
  QString busca_;
  bool so_atualizacao_ = false;
};

}  // namespace lurvana::app
