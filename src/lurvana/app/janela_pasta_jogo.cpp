// SPDX-License-Identifier: GPL-3.0-or-later
// "Pasta do jogo": the game folders found on this computer, or another one.
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "lurvana/app/app.h"
#include "lurvana/config/pasta_jogo.h"

namespace lurvana::app {

QWidget* App::janela_pasta_jogo() {
  auto* w = janela_secundaria(this, QString::fromUtf8("Pasta do jogo"));
  w->setObjectName("janela_pasta_jogo");
  w->resize(600, 340);
  auto* lay = new QVBoxLayout(w);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  explicacao(w, lay,
             QString::fromUtf8("Escolha a pasta do The Sims 4 (a que guarda Mods e Tray). "
                               "✔ marca as pastas em que o jogo já foi aberto. A escolha fica "
                               "no config.json ao lado do programa e vale a partir da próxima "
                               "instalação."));
  auto* lista = new QListWidget(w);
  lista->setObjectName("candidatos");
  lista->setFont(fonte("Segoe UI", 9));
  lista->setTextElideMode(Qt::ElideMiddle);
  lista->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lista->setSpacing(2);
  auto candidatos = config::candidatos_pasta_jogo();
  // The folders the game already opened come first, so the preselected one
  // is a ✔ folder whenever there is one.
  std::stable_partition(candidatos.begin(), candidatos.end(),
                        [](const config::PastaCandidata& c) { return c.parece_jogo; });
  const auto em_uso = config::ts4_dir();
  for (const auto& c : candidatos) {
    std::error_code ec;
    const bool usada = em_uso && std::filesystem::equivalent(*em_uso, c.caminho, ec);
    // Where and what first, on a line of its own: a long path below is cut
    // in the middle, never the words that say which folder it is.
    QString t =
        (c.parece_jogo ? QString::fromUtf8("✔ ") : QString("    ")) +
        QString::fromStdString(c.onde) +
        (c.parece_jogo ? QString() : QString::fromUtf8(" — o jogo ainda não abriu esta pasta")) +
        (usada ? QString::fromUtf8(" — em uso") : QString()) + "\n      " + qcaminho(c.caminho);
    auto* item = new QListWidgetItem(t, lista);
    item->setToolTip(qcaminho(c.caminho));
    item->setData(Qt::UserRole, qcaminho(c.caminho));
  }
  if (candidatos.empty()) {
    auto* item = new QListWidgetItem(
        QString::fromUtf8("Nenhuma pasta do jogo encontrada. Use “Procurar outra…”."), lista);
    item->setFlags(Qt::NoItemFlags);
  } else {
    lista->setCurrentRow(0);
  }
  auto* moldura = new QHBoxLayout();
  moldura->setContentsMargins(10, 0, 10, 4);
  moldura->addWidget(lista);
  lay->addLayout(moldura, 1);
  auto aplicar = [this, w](QString pasta) {
    if (pasta.isEmpty()) return;
    std::filesystem::path escolhida = caminho_de(pasta).lexically_normal();
    if (!escolhida.has_filename()) escolhida = escolhida.parent_path();
    const auto jogo = config::pasta_jogo_de(escolhida);
    pasta = qcaminho(jogo);
    if (jogo != escolhida)
      log("Você escolheu uma pasta Mods ou Tray (ou uma pasta dentro dela); usei a pasta do jogo "
          "que a contém.");
    try {
      config::definir_pasta_jogo(jogo);
    } catch (const std::exception& e) {
      dialogos_.aviso(w, QString::fromUtf8(TITULO),
                      QString::fromStdString("Não consegui guardar a escolha: " + mensagem_de(e)));
      return;
    }
    mostrar_pasta_jogo();
    log("Pasta do jogo: " + pasta.toStdString());
    // Another folder: what it already holds joins the library.
    enfileirar(Job{TrabalhoExaminar{true}}, "examinar a pasta do jogo");
    w->close();
  };
  auto* usar = botao_plano(
      w, QString::fromUtf8("Usar esta pasta"),
      [lista, aplicar] {
        if (auto* i = lista->currentItem()) aplicar(i->data(Qt::UserRole).toString());
      },
      true);
  usar->setObjectName("usar");
  auto* procurar = botao_plano(w, QString::fromUtf8("Procurar outra…"), [this, w, aplicar] {
    aplicar(dialogos_.escolher_pasta(w, QString::fromUtf8("Escolha a pasta do The Sims 4")));
  });
  procurar->setObjectName("procurar");
  auto* botoes = new QHBoxLayout();
  botoes->addStretch(1);
  botoes->addWidget(procurar);
  botoes->addSpacing(10);
  botoes->addWidget(usar);
  botoes->addStretch(1);
  lay->addSpacing(8);
  lay->addLayout(botoes);
  lay->addSpacing(8);
  w->show();
  return w;
}

}  // namespace lurvana::app
