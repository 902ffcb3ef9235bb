// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The library as a table: one row per installation, filled from a worker
// (sizes and states need the disk), sorted in Portuguese order (case and
// accents ignored) and filtered without regard to accents.
#include <QAbstractTableModel>
#include <QCollatorSortKey>
#include <QSortFilterProxyModel>
#include <QString>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lurvana/install/biblioteca.h"
#include "lurvana/install/conflitos.h"
#include "lurvana/install/modelo.h"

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
  // Every row, as of the library's announcement `versao`: the
  // announcements kept meanwhile that are newer are applied after.
  void definir(std::vector<Linha> linhas, std::uint64_t versao = 0);
  // One announcement: rows replaced, added at the end, removed. False when
  // it asks for every row anew (the window reads the library again).
  bool aplicar(const biblioteca::Evento& e, const std::vector<Linha>& linhas);
  bool cheio() const { return cheio_; }
  void definir_conflitos(std::shared_ptr<const conflitos::Resultado> c);
  const biblioteca::Item& item(int linha) const { return linhas_[linha].item; }
  // The row of an entry (-1 when it has none).
  int linha_de(const std::string& nome) const;
  QString conflitos(int linha) const;

  int rowCount(const QModelIndex& pai = {}) const override;
  int columnCount(const QModelIndex& pai = {}) const override;
  QVariant data(const QModelIndex& i, int papel = Qt::DisplayRole) const override;
  QVariant headerData(int secao, Qt::Orientation o, int papel = Qt::DisplayRole) const override;
  bool menor(int a, int b, int coluna) const;

 private:
  void reindexar();
  std::vector<Linha> linhas_;
  std::unordered_map<std::string, int> linha_de_;
  bool cheio_ = false;
  std::uint64_t versao_ = 0;
  // Announcements that came before the rows did.
  std::vector<std::pair<biblioteca::Evento, std::vector<Linha>>> esperando_;
  std::shared_ptr<const conflitos::Resultado> conflitos_;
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
