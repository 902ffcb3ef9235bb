// SPDX-License-Identifier: GPL-3.0-or-later
// "Instalados": the library as a table. Sizes, states and conflicts are read
// by a worker of the thread pool; the window opens at once and fills in.
// From here the player uninstalls, disables and enables items.
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <memory>

#include "lurvana/app/app.h"
#include "lurvana/app/biblioteca_qt.h"
#include "lurvana/app/imagens.h"
#include "lurvana/app/modelo_biblioteca.h"
#include "lurvana/config/preferencias.h"
#include "lurvana/store/registro.h"

namespace lurvana::app {

namespace {

QTableView* tabela(QWidget* w, FiltroBiblioteca* filtro) {
  auto* t = new QTableView(w);
  t->setObjectName("tabela");
  t->setModel(filtro);
  t->setSortingEnabled(true);
  t->sortByColumn(ModeloBiblioteca::NOME, Qt::AscendingOrder);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setSelectionMode(QAbstractItemView::ExtendedSelection);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setWordWrap(false);
  t->setAlternatingRowColors(true);
  t->verticalHeader()->hide();
  // Each row as tall as its picture.
  t->verticalHeader()->setDefaultSectionSize(ModeloBiblioteca::LADO_FOTO + 4);
  t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  t->setIconSize(QSize(ModeloBiblioteca::LADO_FOTO, ModeloBiblioteca::LADO_FOTO));
  t->horizontalHeader()->setStretchLastSection(false);
  t->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  t->horizontalHeader()->setSectionResizeMode(ModeloBiblioteca::FOTO, QHeaderView::Fixed);
  t->horizontalHeader()->setSectionResizeMode(ModeloBiblioteca::NOME, QHeaderView::Stretch);
  // The name takes what the others leave: at the window's first size, room
  // for a long name ("ts4_yf_hair_0345 Criador X (2)").
  const int larguras[] = {ModeloBiblioteca::LADO_FOTO + 8, 0, 85, 60, 75, 90, 120, 110, 170};
  for (int c = 0; c < ModeloBiblioteca::COLUNAS; ++c) {
    if (c != ModeloBiblioteca::NOME) t->setColumnWidth(c, larguras[c]);
  }
  t->setFont(fonte("Segoe UI", 9));
  t->setStyleSheet(QString("QTableView{background:white;color:%1;border:1px solid %2;}"
                           "QTableView::item:selected{background:%3;color:white;}")
                       .arg(hex("texto"), hex("borda"), hex("azul")));
  return t;
}

// The grid: each item's picture with its name below.
class DelegadoGrade : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  static constexpr int LARGURA = ModeloBiblioteca::LADO_GRANDE + 24;
  static constexpr int ALTURA = ModeloBiblioteca::LADO_GRANDE + 40;
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {LARGURA, ALTURA};
  }
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    p->save();
    if (o.state & QStyle::State_Selected) p->fillRect(o.rect.adjusted(2, 2, -2, -2), cor("azul"));
    const QRect area(o.rect.x() + (o.rect.width() - ModeloBiblioteca::LADO_GRANDE) / 2,
                     o.rect.y() + 6, ModeloBiblioteca::LADO_GRANDE, ModeloBiblioteca::LADO_GRANDE);
    const QVariant v = i.data(ModeloBiblioteca::PAPEL_IMAGEM_GRANDE);
    if (v.canConvert<QPixmap>()) {
      const QPixmap pm = v.value<QPixmap>();
      const QPoint canto(area.x() + (area.width() - pm.width()) / 2,
                         area.y() + (area.height() - pm.height()) / 2);
      p->drawPixmap(canto, pm);
    } else {
      p->fillRect(area.adjusted(16, 16, -16, -16), cor("borda"));
    }
    const QRect texto(o.rect.x() + 4, area.bottom() + 4, o.rect.width() - 8, 28);
    p->setPen((o.state & QStyle::State_Selected) ? QColor(Qt::white) : cor("texto"));
    p->setFont(o.font);
    p->drawText(texto, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                o.fontMetrics.elidedText(i.data().toString(), Qt::ElideRight, texto.width() * 2));
    p->restore();
  }
};

