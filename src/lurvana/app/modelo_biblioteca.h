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
  enum Coluna { FOTO, NOME, TIPO, ARQUIVOS, TAMANHO, DATA, ORIGEM, ESTADO, ATUALIZACAO, COLUNAS };
  static constexpr int PAPEL_ORDEM = Qt::UserRole + 1;   // what sorting compares
  static constexpr int PAPEL_FILTRO = Qt::UserRole + 2;  // the folded text the filter searches
  // The item's picture as the larger views want it (the grid, the selected
  // item's card), LADO_GRANDE pixels; the FOTO column's own is LADO_FOTO.
  static constexpr int PAPEL_IMAGEM_GRANDE = Qt::UserRole + 3;
  static constexpr int LADO_FOTO = 48;
  static constexpr int LADO_GRANDE = 112;

  // A row with what the UI thread needs precomputed (on the worker).
  struct Linha {
    biblioteca::Item item;
    QString nome, origem, dobrado;
    QCollatorSortKey chave_nome, chave_origem;
    Linha(biblioteca::Item i, QString n, QString o, QString d, QCollatorSortKey cn,
          QCollatorSortKey co)
        : item(std::move(i)),
          nome(std::move(n)),
          origem(std::move(o)),
          dobrado(std::move(d)),
          chave_nome(std::move(cn)),
          chave_origem(std::move(co)) {}
    Linha(const Linha&) = default;
    Linha& operator=(const Linha&) = default;
    // A sort key is a shared pointer underneath: moving never throws, and
    // a vector of rows that grows moves them instead of copying each one.
    Linha(Linha&&) noexcept = default;
    Linha& operator=(Linha&&) noexcept = default;
    ~Linha() = default;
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
  // The row of the item that shares the most resources with this one's
  // (-1 when none is in the library).
  int linha_do_conflito(int linha) const;

  int rowCount(const QModelIndex& pai = {}) const override;
  int columnCount(const QModelIndex& pai = {}) const override;
  QVariant data(const QModelIndex& i, int papel = Qt::DisplayRole) const override;
  QVariant headerData(int secao, Qt::Orientation o, int papel = Qt::DisplayRole) const override;
  bool menor(int a, int b, int coluna) const;
  // The order of one row before another by a column (names break ties).
  static bool antes(const Linha& x, const Linha& y, int coluna);
  // Rows in the order of a column, on any thread (the rows of a window
  // that opens are sorted off the UI thread).
  static void ordenar_linhas(std::vector<Linha>& linhas, int coluna, Qt::SortOrder ordem);

  // The rows are kept in the order the view shows (the proxy only filters):
  // a sort moves them once; rows changed or added by an announcement are
  // put in their places by one merge.
  void ordenar(int coluna, Qt::SortOrder ordem);
  int coluna_de_ordem() const { return coluna_; }
  Qt::SortOrder ordem() const { return ordem_; }

 private:
  void reindexar();
  // Rows at `mudadas` (indexes) back in order, the others kept as they are.
  void reposicionar(std::vector<int> mudadas);
  std::vector<Linha> linhas_;
  std::unordered_map<std::string, int> linha_de_;
  bool cheio_ = false;
  std::uint64_t versao_ = 0;
  // Announcements that came before the rows did.
  std::vector<std::pair<biblioteca::Evento, std::vector<Linha>>> esperando_;
  std::shared_ptr<const conflitos::Resultado> conflitos_;
  int coluna_ = NOME;
  Qt::SortOrder ordem_ = Qt::AscendingOrder;
};

// The filter keeps rows whose folded name or origin contains the folded
// text; sorting is the model's own (its rows are kept in order, so the
// proxy never sorts tens of thousands of rows on the UI thread).
class FiltroBiblioteca : public QSortFilterProxyModel {
 public:
  explicit FiltroBiblioteca(ModeloBiblioteca* m, QObject* pai);
  void filtrar(const QString& texto);
  // Only the items with a newer version to fetch.
  void so_com_atualizacao(bool so);
  void sort(int coluna, Qt::SortOrder ordem = Qt::AscendingOrder) override;
  ModeloBiblioteca* modelo() const { return modelo_; }

 protected:
  bool filterAcceptsRow(int linha, const QModelIndex& pai) const override;

 private:
  ModeloBiblioteca* modelo_;
  QString busca_;
  bool so_atualizacao_ = false;
};

}  // namespace lurvana::app
