// SPDX-License-Identifier: GPL-3.0-or-later
// "Diagnóstico": the game's error reports (lastException*.txt), newest first,
// with the library items they blame, and the game's last update. Read by a
// worker of the thread pool; from here the player disables the item, opens
// its folder, copies a report or removes the old ones.
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QThreadPool>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

#include "lurvana/app/app.h"
#include "lurvana/app/biblioteca_qt.h"
#include "lurvana/config/pasta_jogo.h"
#include "lurvana/install/diagnostico.h"
#include "lurvana/limites.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/text/texto.h"

namespace lurvana::app {

namespace {

struct Leitura {
  std::vector<diagnostico::Relatorio> relatorios;
  std::optional<diagnostico::MudancaDeVersao> mudanca;
  bool sem_jogo = false;
};

QString itens_de(const diagnostico::Relatorio& r) {
  if (r.itens.empty())
    return QString::fromUtf8("nenhum mod identificado: pode ser do próprio jogo");
  QString s;
  for (const auto& i : r.itens) s += (s.isEmpty() ? "" : ", ") + QString::fromStdString(i);
  return s;
}

QString scripts_de(const diagnostico::Relatorio& r) {
  QString s;
  for (const auto& a : r.analise.scripts)
    s += (s.isEmpty() ? "" : ", ") + QString::fromStdString(text::para_log(text::nome_arquivo(a)));
  return s;
}

QTableWidget* tabela_de_relatorios(QWidget* w) {
  auto* tabela = new QTableWidget(0, 4, w);
  tabela->setObjectName("relatorios");
  tabela->setHorizontalHeaderLabels({QString::fromUtf8("Data"), QString::fromUtf8("Item"),
                                     QString::fromUtf8("Arquivo"), QString::fromUtf8("Erro")});
  tabela->setSelectionBehavior(QAbstractItemView::SelectRows);
  tabela->setSelectionMode(QAbstractItemView::SingleSelection);
  tabela->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tabela->verticalHeader()->hide();
  tabela->horizontalHeader()->setStretchLastSection(true);
  tabela->setColumnWidth(0, 110);
  tabela->setColumnWidth(1, 200);
  tabela->setColumnWidth(2, 160);
  tabela->setFont(fonte("Segoe UI", 9));
  return tabela;
}

// The reports read, shown in the table (newest first, the first one chosen).
void mostrar_leitura(QTableWidget* tabela, QLabel* versao, QLabel* aviso, const Leitura& dados) {
  versao->setText(
      dados.mudanca ? QString::fromStdString("Última atualização do jogo: " + dados.mudanca->antes +
                                             " → " + dados.mudanca->agora + ", em " +
                                             diagnostico::dia_mes(dados.mudanca->quando) + ".")
                    : QString());
  tabela->setRowCount(static_cast<int>(dados.relatorios.size()));
  for (int i = 0; i < tabela->rowCount(); ++i) {
    const auto& r = dados.relatorios[static_cast<std::size_t>(i)];
    const QString celulas[] = {
        QString::fromStdString(platform::hora_local(r.quando, "%d/%m/%Y %H:%M")), itens_de(r),
        scripts_de(r), QString::fromStdString(r.analise.erro)};
    for (int c = 0; c < 4; ++c) tabela->setItem(i, c, new QTableWidgetItem(celulas[c]));
  }
  if (tabela->rowCount() > 0) tabela->selectRow(0);
  aviso->setText(dados.sem_jogo ? QString::fromUtf8("Pasta do jogo não encontrada.")
                 : dados.relatorios.empty()
                     ? QString::fromUtf8("O jogo não tem relatórios de erro.")
                     : QString());
}

// The library changed (an item installed, removed, renamed by an exam):
// the reports point at the items as they are now, without reading them again.
void seguir_biblioteca(BibliotecaQt* biblioteca, QWidget* w, QTableWidget* tabela,
                       const std::shared_ptr<Leitura>& dados) {
  QObject::connect(
      biblioteca, &BibliotecaQt::mudou, w,
      [w = QPointer<QWidget>(w), tabela, dados](const std::shared_ptr<const MudancaBiblioteca>& m) {
        const auto& e = m->evento;
        if (e.itens.empty() && e.sairam.empty() && !e.tudo) return;
        auto copia = std::make_shared<std::vector<diagnostico::Relatorio>>(dados->relatorios);
        pool_de_leitura().start([w, tabela, dados, copia] {
          diagnostico::apontar(*copia);
          QMetaObject::invokeMethod(
              qApp,
              [w, tabela, dados, copia] {
                if (!w || copia->size() != dados->relatorios.size()) return;
                for (std::size_t i = 0; i < copia->size(); ++i) {
                  dados->relatorios[i].itens = (*copia)[i].itens;
                  if (auto* item = tabela->item(static_cast<int>(i), 1))
                    item->setText(itens_de(dados->relatorios[i]));
                }
              },
              Qt::QueuedConnection);
        });
      });
}

}  // namespace

QWidget* App::janela_diagnostico() {
  auto* w = janela_secundaria(this, QString::fromUtf8("Diagnóstico"));
  w->setObjectName("diagnostico");
  w->resize(820, 420);
  auto* lay = new QVBoxLayout(w);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  explicacao(w, lay,
             QString::fromUtf8("Quando um mod de script falha, o jogo grava um relatório de erro "
                               "(lastException) na pasta do jogo. Aqui estão os mais novos, com o "
                               "item que cada um aponta."));
  auto* versao = new QLabel(w);
  versao->setObjectName("versao");
  versao->setWordWrap(true);
  versao->setFont(fonte("Segoe UI", 9));
  auto* tabela = tabela_de_relatorios(w);
  auto* aviso = new QLabel(QString::fromUtf8("Lendo os relatórios do jogo…"), w);
  aviso->setObjectName("aviso");
  aviso->setWordWrap(true);
  aviso->setFont(fonte("Segoe UI", 9));
  auto* miolo = new QVBoxLayout();
  miolo->setContentsMargins(10, 0, 10, 4);
  miolo->setSpacing(6);
  miolo->addWidget(versao);
  miolo->addWidget(tabela, 1);
  miolo->addWidget(aviso);
  lay->addLayout(miolo, 1);

  auto dados = std::make_shared<Leitura>();
  // Read off the UI thread; shown if the window is still open.
  auto carregar = [w = QPointer<QWidget>(w), tabela, versao, aviso, dados] {
    pool_de_leitura().start([w, tabela, versao, aviso, dados] {
      auto lido = std::make_shared<Leitura>();
      if (auto jogo = config::ts4_dir()) {
        lido->relatorios = diagnostico::relatorios(*jogo, limites::RELATORIOS_MOSTRADOS);
        lido->mudanca = diagnostico::ultima_mudanca();
      } else {
        lido->sem_jogo = true;
      }
      QMetaObject::invokeMethod(
          qApp,
          [w, tabela, versao, aviso, dados, lido] {
            if (!w) return;
            *dados = std::move(*lido);
            mostrar_leitura(tabela, versao, aviso, *dados);
          },
          Qt::QueuedConnection);
    });
  };

  seguir_biblioteca(biblioteca_, w, tabela, dados);

  auto escolhido = [tabela, dados]() -> const diagnostico::Relatorio* {
    const int r = tabela->currentRow();
    if (r < 0 || r >= static_cast<int>(dados->relatorios.size())) return nullptr;
    return &dados->relatorios[static_cast<std::size_t>(r)];
  };
  auto botao = [w](const char* nome, const char* texto, std::function<void()> f) {
    auto* b = botao_plano(w, QString::fromUtf8(texto), std::move(f), false);
    b->setObjectName(nome);
    return b;
  };
  auto desativar = [this, escolhido] {
    const auto* r = escolhido();
    if (!r || r->itens.empty()) return;
    enfileirar(Job{TrabalhoDesativar{r->itens, false}},
               "desativar " + std::to_string(r->itens.size()) + " item(ns)");
  };
  auto abrir_pasta = [this, escolhido] {
    const auto* r = escolhido();
    if (!r) return;
    // The folder of the script it names; without one, the folder of the report.
    std::filesystem::path pasta = r->arquivo.parent_path();
    if (auto mods = config::mods_dir(); mods && !r->analise.scripts.empty())
      pasta = (*mods / text::to_path(r->analise.scripts.front())).parent_path();
    dialogos_.abrir_url(
        QUrl::fromLocalFile(QString::fromStdString(text::path_to_utf8(pasta))).toString());
  };
  auto copiar = [escolhido] {
    if (const auto* r = escolhido())
      QApplication::clipboard()->setText(QString::fromStdString(r->analise.texto));
  };
  auto apagar = [this, w, carregar, dados] {
    if (dados->relatorios.size() < 2) return;
    if (!dialogos_.pergunta(w, QString::fromUtf8(TITULO),
                            QString::fromUtf8("Apagar os relatórios de erro antigos do jogo, "
                                              "deixando só o mais novo?")))
      return;
    pool_de_leitura().start([carregar] {
      if (auto jogo = config::ts4_dir()) diagnostico::apagar_relatorios_antigos(*jogo);
      QMetaObject::invokeMethod(qApp, carregar, Qt::QueuedConnection);
    });
  };
  auto* linha = new QHBoxLayout();
  linha->setContentsMargins(10, 4, 10, 8);
  linha->addWidget(botao("desativar", "Desativar", desativar));
  linha->addWidget(botao("abrir_pasta", "Abrir pasta", abrir_pasta));
  linha->addWidget(botao("copiar", "Copiar relatório", copiar));
  linha->addStretch(1);
  linha->addWidget(botao("apagar_antigos", "Apagar relatórios antigos", apagar));
  lay->addLayout(linha);
  carregar();
  w->show();
  return w;
}

}  // namespace lurvana::app