QListView* grade(QWidget* w, FiltroBiblioteca* filtro, QItemSelectionModel* selecao) {
  auto* g = new QListView(w);
  g->setObjectName("grade");
  g->setModel(filtro);
  g->setModelColumn(ModeloBiblioteca::NOME);
  // The same selection as the table's: the buttons act on what either shows chosen.
  g->setSelectionModel(selecao);
  g->setSelectionMode(QAbstractItemView::ExtendedSelection);
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setViewMode(QListView::IconMode);
  g->setMovement(QListView::Static);
  g->setResizeMode(QListView::Adjust);
  g->setUniformItemSizes(true);
  g->setLayoutMode(QListView::Batched);
  g->setBatchSize(500);
  g->setItemDelegate(new DelegadoGrade(g));
  g->setFont(fonte("Segoe UI", 9));
  g->setStyleSheet(QString("QListView{background:white;color:%1;border:1px solid %2;}")
                       .arg(hex("texto"), hex("borda")));
  return g;
}

// The selected rows that the filter shows, as rows of the model.
std::vector<int> selecionadas(QTableView* t, FiltroBiblioteca* filtro) {
  std::vector<int> r;
  for (const auto& i : t->selectionModel()->selectedRows())
    r.push_back(filtro->mapToSource(i).row());
  std::sort(r.begin(), r.end());
  return r;
}

const char* const BIBLIOTECA_VAZIA =
    "A biblioteca está vazia: o que o programa instalar e o que “Examinar a pasta do jogo” achar "
    "em Mods e Tray aparece aqui.";

// The rows as the library model keeps them, prepared off the UI thread; they
// reach the table (if the window is still open) on the UI thread.
void carregar(biblioteca::Modelo& biblioteca, QPointer<ModeloBiblioteca> modelo,
              std::function<void()> lidas) {
  if (!modelo) return;
  const int coluna = modelo->coluna_de_ordem();
  const Qt::SortOrder ordem = modelo->ordem();
  pool_de_leitura().start([&biblioteca, modelo, lidas, coluna, ordem] {
    auto foto = biblioteca.itens();
    auto linhas = std::make_shared<std::vector<ModeloBiblioteca::Linha>>(
        ModeloBiblioteca::preparar(std::move(foto.itens)));
    // In the order the window shows: the UI thread only puts them in. Room
    // for the rows later changes add, taken here: growing a vector of tens
    // of thousands of rows on the UI thread would hold it.
    ModeloBiblioteca::ordenar_linhas(*linhas, coluna, ordem);
    linhas->reserve(linhas->size() + linhas->size() / 4 + 1024);
    QMetaObject::invokeMethod(
        qApp,
        [modelo, linhas, versao = foto.versao, lidas] {
          if (!modelo) return;
          modelo->definir(std::move(*linhas), versao);
          lidas();
        },
        Qt::QueuedConnection);
  });
}

// The conflicts between the items (computed off the UI thread when the
// library changed since they were last asked for).
void carregar_conflitos(biblioteca::Modelo& biblioteca, QPointer<ModeloBiblioteca> modelo,
                        std::function<void(std::size_t ignorados)> lidos) {
  if (!modelo) return;
  pool_de_leitura().start([&biblioteca, modelo, lidos] {
    auto c = biblioteca.conflitos();
    QMetaObject::invokeMethod(
        qApp,
        [modelo, c, lidos] {
          if (!modelo) return;
          modelo->definir_conflitos(c);
          lidos(c->ignorados.size());
        },
        Qt::QueuedConnection);
  });
}

// The selected item's card: its picture, its name, folder and origin; its conflicts below.
struct CartaoDoItem {
  QWidget* cartao;
  QLabel* foto;
  QLabel* ficha;
  QLabel* detalhe;
  QLabel* foto_conflito;  // the item it conflicts with the most, beside it
};

// A picture of the card, LADO_GRANDE pixels a side.
QLabel* foto_do_cartao(QWidget* w, const char* nome) {
  auto* foto = new QLabel(w);
  foto->setObjectName(nome);
  foto->setFixedSize(ModeloBiblioteca::LADO_GRANDE, ModeloBiblioteca::LADO_GRANDE);
  foto->setAlignment(Qt::AlignCenter);
  return foto;
}

