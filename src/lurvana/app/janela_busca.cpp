// SPDX-License-Identifier: GPL-3.0-or-later
// "Procurar CC com problema": the player picks what to search, then a small
// window stays open through the halving search: "Abra o jogo e teste. O
// problema continua?". The moves are the library's Desativar and Ativar,
// queued as jobs; an answer given while the game runs waits until it closes.
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "lurvana/app/app.h"
#include "lurvana/config/opcoes_jogo.h"
#include "lurvana/install/busca_cc.h"
#include "lurvana/store/registro.h"
#include "lurvana/text/texto.h"

namespace lurvana::app {

namespace {

// The active items of the library in a scope, in the registry's order.
std::vector<std::string> itens_do_escopo(const std::string& escopo,
                                         const std::vector<std::string>& selecionados) {
  std::vector<std::string> r;
  store::registro().ler([&](const store::Registro& reg, const store::IndiceRegistro&) {
    reg.para_cada([&](const std::string& nome, const store::EntradaRegistro& e) {
      if (e.desativado || e.arquivos.empty()) return;
      bool script = false, pacote = false;
      for (const auto& a : e.arquivos) {
        const std::string ext = text::extensao(a);
        script = script || ext == ".ts4script";
        pacote = pacote || ext == ".package";
      }
      const bool escolhido =
          std::find(selecionados.begin(), selecionados.end(), nome) != selecionados.end();
      if ((escopo == "tudo") || (escopo == "scripts" && script) || (escopo == "cc" && pacote) ||
          (escopo == "selecionados" && escolhido))
        r.push_back(nome);
    });
  });
  return r;
}

std::string lista_curta(const std::vector<std::string>& nomes) {
  std::string s;
  for (std::size_t i = 0; i < nomes.size() && i < 5; ++i) s += (i ? ", " : "") + nomes[i];
  if (nomes.size() > 5) s += " e mais " + std::to_string(nomes.size() - 5);
  return s;
}

}  // namespace

void App::mover_para_busca(const std::vector<std::string>& desativar,
                           const std::vector<std::string>& ativar) {
  if (!desativar.empty())
    enfileirar(Job{TrabalhoDesativar{desativar, false}},
               "busca: desativar " + std::to_string(desativar.size()) + " item(ns)");
  if (!ativar.empty())
    enfileirar(Job{TrabalhoDesativar{ativar, true}},
               "busca: ativar " + std::to_string(ativar.size()) + " item(ns)");
}

QWidget* App::janela_busca(const std::vector<std::string>& selecionados) {
  if (auto e = busca::carregar()) return janela_passo_da_busca();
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
        const std::string qual = escopo->currentData().toString().toStdString();
        auto itens = itens_do_escopo(qual, selecionados);
        if (itens.empty()) {
          dialogos_.info(w, QString::fromUtf8(TITULO),
                         QString::fromUtf8("Não há itens ativos nesse grupo para procurar."));
          return;
        }
        const auto e = busca::comecar(std::move(itens), qual);
        busca::salvar(e);
        log("\nProcurar CC com problema: " + std::to_string(e.suspeitos.size()) +
            " item(ns) suspeito(s). Desativei " + std::to_string(e.desligados.size()) + ": " +
            lista_curta(e.desligados) + ".");
        mover_para_busca(e.desligados, {});
        w->close();
        janela_passo_da_busca();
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
  const auto e = busca::carregar();
  if (!e) return nullptr;
  // The moves go first in the queue: the question is answered on the
  // files as the step says they are.
  const auto p = busca::reaplicar(*e);
  log("\nProcurar CC com problema continua de onde parou (" + std::to_string(e->perguntas) +
      " resposta(s) dada(s)): confiro que os " + std::to_string(e->desligados.size()) +
      " item(ns) desta etapa estão desativados e os outros suspeitos ativos.");
  mover_para_busca(p.desativar, p.ativar);
  return janela_passo_da_busca();
}

QWidget* App::janela_passo_da_busca() {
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

  auto mostrar = [pergunta, detalhe](const busca::Estado& e) {
    pergunta->setText(QString::fromUtf8("Abra o jogo e teste. O problema continua?"));
    detalhe->setText(QString::fromStdString(
        "Pergunta " + std::to_string(e.perguntas + 1) + " de no máximo " +
        std::to_string(busca::perguntas_no_maximo(e.suspeitos.size()) + e.perguntas) +
        ". Desativei " + std::to_string(e.desligados.size()) + " de " +
        std::to_string(e.suspeitos.size()) + " suspeito(s): " + lista_curta(e.desligados) + "."));
  };
  auto botoes = [continua, sumiu, cancelar](bool ativos) {
    continua->setEnabled(ativos);
    sumiu->setEnabled(ativos);
    cancelar->setEnabled(ativos);
  };
  auto terminar = [this, pergunta, detalhe, continua, sumiu, cancelar,
                   fechar](const busca::Fim& f) {
    busca::esquecer();
    mover_para_busca({}, f.reativar);
    std::string texto;
    if (f.culpado) {
      texto = "Achei: " + *f.culpado;
      log("\n" + texto + ". Ele ficou desativado; os outros itens da busca estão ativos de novo (" +
          std::to_string(f.perguntas) + " resposta(s)).");
    } else {
      texto = "O problema não está nesses itens";
      log("\nO problema continuou com todos os suspeitos desativados: não está nesses itens. "
          "Reativei tudo o que a busca tinha desativado.");
    }
    pergunta->setText(QString::fromStdString(texto));
    detalhe->setText(
        f.culpado ? QString::fromUtf8("Ele ficou desativado. Procure uma versão nova na página do "
                                      "criador; para usá-lo de novo, Ative em “Instalados…”.")
                  : QString::fromUtf8("Reativei tudo o que a busca tinha desativado."));
    continua->hide();
    sumiu->hide();
    cancelar->hide();
    fechar->show();
  };
  // The answer applied; while the game runs it waits, once a second, for it to close.
  auto aplicar = std::make_shared<std::function<void(std::optional<busca::Resposta>)>>();
  *aplicar = [this, w = QPointer<QWidget>(w), mostrar, botoes, terminar, detalhe,
              aplicar_fraco = std::weak_ptr(aplicar)](std::optional<busca::Resposta> r) {
    if (!w) return;
    const auto e = busca::carregar();
    if (!e) return;
    if (config::jogo_aberto()) {
      botoes(false);
      detalhe->setText(
          QString::fromUtf8("Feche o jogo para eu continuar: só mudo itens com o "
                            "jogo fechado. Continuo sozinho quando ele fechar…"));
      QTimer::singleShot(1000, w, [aplicar_fraco, r] {
        if (auto a = aplicar_fraco.lock()) (*a)(r);
      });
      return;
    }
    botoes(true);
    if (!r) {  // cancelled
      busca::esquecer();
      mover_para_busca({}, busca::fora_do_jogo(*e));
      log("\nBusca cancelada: reativei os itens que a busca tinha desativado.");
      w->close();
      return;
    }
    auto proximo = busca::responder(*e, *r);
    if (auto* fim = std::get_if<busca::Fim>(&proximo)) {
      terminar(*fim);
      return;
    }
    const auto& n = std::get<busca::Estado>(proximo);
    const auto p = busca::passo(*e, n);
    busca::salvar(n);
    mover_para_busca(p.desativar, p.ativar);
    log("Procurar CC com problema: restam " + std::to_string(n.suspeitos.size()) +
        " suspeito(s); desativei " + lista_curta(n.desligados) + ".");
    mostrar(n);
  };
  QObject::connect(continua, &QPushButton::clicked, w,
                   [aplicar] { (*aplicar)(busca::Resposta::continua); });
  QObject::connect(sumiu, &QPushButton::clicked, w,
                   [aplicar] { (*aplicar)(busca::Resposta::sumiu); });
  QObject::connect(cancelar, &QPushButton::clicked, w, [aplicar] { (*aplicar)(std::nullopt); });
  if (auto e = busca::carregar()) mostrar(*e);
  w->show();
  return w;
}

}  // namespace lurvana::app
