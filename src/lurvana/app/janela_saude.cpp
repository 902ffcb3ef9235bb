// SPDX-License-Identifier: GPL-3.0-or-later
// "Saúde da pasta do jogo": the last exam's findings, each with its
// one-click fix, and the fixes made, each with Desfazer. The report is read
// by a worker of the thread pool; the fixes run in the queue, and the window
// reads the report again once the queue is idle.
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "lurvana/app/app.h"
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
  auto* miolo = new QVBoxLayout();
  miolo->setContentsMargins(10, 0, 10, 4);
  miolo->setSpacing(6);
  miolo->addWidget(quando);
  miolo->addWidget(achados, 3);
  miolo->addWidget(feitos, 1);
  lay->addLayout(miolo, 1);

  // Owned by the window (the buttons' jobs call it while it is open).
  auto* recarregar = new std::function<void()>();
  QObject::connect(w, &QObject::destroyed, [recarregar] { delete recarregar; });
  // A fix or an undo: queued, then the report is read again once the queue is idle.
  auto pedir = [this, w, recarregar](Job job, const std::string& descricao) {
    enfileirar(std::move(job), descricao);
    auto* espera = new QTimer(w);
    espera->setInterval(150);
    QObject::connect(espera, &QTimer::timeout, w, [this, espera, recarregar] {
      if (trabalhos().ocupado()) return;
      espera->deleteLater();
      (*recarregar)();
    });
    espera->start();
  };
  *recarregar = [w = QPointer<QWidget>(w), quando, achados, feitos, pedir] {
    QThreadPool::globalInstance()->start([w, quando, achados, feitos, pedir] {
      auto s = std::make_shared<saude::Saude>(saude::ler());
      QMetaObject::invokeMethod(
          qApp,
          [w, quando, achados, feitos, pedir, s] {
            if (!w) return;
            const int n = std::min(static_cast<int>(s->achados.size()), MAX_LINHAS);
            quando->setText(
                s->quando.empty()
                    ? QString::fromUtf8("A pasta do jogo ainda não foi examinada: use “Examinar a "
                                        "pasta do jogo” em “Instalados…”.")
                : s->achados.empty()
                    ? QString::fromStdString("Exame de " + store::data_br(s->quando) +
                                             ": nenhum problema encontrado.")
                    : QString::fromStdString(
                          "Exame de " + store::data_br(s->quando) + ": " +
                          std::to_string(s->achados.size()) + " ponto(s)" +
                          (static_cast<int>(s->achados.size()) > n
                               ? " (mostrando " + std::to_string(n) +
                                     "; corrija estes e examine de novo para ver o resto)"
                               : std::string()) +
                          "."));
            // Rebuilt whole: a row's button belongs to the finding of that
            // row, never to the one that stood there before.
            achados->setRowCount(0);
            achados->setRowCount(n);
            for (int i = 0; i < n; ++i) {
              const colecao::Achado a = s->achados[static_cast<std::size_t>(i)];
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
            const int m = std::min(static_cast<int>(s->feitos.size()), MAX_LINHAS);
            feitos->setRowCount(0);
            feitos->setRowCount(m);
            for (int i = 0; i < m; ++i) {
              // Newest first.
              const saude::Feito& f = s->feitos[s->feitos.size() - 1 - static_cast<std::size_t>(i)];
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
          },
          Qt::QueuedConnection);
    });
  };
  auto* linha = new QHBoxLayout();
  linha->setContentsMargins(10, 4, 10, 8);
  auto* examinar = botao_plano(
      w, QString::fromUtf8("Examinar de novo"),
      [pedir] { pedir(Job{TrabalhoExaminar{}}, "examinar a pasta do jogo"); }, false);
  examinar->setObjectName("examinar");
  linha->addStretch(1);
  linha->addWidget(examinar);
  lay->addLayout(linha);
  (*recarregar)();
  w->show();
  return w;
}

}  // namespace lurvana::app