CartaoDoItem cartao_do_item(QWidget* w) {
  auto* foto = foto_do_cartao(w, "foto");
  auto* ficha = new QLabel(w);
  ficha->setObjectName("ficha");
  ficha->setWordWrap(true);
  ficha->setTextFormat(Qt::PlainText);
  ficha->setFont(fonte("Segoe UI", 9));
  auto* detalhe = new QLabel(w);
  detalhe->setObjectName("detalhe");
  detalhe->setWordWrap(true);
  detalhe->setFont(fonte("Segoe UI", 9));
  auto* foto_conflito = foto_do_cartao(w, "foto_conflito");
  auto* cartao = new QWidget(w);
  cartao->setObjectName("cartao_item");
  auto* lcartao = new QHBoxLayout(cartao);
  lcartao->setContentsMargins(0, 0, 0, 0);
  auto* textos = new QVBoxLayout();
  textos->addWidget(ficha);
  textos->addWidget(detalhe);
  textos->addStretch(1);
  lcartao->addWidget(foto);
  lcartao->addLayout(textos, 1);
  lcartao->addWidget(foto_conflito);
  cartao->hide();
  return {cartao, foto, ficha, detalhe, foto_conflito};
}

// The table or the grid of pictures, as the player chooses; the button switches.
QPushButton* alternar_vistas(QWidget* w, QStackedWidget* vistas, QWidget* t, QWidget* g) {
  vistas->addWidget(t);
  vistas->addWidget(g);
  auto* ver = botao_plano(w, QString::fromUtf8("Ver em grade"), {}, false);
  ver->setObjectName("ver_grade");
  QObject::connect(ver, &QPushButton::clicked, w, [vistas, ver] {
    const bool em_grade = vistas->currentIndex() == 0;
    vistas->setCurrentIndex(em_grade ? 1 : 0);
    ver->setText(QString::fromUtf8(em_grade ? "Ver em lista" : "Ver em grade"));
  });
  return ver;
}

// The selected row's card and conflicts, drawn again when a picture arrives;
// returns what shows it, for the window's other changes.
std::function<void()> ligar_cartao(QWidget* w, QTableView* t, QListView* g,
                                   FiltroBiblioteca* filtro, const CartaoDoItem& c) {
  auto mostrar_detalhe = [t, filtro, c] {
    auto* modelo = filtro->modelo();
    const auto linhas = selecionadas(t, filtro);
    c.cartao->setVisible(!linhas.empty());
    if (linhas.empty()) {
      c.detalhe->clear();
      return;
    }
    const int r = linhas.front();
    const auto& it = modelo->item(r);
    const QModelIndex i = modelo->index(r, ModeloBiblioteca::NOME);
    QString texto = i.data().toString();
    if (!it.pasta.empty())
      texto += QString::fromUtf8("\nPasta: ") + QString::fromStdString(it.pasta);
    const QString origem = modelo->index(r, ModeloBiblioteca::ORIGEM).data().toString();
    if (!origem.isEmpty()) texto += QString::fromUtf8("\nOrigem: ") + origem;
    c.ficha->setText(texto);
    const QVariant v = i.data(ModeloBiblioteca::PAPEL_IMAGEM_GRANDE);
    c.foto->setPixmap(v.canConvert<QPixmap>() ? v.value<QPixmap>() : QPixmap());
    c.detalhe->setText(modelo->conflitos(r));
    // The item it conflicts with the most, its picture beside this one's.
    const int outro = modelo->linha_do_conflito(r);
    const QVariant vo = outro < 0 ? QVariant()
                                  : modelo->index(outro, ModeloBiblioteca::NOME)
                                        .data(ModeloBiblioteca::PAPEL_IMAGEM_GRANDE);
    c.foto_conflito->setPixmap(vo.canConvert<QPixmap>() ? vo.value<QPixmap>() : QPixmap());
    c.foto_conflito->setToolTip(outro < 0 ? QString()
                                          : QString::fromStdString(modelo->item(outro).nome));
    c.foto_conflito->setVisible(outro >= 0);
  };
  QObject::connect(t->selectionModel(), &QItemSelectionModel::selectionChanged, c.detalhe,
                   mostrar_detalhe);
  // A picture that finished loading is drawn: the views' visible rows and
  // the card are drawn again (at most every 40 ms, however many arrive).
  auto* redesenho = new QTimer(w);
  redesenho->setSingleShot(true);
  redesenho->setInterval(40);
  QObject::connect(redesenho, &QTimer::timeout, w, [t, g, mostrar_detalhe, c] {
    t->viewport()->update();
    g->viewport()->update();
    if (c.cartao->isVisible()) mostrar_detalhe();
  });
  QObject::connect(&Imagens::do_programa(), &Imagens::pronta, w, [redesenho] {
    if (!redesenho->isActive()) redesenho->start();
  });
  return mostrar_detalhe;
}

}  // namespace

