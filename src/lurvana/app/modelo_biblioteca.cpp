// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/app/modelo_biblioteca.h"

#include <QCollator>
#include <QColor>
#include <QLocale>
#include <QUrl>
#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "lurvana/andamento.h"
#include "lurvana/app/imagens.h"
#include "lurvana/store/registro.h"
#include "lurvana/text/texto.h"

namespace lurvana::app {

QString dobrar(const QString& s) {
  const QString d = s.normalized(QString::NormalizationForm_D);
  QString r;
  r.reserve(d.size());
  for (QChar c : d) {
    if (c.category() != QChar::Mark_NonSpacing) r.append(c);
  }
  return r.toCaseFolded();
}

QString origem_curta(const std::string& origem) {
  if (origem.empty()) return {};
  if (!text::tem_esquema_web(origem))
    return QString::fromStdString(text::nome_arquivo(origem));  // a file of the PC
  const QString host = QUrl(QString::fromStdString(origem)).host().toLower();
  if (host.contains("thesimsresource")) return QString::fromUtf8("The Sims Resource");
  if (host.contains("curseforge")) return QString::fromUtf8("CurseForge");
  if (host.endsWith("ea.com")) return QString::fromUtf8("Galeria da EA");
  return host.startsWith("www.") ? host.mid(4) : host;
}

namespace {

QCollator collator() {
  QCollator c{QLocale(QLocale::Portuguese, QLocale::Brazil)};
  c.setCaseSensitivity(Qt::CaseInsensitive);
  c.setIgnorePunctuation(false);
  return c;
}

QString estado_texto(biblioteca::Estado e) {
  switch (e) {
    case biblioteca::Estado::ativo:
      return QString::fromUtf8("Ativo");
    case biblioteca::Estado::desativado:
      return QString::fromUtf8("Desativado");
    case biblioteca::Estado::faltando:
      break;
  }
  return QString::fromUtf8("⚠ arquivos faltando");
}

}  // namespace

std::vector<ModeloBiblioteca::Linha> ModeloBiblioteca::preparar(
    std::vector<biblioteca::Item> itens) {
  const QCollator c = collator();
  std::vector<Linha> r;
  r.reserve(itens.size());
  for (auto& it : itens) {
    QString nome = QString::fromStdString(it.nome);
    QString origem = it.achado ? QString::fromUtf8("Já estava na pasta") : origem_curta(it.origem);
    // The filter finds what the table shows (its origin as written there, its
    // type) as well as the link itself.
    QString dobrado =
        dobrar(nome + QChar('\n') + origem + QChar('\n') + QString::fromStdString(it.origem) +
               QChar('\n') + QString::fromStdString(it.tipo));
    QCollatorSortKey chave_nome = c.sortKey(nome), chave_origem = c.sortKey(origem);
    r.push_back(Linha{std::move(it), std::move(nome), std::move(origem), std::move(dobrado),
                      std::move(chave_nome), std::move(chave_origem)});
  }
  return r;
}

void ModeloBiblioteca::reindexar() {
  linha_de_.clear();
  linha_de_.reserve(linhas_.size());
  for (std::size_t i = 0; i < linhas_.size(); ++i)
    linha_de_.emplace(linhas_[i].item.nome, static_cast<int>(i));
}

void ModeloBiblioteca::definir(std::vector<Linha> linhas, std::uint64_t versao) {
  // Rows sorted off the UI thread come in order; others are sorted here.
  if (!std::is_sorted(linhas.begin(), linhas.end(), [&](const Linha& x, const Linha& y) {
        return ordem_ == Qt::AscendingOrder ? antes(x, y, coluna_) : antes(y, x, coluna_);
      }))
    ordenar_linhas(linhas, coluna_, ordem_);
  beginResetModel();
  linhas_ = std::move(linhas);
  reindexar();
  cheio_ = true;
  versao_ = versao;
  endResetModel();
  auto esperando = std::move(esperando_);
  esperando_.clear();
  for (const auto& [e, l] : esperando) aplicar(e, l);
}

int ModeloBiblioteca::linha_de(const std::string& nome) const {
  auto it = linha_de_.find(nome);
  return it == linha_de_.end() ? -1 : it->second;
}

bool ModeloBiblioteca::aplicar(const biblioteca::Evento& e, const std::vector<Linha>& linhas) {
  if (!cheio_) {
    esperando_.emplace_back(e, linhas);
    return true;
  }
  if (e.versao <= versao_) return true;  // already in the rows
  versao_ = e.versao;
  if (e.tudo) return false;
  // Gone: a few one by one (the view keeps its place), many at once.
  if (e.sairam.size() > 64) {
    beginResetModel();
    std::unordered_set<std::string> fora(e.sairam.begin(), e.sairam.end());
    std::erase_if(linhas_, [&](const Linha& l) { return fora.count(l.item.nome) > 0; });
    reindexar();
    endResetModel();
  } else {
    for (const auto& n : e.sairam) {
      const int r = linha_de(n);
      if (r < 0) continue;
      beginRemoveRows({}, r, r);
      linhas_.erase(linhas_.begin() + r);
      reindexar();
      endRemoveRows();
    }
  }
  // Changed in place; new ones at the end, in one insertion; then all of
  // them moved to their places in the order shown, in one layout change.
  std::vector<const Linha*> novas;
  std::vector<int> mudadas;
  int menor = rowCount(), maior = -1;
  for (const auto& l : linhas) {
    const int r = linha_de(l.item.nome);
    if (r < 0) {
      novas.push_back(&l);
      continue;
    }
    linhas_[static_cast<std::size_t>(r)] = l;
    mudadas.push_back(r);
    menor = std::min(menor, r);
    maior = std::max(maior, r);
  }
  if (maior >= 0) emit dataChanged(index(menor, 0), index(maior, COLUNAS - 1));
  if (!novas.empty()) {
    const int primeira = rowCount();
    beginInsertRows({}, primeira, primeira + static_cast<int>(novas.size()) - 1);
    for (const auto* l : novas) {
      mudadas.push_back(static_cast<int>(linhas_.size()));
      linha_de_.emplace(l->item.nome, static_cast<int>(linhas_.size()));
      linhas_.push_back(*l);
    }
    endInsertRows();
  }
  reposicionar(std::move(mudadas));
  return true;
}

void ModeloBiblioteca::definir_conflitos(std::shared_ptr<const conflitos::Resultado> c) {
  conflitos_ = std::move(c);
}

int ModeloBiblioteca::linha_do_conflito(int linha) const {
  if (!conflitos_) return -1;
  const auto outros = conflitos_->de(linhas_[static_cast<std::size_t>(linha)].item.nome);
  return outros.empty() ? -1 : linha_de(outros.front().first);
}

QString ModeloBiblioteca::conflitos(int linha) const {
  if (!conflitos_) return {};
  return QString::fromStdString(
      conflitos::texto_de(*conflitos_, linhas_[static_cast<std::size_t>(linha)].item.nome));
}

int ModeloBiblioteca::rowCount(const QModelIndex& pai) const {
  return pai.isValid() ? 0 : static_cast<int>(linhas_.size());
}

int ModeloBiblioteca::columnCount(const QModelIndex& pai) const {
  return pai.isValid() ? 0 : COLUNAS;
}

QVariant ModeloBiblioteca::data(const QModelIndex& i, int papel) const {
  if (!i.isValid() || i.row() >= rowCount()) return {};
  const Linha& l = linhas_[static_cast<std::size_t>(i.row())];
  const auto& it = l.item;
  if (papel == PAPEL_FILTRO) return l.dobrado;
  // Pictures load off the UI thread: nothing until then (the view is told
  // when one is ready and draws it then).
  if ((papel == Qt::DecorationRole && i.column() == FOTO) || papel == PAPEL_IMAGEM_GRANDE) {
    const int lado = papel == PAPEL_IMAGEM_GRANDE ? LADO_GRANDE : LADO_FOTO;
    const auto pm = Imagens::do_programa().pedir(it.imagem, it.imagem_mtime, lado);
    if (!pm || pm->isNull()) return {};
    return *pm;
  }
  if (papel == Qt::ToolTipRole) {
    if (i.column() == ORIGEM) return QString::fromStdString(it.origem);
    if (i.column() == ESTADO && it.faltam)
      return QString::fromUtf8("%1 de %2 arquivo(s) não estão onde deviam.")
          .arg(it.faltam)
          .arg(it.arquivos);
    return {};
  }
  if (papel == Qt::ForegroundRole && i.column() == ESTADO && it.estado != biblioteca::Estado::ativo)
    return QColor(it.estado == biblioteca::Estado::faltando ? "#a05000" : "#666666");
  if (papel == Qt::ForegroundRole && i.column() == ATUALIZACAO && it.nova_versao)
    return QColor("#1a6e2e");
  if (papel == Qt::TextAlignmentRole && (i.column() == ARQUIVOS || i.column() == TAMANHO))
    return int(Qt::AlignRight | Qt::AlignVCenter);
  if (papel == Qt::TextAlignmentRole && i.column() == FOTO) return int(Qt::AlignCenter);
  if (papel != Qt::DisplayRole) return {};
  switch (i.column()) {
    case NOME:
      return l.nome;
    case TIPO:
      return QString::fromStdString(it.tipo);
    case ARQUIVOS:
      return static_cast<qulonglong>(it.arquivos);
    case TAMANHO:
      return it.arquivos > it.faltam ? QString::fromStdString(tamanho_legivel(it.bytes))
                                     : QString();
    case DATA:
      // The day it was first installed stays; an update says when it came.
      return it.atualizado.size() == 10
                 ? QString::fromStdString(store::data_br(it.data) + " · atualizado em " +
                                          it.atualizado.substr(8, 2) + "/" +
                                          it.atualizado.substr(5, 2))
                 : QString::fromStdString(store::data_br(it.data));
    case ATUALIZACAO:
      return QString::fromStdString(it.atualizacao);
    case ORIGEM:
      return l.origem;
    case ESTADO:
      // A script mod older than the game's last update says so beside its state.
      return it.aviso.empty() ? estado_texto(it.estado)
                              : estado_texto(it.estado) + QString::fromUtf8(" — ") +
                                    QString::fromStdString(it.aviso);
    default:
      return {};
  }
}

QVariant ModeloBiblioteca::headerData(int secao, Qt::Orientation o, int papel) const {
  if (o != Qt::Horizontal || papel != Qt::DisplayRole) return {};
  static const char* const nomes[] = {
      "", "Nome", "Tipo", "Arquivos", "Tamanho", "Instalado em", "Origem", "Estado", "Atualização"};
  return secao >= 0 && secao < COLUNAS ? QString::fromUtf8(nomes[secao]) : QVariant();
}

bool ModeloBiblioteca::antes(const Linha& x, const Linha& y, int coluna) {
  auto por_nome = [&] {
    const int c = x.chave_nome.compare(y.chave_nome);
    return c != 0 ? c < 0 : x.item.nome < y.item.nome;
  };
  switch (coluna) {
    case TIPO:
      if (x.item.tipo != y.item.tipo) return x.item.tipo < y.item.tipo;
      break;
    case ARQUIVOS:
      if (x.item.arquivos != y.item.arquivos) return x.item.arquivos < y.item.arquivos;
      break;
    case TAMANHO:
      if (x.item.bytes != y.item.bytes) return x.item.bytes < y.item.bytes;
      break;
    case DATA:
      if (x.item.data != y.item.data) return x.item.data < y.item.data;  // ISO order
      break;
    case ORIGEM:
      if (int c = x.chave_origem.compare(y.chave_origem); c != 0) return c < 0;
      break;
    case ESTADO:
      if (x.item.estado != y.item.estado) return x.item.estado < y.item.estado;
      break;
    case ATUALIZACAO:
      // A new version first, then the rest by what they say.
      if (x.item.nova_versao != y.item.nova_versao) return x.item.nova_versao;
      if (x.item.atualizacao != y.item.atualizacao) return x.item.atualizacao < y.item.atualizacao;
      break;
    default:
      break;
  }
  return por_nome();
}

bool ModeloBiblioteca::menor(int a, int b, int coluna) const {
  return antes(linhas_[static_cast<std::size_t>(a)], linhas_[static_cast<std::size_t>(b)], coluna);
}

void ModeloBiblioteca::ordenar_linhas(std::vector<Linha>& linhas, int coluna, Qt::SortOrder ordem) {
  std::stable_sort(linhas.begin(), linhas.end(), [&](const Linha& x, const Linha& y) {
    return ordem == Qt::AscendingOrder ? antes(x, y, coluna) : antes(y, x, coluna);
  });
}

void ModeloBiblioteca::ordenar(int coluna, Qt::SortOrder ordem) {
  if (coluna < 0 || coluna >= COLUNAS) return;
  const bool mesma = coluna == coluna_ && ordem == ordem_;
  coluna_ = coluna;
  ordem_ = ordem;
  if (mesma || linhas_.size() < 2) return;
  std::vector<int> todas(linhas_.size());
  for (std::size_t i = 0; i < todas.size(); ++i) todas[i] = static_cast<int>(i);
  reposicionar(std::move(todas));
}

void ModeloBiblioteca::reposicionar(std::vector<int> mudadas) {
  if (mudadas.empty()) return;
  const auto n = linhas_.size();
  auto vem_antes = [&](int a, int b) {
    const Linha& x = linhas_[static_cast<std::size_t>(a)];
    const Linha& y = linhas_[static_cast<std::size_t>(b)];
    return ordem_ == Qt::AscendingOrder ? antes(x, y, coluna_) : antes(y, x, coluna_);
  };
  // The others keep their order; the changed ones, sorted, are merged in.
  std::vector<char> mudou(n, 0);
  for (int i : mudadas) mudou[static_cast<std::size_t>(i)] = 1;
  std::vector<int> resto;
  resto.reserve(n - mudadas.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!mudou[i]) resto.push_back(static_cast<int>(i));
  }
  std::stable_sort(mudadas.begin(), mudadas.end(), vem_antes);
  std::vector<int> ordem;  // new row -> old row
  ordem.reserve(n);
  std::merge(resto.begin(), resto.end(), mudadas.begin(), mudadas.end(), std::back_inserter(ordem),
             vem_antes);
  bool igual = true;
  for (std::size_t i = 0; i < n && igual; ++i) igual = ordem[i] == static_cast<int>(i);
  if (igual) return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<int> nova_de(n);  // old row -> new row
  for (std::size_t i = 0; i < n; ++i)
    nova_de[static_cast<std::size_t>(ordem[i])] = static_cast<int>(i);
  // In place, cycle by cycle: a new vector of tens of thousands of rows
  // would cost more in fresh memory than the moves themselves.
  std::vector<char> posto(n, 0);
  for (std::size_t inicio = 0; inicio < n; ++inicio) {
    if (posto[inicio] || ordem[inicio] == static_cast<int>(inicio)) continue;
    Linha guardada = std::move(linhas_[inicio]);
    std::size_t i = inicio;
    for (;;) {
      posto[i] = 1;
      const auto de = static_cast<std::size_t>(ordem[i]);
      if (de == inicio) {
        linhas_[i] = std::move(guardada);
        break;
      }
      linhas_[i] = std::move(linhas_[de]);
      i = de;
    }
  }
  for (std::size_t i = 0; i < n; ++i) linha_de_[linhas_[i].item.nome] = static_cast<int>(i);
  const auto persistentes = persistentIndexList();
  QModelIndexList para;
  para.reserve(persistentes.size());
  for (const auto& p : persistentes)
    para.push_back(index(nova_de[static_cast<std::size_t>(p.row())], p.column()));
  changePersistentIndexList(persistentes, para);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

FiltroBiblioteca::FiltroBiblioteca(ModeloBiblioteca* m, QObject* pai)
    : QSortFilterProxyModel(pai), modelo_(m) {
  setSourceModel(m);
  setDynamicSortFilter(true);
}

void FiltroBiblioteca::filtrar(const QString& texto) {
  busca_ = dobrar(texto.trimmed());
  invalidateFilter();
}

void FiltroBiblioteca::sort(int coluna, Qt::SortOrder ordem) { modelo_->ordenar(coluna, ordem); }

void FiltroBiblioteca::so_com_atualizacao(bool so) {
  so_atualizacao_ = so;
  invalidateFilter();
}

bool FiltroBiblioteca::filterAcceptsRow(int linha, const QModelIndex&) const {
  if (so_atualizacao_ && !modelo_->item(linha).nova_versao) return false;
  if (busca_.isEmpty()) return true;
  return modelo_->index(linha, ModeloBiblioteca::NOME)
      .data(ModeloBiblioteca::PAPEL_FILTRO)
      .toString()
      .contains(busca_);
}

}  // namespace lurvana::app
