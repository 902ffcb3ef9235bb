// SPDX-License-Identifier: GPL-3.0-or-later
// "Procurar CC com problema": the player picks what to search, then a small
// window stays open through the halving search: "Abra o jogo e teste. O
// problema continua?". Each answer is one job of the queue, which moves the
// step's items and saves the step; the window asks the next question only
// when the core announces the step, its files already in place. An answer
// given while the game runs is not taken, and the window says so.
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "lurvana/app/app.h"
#include "lurvana/app/biblioteca_qt.h"
#include "lurvana/install/busca_cc.h"

namespace lurvana::app {

namespace {

std::string lista_curta(const std::vector<std::string>& nomes) {
  std::string s;
  for (std::size_t i = 0; i < nomes.size() && i < 5; ++i) s += (i ? ", " : "") + nomes[i];
  if (nomes.size() > 5) s += " e mais " + std::to_string(nomes.size() - 5);
  return s;
}

constexpr const char* MOVENDO =
    "Mudando os itens desta etapa… A pergunta aparece quando os arquivos estiverem no lugar.";

}  // namespace

QWidget* App::janela_busca(const std::vector<std::string>& selecionados) {
  if (busca::carregar()) return janela_passo_da_busca();
  auto* w = janela_secundaria(this, QString::fromUtf8("Procurar CC com problema"));
  w->setObjectName("busca_inicio");
  auto* lay = new QVBoxLayout(w);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  explicacao(w, lay,
             QString::fromUtf8("Depois de uma atualização do jogo, um item pode quebrar o jogo. "
                               "Eu desativo metade dos itens, você abre o jogo e diz se o "
                               "problema continua; a cada resposta sobra metade, até achar o "
                               "item. Nada é apagado."));
  auto* escopo = new QComboBox(w);
  escopo->setObjectName("escopo");
  escopo->addItem(QString::fromUtf8("Tudo o que está ativo"), "tudo");
  escopo->addItem(QString::fromUtf8("Só mods de script"), "scripts");
  escopo->addItem(QString::fromUtf8("Só CC (pacotes)"), "cc");
  if (!selecionados.empty())
    escopo->addItem(QString::fromUtf8("Os itens selecionados (%1)").arg(selecionados.size()),
                    "selecionados");
  auto* comecar = botao_plano(
      w, QString::fromUtf8("Começar"),
      [this, w, escopo, selecionados] {
        TrabalhoBusca j;
        j.acao = TrabalhoBusca::Acao::comecar;
        j.escopo = escopo->currentData().toString().toStdString();
        j.selecionados = selecionados;
        enfileirar(Job{std::move(j)}, "procurar CC com problema");
        w->close();
        janela_passo_da_busca(true);
      },
      true);
  comecar->setObjectName("comecar");
  auto* linha = new QHBoxLayout();
  linha->setContentsMargins(10, 4, 10, 10);
  linha->addWidget(escopo, 1);
  linha->addWidget(comecar);
  lay->addLayout(linha);
  w->show();
  return w;
}

QWidget* App::retomar_busca() {
  if (!busca::carregar()) return nullptr;
  // The step saved is made true again (a kill may have undone its moves)
  // before its question shows.
  TrabalhoBusca j;
  j.acao = TrabalhoBusca::Acao::retomar;
  enfileirar(Job{j}, "procurar CC com problema: continuar");
  return janela_passo_da_busca(true);
}

QWidget* App::janela_passo_da_busca(bool esperando) {
  if (auto* aberta = findChild<QWidget*>("busca")) {
    aberta->raise();
    return aberta;
  }
  auto* w = janela_secundaria(this, QString::fromUtf8("Procurar CC com problema"));
  w->setObjectName("busca");
  auto* lay = new QVBoxLayout(w);
  lay->setContentsMargins(14, 12, 14, 12);
  auto* pergunta = new QLabel(w);
  pergunta->setObjectName("pergunta");
  pergunta->setWordWrap(true);
  pergunta->setFont(fonte("Segoe UI", 11, true));
  auto* detalhe = new QLabel(w);
  detalhe->setObjectName("detalhe");
  detalhe->setWordWrap(true);
  detalhe->setFont(fonte("Segoe UI", 9));
  lay->addWidget(pergunta);
  lay->addWidget(detalhe);
  auto* continua = botao_plano(w, QString::fromUtf8("O problema continua"), {}, true);
  continua->setObjectName("continua");
  auto* sumiu = botao_plano(w, QString::fromUtf8("O problema sumiu"), {}, true);
  sumiu->setObjectName("sumiu");
  auto* cancelar = botao_plano(w, QString::fromUtf8("Cancelar e reativar tudo"), {}, false);
  cancelar->setObjectName("cancelar_busca");
  auto* fechar = botao_plano(
      w, QString::fromUtf8("Fechar"), [w] { w->close(); }, false);
  fechar->setObjectName("fechar");
  fechar->hide();
  auto* linha = new QHBoxLayout();
  linha->addWidget(continua);
  linha->addWidget(sumiu);
  linha->addStretch(1);
  linha->addWidget(cancelar);
  linha->addWidget(fechar);
  lay->addLayout(linha);

  // Waiting for the search's job: no question until its moves are done.
  auto espera = std::make_shared<bool>(esperando);
  auto botoes = [continua, sumiu, cancelar](bool ativos) {
    continua->setEnabled(ativos);
    sumiu->setEnabled(ativos);
    cancelar->setEnabled(ativos);
  };
  auto aguardar = [pergunta, detalhe, botoes, espera] {
    *espera = true;
    botoes(false);
    pergunta->setText(QString::fromUtf8("Um momento…"));
    detalhe->setText(QString::fromUtf8(MOVENDO));
  };
  auto terminar = [pergunta, detalhe, continua, sumiu, cancelar, fechar](const busca::Fim& f) {
    pergunta->setText(QString::fromStdString(f.culpado ? "Achei: " + *f.culpado
                                                       : "O problema não está nesses itens"));
    detalhe->setText(
        f.culpado ? QString::fromUtf8("Ele ficou desativado. Procure uma versão nova na página do "
                                      "criador; para usá-lo de novo, Ative em “Instalados…”.")
                  : QString::fromUtf8("Reativei tudo o que a busca tinha desativado."));
    continua->hide();
    sumiu->hide();
    cancelar->hide();
    fechar->show();
  };
  // What the search is now, as the core says it (its files already there).
  auto mostrar = [w = QPointer<QWidget>(w), pergunta, detalhe, botoes, espera, terminar] {
    if (!w) return;
    const auto s = busca::situacao();
    const bool era_minha = *espera;
    *espera = false;
    if (era_minha && s.fim) return terminar(*s.fim);
    if (era_minha && s.cancelada) {
      w->close();
      return;
    }
    botoes(s.estado.has_value());
    if (!s.estado) {
      pergunta->setText(QString());
      detalhe->setText(QString::fromStdString(s.aviso));
      return;
    }
    const auto& e = *s.estado;
    pergunta->setText(QString::fromUtf8("Abra o jogo e teste. O problema continua?"));
    std::string texto =
        "Pergunta " + std::to_string(e.perguntas + 1) + " de no máximo " +
        std::to_string(busca::perguntas_no_maximo(e.suspeitos.size()) + e.perguntas) +
        ". Desativei " + std::to_string(e.desligados.size()) + " de " +
        std::to_string(e.suspeitos.size()) + " suspeito(s): " + lista_curta(e.desligados) + ".";
    if (era_minha && !s.aviso.empty()) texto = s.aviso + "\n\n" + texto;
    detalhe->setText(QString::fromStdString(texto));
  };
  QObject::connect(biblioteca_, &BibliotecaQt::mudou, w,
                   [mostrar](const std::shared_ptr<const MudancaBiblioteca>& m) {
                     if (m->evento.busca) mostrar();
                   });
  auto pedir = [this, aguardar](TrabalhoBusca j, const std::string& descricao) {
    aguardar();
    enfileirar(Job{std::move(j)}, descricao);
  };
  QObject::connect(continua, &QPushButton::clicked, w, [pedir] {
    pedir(TrabalhoBusca{TrabalhoBusca::Acao::responder, busca::Resposta::continua},
          "procurar CC com problema: continua");
  });
  QObject::connect(sumiu, &QPushButton::clicked, w, [pedir] {
    pedir(TrabalhoBusca{TrabalhoBusca::Acao::responder, busca::Resposta::sumiu},
          "procurar CC com problema: sumiu");
  });
  QObject::connect(cancelar, &QPushButton::clicked, w, [pedir] {
    pedir(TrabalhoBusca{TrabalhoBusca::Acao::cancelar}, "procurar CC com problema: cancelar");
  });
  if (esperando) {
    aguardar();
  } else {
    mostrar();
  }
  w->show();
  return w;
}

}  // namespace lurvana::app