// The buttons under the table: uninstall, disable and enable (selected or
// all), open the folder.
void App::acoes_instalados(QWidget* w, QVBoxLayout* lay, QTableView* t, FiltroBiblioteca* filtro,
                           ModeloBiblioteca* modelo) {
  auto nomes_selecionados = [this, w, t, filtro, modelo](std::size_t* arquivos) {
    std::vector<std::string> nomes;
    for (int r : selecionadas(t, filtro)) {
      nomes.push_back(modelo->item(r).nome);
      if (arquivos) *arquivos += modelo->item(r).arquivos;
    }
    if (nomes.empty())
      dialogos_.info(w, QString::fromUtf8(TITULO),
                     QString::fromUtf8("Escolha pelo menos um item da lista."));
    return nomes;
  };
  auto desinstalar = [this, w, nomes_selecionados] {
    std::size_t total = 0;
    auto nomes = nomes_selecionados(&total);
    if (nomes.empty()) return;
    std::string lista;
    for (const auto& n : nomes) lista += "\n• " + n;
    const std::string k = std::to_string(nomes.size());
    if (!dialogos_.pergunta(
            w, QString::fromUtf8(TITULO),
            QString::fromStdString("Remover " + k + " instalação(ões) (" + std::to_string(total) +
                                   " arquivo(s)) das pastas do jogo?\n" + lista)))
      return;
    enfileirar(Job{TrabalhoDesinstalar{std::move(nomes)}}, "desinstalar " + k + " item(ns)");
  };
  auto mudar = [this](std::vector<std::string> nomes, bool ativar, bool todos = false) {
    if (nomes.empty()) return;
    const std::string k = std::to_string(nomes.size());
    enfileirar(
        Job{TrabalhoDesativar{std::move(nomes), ativar, todos}},
        std::string(ativar ? "ativar " : "desativar ") + (todos ? "todos" : k + " item(ns)"));
  };
  auto todos = [modelo](bool ativar) {
    std::vector<std::string> nomes;
    for (int r = 0; r < modelo->rowCount(); ++r) {
      const bool desativado = modelo->item(r).estado == biblioteca::Estado::desativado;
      if (desativado == ativar) nomes.push_back(modelo->item(r).nome);
    }
    return nomes;
  };
  auto abrir_pasta = [this, t, filtro, modelo] {
    for (int r : selecionadas(t, filtro)) {
      if (modelo->item(r).pasta.empty()) continue;
      dialogos_.abrir_url(
          QUrl::fromLocalFile(QString::fromStdString(modelo->item(r).pasta)).toString());
      return;
    }
  };
  auto botao = [w](const char* nome, const char* texto, std::function<void()> f, bool forte) {
    auto* b = botao_plano(w, QString::fromUtf8(texto), std::move(f), forte);
    b->setObjectName(nome);
    return b;
  };
  auto* linha1 = new QHBoxLayout();
  linha1->setContentsMargins(10, 4, 10, 0);
  linha1->addWidget(botao("abrir_pasta", "Abrir pasta", abrir_pasta, false));
  linha1->addWidget(botao(
      "diagnostico", "Diagnóstico", [this] { janela_diagnostico(); }, false));
  linha1->addStretch(1);
  linha1->addWidget(botao(
      "desativar", "Desativar", [=] { mudar(nomes_selecionados(nullptr), false); }, false));
  linha1->addWidget(botao(
      "ativar", "Ativar", [=] { mudar(nomes_selecionados(nullptr), true); }, false));
  linha1->addSpacing(10);
  linha1->addWidget(botao("confirmar", "Desinstalar selecionados", desinstalar, true));
  auto* linha2 = new QHBoxLayout();
  linha2->setContentsMargins(10, 4, 10, 0);
  linha2->addWidget(botao(
      "procurar_problema", "Procurar CC com problema",
      [this, t, filtro, modelo] {
        std::vector<std::string> nomes;
        for (int r : selecionadas(t, filtro)) nomes.push_back(modelo->item(r).nome);
        janela_busca(nomes);
      },
      false));
  // The collection: what sits in the game folder, and its health.
  linha2->addWidget(botao(
      "examinar", "Examinar a pasta do jogo",
      [this] { enfileirar(Job{TrabalhoExaminar{}}, "examinar a pasta do jogo"); }, false));
  linha2->addWidget(botao(
      "saude", "Saúde da pasta do jogo", [this] { janela_saude(); }, false));
  linha2->addStretch(1);
  linha2->addWidget(botao(
      "desativar_todos", "Desativar todos", [=] { mudar(todos(false), false, true); }, false));
  linha2->addWidget(botao(
      "ativar_todos", "Ativar todos", [=] { mudar(todos(true), true, true); }, false));
  lay->addLayout(linha1);
  lay->addLayout(linha2);
  lay->addLayout(linha_de_atualizacoes(w, t, filtro, modelo));
  lay->addSpacing(8);
}

