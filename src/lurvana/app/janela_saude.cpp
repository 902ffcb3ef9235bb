// SPDX-License-Identifier: GPL-3.0-or-later
// "Saúde da pasta do jogo": the last exam's findings, each with its
// one-click fix, and the fixes made, each with Desfazer. The report (kept in
// memory by the core) is copied by a worker of the thread pool; the fixes
// run in the queue, and the window shows the report again when the core
// announces that it changed.
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QThreadPool>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "lurvana/app/app.h"
#include "lurvana/app/biblioteca_qt.h"
#include "lurvana/app/imagens.h"
#include "lurvana/config/pasta_jogo.h"
#include "lurvana/install/caminhos_jogo.h"
#include "lurvana/install/saude.h"
#include "lurvana/store/registro.h"

namespace lurvana::app {

namespace {

// More rows than this would only slow the window: the rest wait for the next exam.
constexpr int MAX_LINHAS = 300;

QTableWidget* tabela_saude(QWidget* w, const char* nome, const QStringList& colunas) {
  auto* t = new QTableWidget(0, static_cast<int>(colunas.size()), w);
  t->setObjectName(nome);
  t->setHorizontalHeaderLabels(colunas);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->verticalHeader()->hide();
  t->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  t->setFont(fonte("Segoe UI", 9));
  return t;
}

QString arquivos_de(const colecao::Achado& a) {
  QString s;
  for (const auto& f : a.arquivos) s += (s.isEmpty() ? "" : "\n") + QString::fromStdString(f);
  return s;
}

// The order the report is shown in: what has a fix first (by kind, in the
// exam's order within a kind), then what is only information; conflicts,
// information too, are folded into one line of their own.
int ordem_do_tipo(colecao::Problema p) {
  using P = colecao::Problema;
  switch (p) {
    case P::defeituoso:
      return 0;
    case P::fundo_demais:
    case P::tray_em_mods:
    case P::pacote_em_tray:
      return 1;
    case P::duplicado:
      return 2;
    case P::compactado:
      return 3;
    case P::resource_cfg:
      return 4;
    case P::conflito:
      return 5;
  }
  return 6;
}

// The buttons that fix every finding of a kind, with one exam after.
struct PorTipo {
  const char* nome;   // the button's object name
  const char* texto;  // its text, the count follows
  std::vector<colecao::Problema> tipos;
};
const std::vector<PorTipo>& botoes_por_tipo() {
  using P = colecao::Problema;
  static const std::vector<PorTipo> b = {
      {"manter_uma_de_cada", "Manter uma de cada", {P::duplicado}},
      {"mover_todos",
       "Mover todos para o lugar certo",
       {P::fundo_demais, P::tray_em_mods, P::pacote_em_tray}},
      {"desativar_com_defeito", "Desativar todos com defeito", {P::defeituoso}},
  };
  return b;
}

}  // namespace

namespace {

using Pedir = std::function<void(Job, const std::string&)>;

// The line at the top: when the exam was, how many points, how many shown.
QString texto_quando(const saude::Saude& s, std::size_t corrigiveis, int mostrados) {
  if (s.quando.empty())
    return QString::fromUtf8(
        "A pasta do jogo ainda não foi examinada: use “Examinar a pasta "
        "do jogo” em “Instalados…”.");
  if (s.achados.empty())
    return QString::fromStdString("Exame de " + store::data_br(s.quando) +
                                  ": nenhum problema encontrado.");
  return QString::fromStdString(
      "Exame de " + store::data_br(s.quando) + ": " + std::to_string(s.achados.size()) +
      " ponto(s)" +
      (static_cast<int>(corrigiveis) > mostrados
           ? " (mostrando " + std::to_string(mostrados) +
                 " dos que têm correção primeiro; corrija estes e examine de novo para ver o "
                 "resto)"
           : std::string()) +
      ".");
}

// The buttons for a whole kind, rebuilt with the list.
void mostrar_por_tipo(QWidget* por_tipo, QHBoxLayout* linha, const saude::Saude& s,
                      const Pedir& pedir) {
  while (auto* item = linha->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  bool algum = false;
  for (const auto& t : botoes_por_tipo()) {
    std::vector<colecao::Achado> deste;
    for (const auto& a : s.achados) {
      if (!a.acao.empty() && std::find(t.tipos.begin(), t.tipos.end(), a.problema) != t.tipos.end())
        deste.push_back(a);
    }
    if (deste.size() < 2) continue;
    const std::string texto = std::string(t.texto) + " (" + std::to_string(deste.size()) + ")";
    auto* b = botao_plano(
        por_tipo, QString::fromStdString(texto),
        [pedir, deste, acao = std::string(t.texto)] {
          pedir(Job{TrabalhoSaude{{}, 0, deste, acao}}, acao);
        },
        false);
    b->setObjectName(t.nome);
    linha->addWidget(b);
    algum = true;
  }
  linha->addStretch(1);
  por_tipo->setVisible(algum);
}

// The findings, fixable first, each with its button; the conflicts, only
// information, folded into one last line that opens their list. Rebuilt
// whole: a row's button belongs to the finding of that row, never to the
// one that stood there before.
void mostrar_achados(QTableWidget* achados, const std::vector<const colecao::Achado*>& ordem, int n,
                     const std::vector<colecao::Achado>& conflitos, const Pedir& pedir,
                     const std::function<void()>& ver_conflitos) {
  const int linhas_conflito = conflitos.empty() ? 0 : 1;
  achados->setRowCount(0);
  achados->setRowCount(n + linhas_conflito);
  for (int i = 0; i < n; ++i) {
    const colecao::Achado a = *ordem[static_cast<std::size_t>(i)];
    auto* item = new QTableWidgetItem(QString::fromStdString(a.texto));
    item->setToolTip(arquivos_de(a));
    achados->setItem(i, 0, item);
    if (a.acao.empty()) {
      achados->setItem(i, 1, new QTableWidgetItem(QString::fromUtf8("(só informação)")));
      continue;
    }
    auto* b = botao_plano(
        achados, QString::fromStdString(a.acao),
        [pedir, a] {
          pedir(Job{TrabalhoSaude{a, 0}}, a.acao);
        },
        false);
    b->setObjectName("corrigir");
    achados->setCellWidget(i, 1, b);
  }
  if (!linhas_conflito) return;
  auto* item = new QTableWidgetItem(QString::fromStdString(
      std::to_string(conflitos.size()) +
      " conflito(s) entre itens: pacotes que substituem os mesmos recursos (o jogo usa só um de "
      "cada; só informação)"));
  item->setData(Qt::UserRole, QStringLiteral("conflitos"));
  achados->setItem(n, 0, item);
  auto* b = botao_plano(achados, QString::fromUtf8("Ver a lista"), ver_conflitos, false);
  b->setObjectName("ver_conflitos");
  achados->setCellWidget(n, 1, b);
}

// The fixes made, newest first, each with Desfazer while it can be undone.
void mostrar_feitos(QTableWidget* feitos, const saude::Saude& s, const Pedir& pedir) {
  const int m = std::min(static_cast<int>(s.feitos.size()), MAX_LINHAS);
  feitos->setRowCount(0);
  feitos->setRowCount(m);
  for (int i = 0; i < m; ++i) {
    const saude::Feito& f = s.feitos[s.feitos.size() - 1 - static_cast<std::size_t>(i)];
    const std::string texto = store::data_br(f.data) + " · " + f.acao + ": " + f.texto +
                              (f.desfeito ? " (desfeita)" : "");
    feitos->setItem(i, 0, new QTableWidgetItem(QString::fromStdString(texto)));
    if (f.desfeito || f.movimentos.empty()) {
      feitos->setCellWidget(i, 1, nullptr);
      continue;
    }
    auto* b = botao_plano(
        feitos, QString::fromUtf8("Desfazer"),
        [pedir, id = f.id] {
          pedir(Job{TrabalhoSaude{{}, id}}, "desfazer correção");
        },
        false);
    b->setObjectName("desfazer");
    feitos->setCellWidget(i, 1, b);
  }
}

// The pictures of the rows that ask the player to choose between files:
// duplicates and conflicts show their two files' pictures side by side.
constexpr int LADO_FOTO = 32;
void mostrar_fotos(QTableWidget* t, const std::vector<const colecao::Achado*>& linhas,
                   const std::optional<std::filesystem::path>& jogo) {
  std::vector<FotosDaLinha> fotos;
  for (std::size_t i = 0; jogo && i < linhas.size(); ++i) {
    const auto& a = *linhas[i];
    if (a.problema != colecao::Problema::duplicado && a.problema != colecao::Problema::conflito)
      continue;
    FotosDaLinha f{static_cast<int>(i), {}};
    for (std::size_t k = 0; k < a.arquivos.size() && k < 2; ++k)
      f.arquivos.push_back(text::path_to_utf8(colecao::no_jogo(*jogo, a.arquivos[k])));
    fotos.push_back(std::move(f));
  }
  fotos_nas_linhas(t, std::move(fotos), LADO_FOTO);
}

}  // namespace

QWidget* App::janela_saude() {
  auto* w = janela_secundaria(this, QString::fromUtf8("Saúde da pasta do jogo"));
  w->setObjectName("saude");
  w->resize(880, 520);
  auto* lay = new QVBoxLayout(w);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  explicacao(w, lay,
             QString::fromUtf8("O que o último exame achou em Mods e Tray. Cada ponto se corrige "
                               "com um clique; o que sai vai para a lixeira ou para a pasta dos "
                               "desativados, e toda correção pode ser desfeita aqui embaixo."));
  auto* quando = new QLabel(w);
  quando->setObjectName("quando");
  quando->setWordWrap(true);
  quando->setFont(fonte("Segoe UI", 9));
  auto* achados = tabela_saude(w, "achados", {QString::fromUtf8("O que foi achado"), QString()});
  achados->setColumnWidth(1, 230);
  auto* feitos = tabela_saude(w, "feitos", {QString::fromUtf8("Correções feitas"), QString()});
  feitos->setColumnWidth(1, 120);
  // One button per kind of finding with a fix, shown when there is more
  // than one of that kind.
  auto* por_tipo = new QWidget(w);
  por_tipo->setObjectName("por_tipo");
  auto* linha_tipos = new QHBoxLayout(por_tipo);
  linha_tipos->setContentsMargins(0, 0, 0, 0);
  auto* miolo = new QVBoxLayout();
  miolo->setContentsMargins(10, 0, 10, 4);
  miolo->setSpacing(6);
  miolo->addWidget(quando);
  miolo->addWidget(por_tipo);
  miolo->addWidget(achados, 3);
  miolo->addWidget(feitos, 1);
  lay->addLayout(miolo, 1);

  // A fix or an undo is queued; the report is shown again when the core
  // announces that it changed.
  const Pedir pedir = [this](Job job, const std::string& descricao) {
    enfileirar(std::move(job), descricao);
  };
  auto mostrar = [this, w = QPointer<QWidget>(w), quando, achados, feitos, por_tipo, linha_tipos,
                  pedir](const std::shared_ptr<const saude::Saude>& s,
                         const std::optional<std::filesystem::path>& jogo) {
    if (!w) return;
    // Fixable first; the conflicts folded into one line.
    std::vector<const colecao::Achado*> ordem;
    std::vector<colecao::Achado> conflitos;
    for (const auto& a : s->achados) {
      if (a.problema == colecao::Problema::conflito) {
        conflitos.push_back(a);
      } else {
        ordem.push_back(&a);
      }
    }
    std::stable_sort(ordem.begin(), ordem.end(), [](const auto* x, const auto* y) {
      return ordem_do_tipo(x->problema) < ordem_do_tipo(y->problema);
    });
    const int n = std::min(static_cast<int>(ordem.size()), MAX_LINHAS);
    quando->setText(texto_quando(*s, ordem.size(), n));
    mostrar_por_tipo(por_tipo, linha_tipos, *s, pedir);
    mostrar_achados(achados, ordem, n, conflitos, pedir,
                    [this, conflitos, jogo] { janela_conflitos(conflitos, jogo); });
    mostrar_fotos(achados, {ordem.begin(), ordem.begin() + n}, jogo);
    mostrar_feitos(feitos, *s, pedir);
  };
  // The report in memory is copied off the UI thread (it may hold thousands of points).
  auto recarregar = [w = QPointer<QWidget>(w), mostrar] {
    pool_de_leitura().start([w, mostrar] {
      auto s = std::make_shared<const saude::Saude>(saude::ler());
      auto jogo = config::ts4_dir();
      QMetaObject::invokeMethod(
          qApp, [mostrar, s, jogo] { mostrar(s, jogo); }, Qt::QueuedConnection);
    });
  };
  QObject::connect(biblioteca_, &BibliotecaQt::mudou, w,
                   [recarregar](const std::shared_ptr<const MudancaBiblioteca>& m) {
                     if (m->evento.saude) recarregar();
                   });
  auto* linha = new QHBoxLayout();
  linha->setContentsMargins(10, 4, 10, 8);
  auto* examinar = botao_plano(
      w, QString::fromUtf8("Examinar de novo"),
      [pedir] { pedir(Job{TrabalhoExaminar{}}, "examinar a pasta do jogo"); }, false);
  examinar->setObjectName("examinar");
  linha->addStretch(1);
  linha->addWidget(examinar);
  lay->addLayout(linha);
  recarregar();
  w->show();
  return w;
}

QWidget* App::janela_conflitos(const std::vector<colecao::Achado>& conflitos,
                               const std::optional<std::filesystem::path>& jogo) {
  auto* w = janela_secundaria(this, QString::fromUtf8("Conflitos entre itens"));
  w->setObjectName("conflitos");
  w->resize(820, 460);
  auto* lay = new QVBoxLayout(w);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  explicacao(w, lay,
             QString::fromUtf8("Itens cujos pacotes substituem os mesmos recursos: o jogo usa só "
                               "um de cada. Muitas vezes é de propósito (uma correção, uma "
                               "recolor); se algo parece errado no jogo, desative um dos dois em "
                               "“Instalados…”. Passe o mouse para ver os arquivos."));
  auto* t = tabela_saude(w, "lista_conflitos", {QString::fromUtf8("Conflito")});
  t->setRowCount(static_cast<int>(conflitos.size()));
  for (int i = 0; i < static_cast<int>(conflitos.size()); ++i) {
    const auto& a = conflitos[static_cast<std::size_t>(i)];
    auto* item = new QTableWidgetItem(QString::fromStdString(a.texto));
    item->setToolTip(arquivos_de(a));
    t->setItem(i, 0, item);
  }
  std::vector<const colecao::Achado*> linhas;
  for (const auto& a : conflitos) linhas.push_back(&a);
  mostrar_fotos(t, linhas, jogo);
  auto* miolo = new QVBoxLayout();
  miolo->setContentsMargins(10, 0, 10, 10);
  miolo->addWidget(t);
  lay->addLayout(miolo, 1);
  w->show();
  return w;
}

}  // namespace lurvana::app