// The third row: newer versions — the check (a job of the queue,
// cancellable there) and Atualizar, for the selected items or for every item
// with one.
QHBoxLayout* App::linha_de_atualizacoes(QWidget* w, QTableView* t, FiltroBiblioteca* filtro,
                                        ModeloBiblioteca* modelo) {
  auto botao = [w](const char* nome, const char* texto, std::function<void()> f, bool forte) {
    auto* b = botao_plano(w, QString::fromUtf8(texto), std::move(f), forte);
    b->setObjectName(nome);
    return b;
  };
  auto procurar = [this] {
    enfileirar(Job{TrabalhoProcurarAtualizacoes{}}, "procurar atualizações");
  };
  // Queues the names, or says why there is nothing to fetch.
  auto atualizar = [this, w](std::vector<std::string> nomes, const char* sem_novidade) {
    if (nomes.empty()) {
      dialogos_.info(w, QString::fromUtf8(TITULO), QString::fromUtf8(sem_novidade));
      return;
    }
    const std::string k = std::to_string(nomes.size());
    enfileirar(Job{TrabalhoAtualizar{std::move(nomes)}}, "atualizar " + k + " item(ns)");
  };
  auto com_novidade = [modelo](const std::vector<int>& linhas) {
    std::vector<std::string> nomes;
    for (int r : linhas) {
      if (modelo->item(r).nova_versao) nomes.push_back(modelo->item(r).nome);
    }
    return nomes;
  };
  auto* linha3 = new QHBoxLayout();
  linha3->setContentsMargins(10, 4, 10, 0);
  linha3->addWidget(botao("procurar_atualizacoes", "Procurar atualizações", procurar, false));
  auto* ao_abrir =
      caixa_de_opcao(w, "Procurar atualizações ao abrir (uma vez por dia)", "ao_abrir");
  ao_abrir->setChecked(config::preferencia(PROCURAR_ATUALIZACOES_AO_ABRIR, false));
  QObject::connect(ao_abrir, &QCheckBox::toggled, w, [this](bool v) {
    try {
      config::definir_preferencia(PROCURAR_ATUALIZACOES_AO_ABRIR, v);
    } catch (const std::exception& e) {
      log("ERRO: não consegui guardar a opção: " + mensagem_de(e));
    }
  });
  linha3->addWidget(ao_abrir);
  linha3->addStretch(1);
  linha3->addWidget(botao(
      "atualizar", "Atualizar",
      [=, this] {
        const auto linhas = selecionadas(t, filtro);
        if (linhas.empty()) {
          dialogos_.info(w, QString::fromUtf8(TITULO),
                         QString::fromUtf8("Escolha pelo menos um item da lista."));
          return;
        }
        atualizar(com_novidade(linhas),
                  "Nenhum dos itens escolhidos tem uma nova versão. Use “Procurar atualizações” "
                  "antes.");
      },
      false));
  linha3->addWidget(botao(
      "atualizar_todos", "Atualizar todos",
      [=] {
        std::vector<int> todas(static_cast<std::size_t>(modelo->rowCount()));
        for (int r = 0; r < modelo->rowCount(); ++r) todas[static_cast<std::size_t>(r)] = r;
        atualizar(com_novidade(todas),
                  "Nenhum item tem uma nova versão conhecida. Use “Procurar atualizações” antes.");
      },
      true));
  return linha3;
}

void App::desinstalar() {
  // Always opens, an empty library too: the exam, the health report, the
  // diagnosis and the search live here.
  auto* w = janela_secundaria(this, QString::fromUtf8("Instalados"));
  w->setObjectName("instalados");
  w->resize(1120, 560);
  auto* lay = new QVBoxLayout(w);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  explicacao(w, lay,
             QString::fromUtf8("Tudo o que o programa instalou e o que já estava na pasta do "
                               "jogo. Desative um item para tirá-lo do "
                               "jogo sem apagar; Ative para trazê-lo de volta. Segure Ctrl para "
                               "escolher vários."));
  auto* modelo = new ModeloBiblioteca(w);
  auto* filtro = new FiltroBiblioteca(modelo, w);
  auto* busca = new QLineEdit(w);
  busca->setObjectName("filtro");
  busca->setPlaceholderText(QString::fromUtf8("Filtrar pelo nome ou pela origem…"));
  busca->setFont(fonte("Segoe UI", 9));
  QObject::connect(busca, &QLineEdit::textChanged, filtro, &FiltroBiblioteca::filtrar);
  auto* so_atualizacao = caixa_de_opcao(w, "Só com atualização", "so_com_atualizacao");
  QObject::connect(so_atualizacao, &QCheckBox::toggled, filtro,
                   &FiltroBiblioteca::so_com_atualizacao);
  auto* t = tabela(w, filtro);
  auto* g = grade(w, filtro, t->selectionModel());
  auto* vistas = new QStackedWidget(w);
  auto* ver = alternar_vistas(w, vistas, t, g);
  const CartaoDoItem c = cartao_do_item(w);
  auto* aviso = new QLabel(QString::fromUtf8("Lendo a biblioteca…"), w);
  aviso->setObjectName("aviso");
  aviso->setWordWrap(true);
  aviso->setFont(fonte("Segoe UI", 9));
  auto* miolo = new QVBoxLayout();
  miolo->setContentsMargins(10, 0, 10, 4);
  miolo->setSpacing(6);
  auto* linha_busca = new QHBoxLayout();
  linha_busca->addWidget(busca, 1);
  linha_busca->addWidget(so_atualizacao);
  linha_busca->addWidget(ver);
  miolo->addLayout(linha_busca);
  miolo->addWidget(vistas, 1);
  miolo->addWidget(c.cartao);
  miolo->addWidget(aviso);
  lay->addLayout(miolo, 1);

  const auto mostrar_detalhe = ligar_cartao(w, t, g, filtro, c);
  auto* detalhe = c.detalhe;

  // The table follows the library: every change a job makes reaches it as
  // an announcement (rows replaced, added, removed), never by reading the
  // registry again; the window stays open through Desativar, Ativar and
  // Desinstalar with its sort, filter and scroll position.
  auto& biblioteca = nucleo_.modelo();
  const QPointer<ModeloBiblioteca> pm(modelo);
  const QPointer<QLabel> pa(aviso), pd(detalhe);
  auto mostrar_aviso = [pm, pa] {
    if (pm && pa)
      pa->setText(pm->rowCount() == 0 ? QString::fromUtf8(BIBLIOTECA_VAZIA) : QString());
  };
  auto ler_conflitos = [&biblioteca, pm, pa, pd, mostrar_detalhe, mostrar_aviso] {
    carregar_conflitos(
        biblioteca, pm, [pa, pd, mostrar_detalhe, mostrar_aviso](std::size_t ignorados) {
          mostrar_aviso();
          if (pa && ignorados)
            pa->setText(QString::fromUtf8("%1 pacote(s) não puderam ser lidos (danificados ou "
                                          "de outro formato) e ficaram fora da verificação de "
                                          "conflitos.")
                            .arg(ignorados));
          if (pd) mostrar_detalhe();  // the details of the selected row
        });
  };
  auto ler_tudo = [&biblioteca, pm, mostrar_aviso, ler_conflitos] {
    carregar(biblioteca, pm, [mostrar_aviso, ler_conflitos] {
      mostrar_aviso();
      ler_conflitos();
    });
  };
  QObject::connect(biblioteca_, &BibliotecaQt::mudou, w,
                   [pm, pd, ler_tudo, ler_conflitos, mostrar_detalhe,
                    mostrar_aviso](const std::shared_ptr<const MudancaBiblioteca>& m) {
                     if (!pm) return;
                     if (!pm->aplicar(m->evento, m->linhas)) {
                       ler_tudo();
                       return;
                     }
                     if (!pm->cheio()) return;
                     mostrar_aviso();
                     if (m->evento.conflitos) {
                       ler_conflitos();
                     } else if (pd) {
                       mostrar_detalhe();
                     }
                   });
  acoes_instalados(w, lay, t, filtro, modelo);
  ler_tudo();
  w->show();
}

}  // namespace lurvana::app
