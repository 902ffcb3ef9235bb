// SPDX-License-Identifier: GPL-3.0-or-later
// "Este arquivo é de qual item?": a downloaded file that fits several pending
// hand-offs; the player chooses, never the program.
#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "lurvana/app/app.h"
#include "lurvana/text/texto.h"

namespace lurvana::app {

QWidget* App::janela_pergunta(const std::string& arquivo,
                              const std::vector<navegador::Entrega>& opcoes) {
  auto* w = janela_secundaria(this, QString::fromUtf8("Este arquivo é de qual item?"));
  w->setObjectName("perguntar_item");
  w->resize(560, 300);
  auto* lay = new QVBoxLayout(w);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  const QString nome = QString::fromStdString(text::para_log(text::nome_arquivo(arquivo)));
  explicacao(w, lay,
             QString::fromUtf8(opcoes.size() > 1
                                   ? "O arquivo %1 chegou na pasta de downloads e pode ser de mais "
                                     "de um item que estou esperando. Escolha de qual item ele é."
                                   : "O arquivo %1 chegou na pasta de downloads enquanto espero o "
                                     "item abaixo, mas o nome dele não diz se é o mesmo. Ele é "
                                     "deste item?")
                 .arg(nome));
  auto* lista = new QListWidget(w);
  lista->setObjectName("opcoes");
  lista->setFont(fonte("Segoe UI", 9));
  for (const auto& e : opcoes) {
    auto* item = new QListWidgetItem(QString::fromStdString(navegador::descrever(e)), lista);
    item->setToolTip(QString::fromStdString(e.pagina));
    item->setData(Qt::UserRole, e.id);
  }
  // Nothing chosen for the player: the item is picked, then confirmed.
  lista->clearSelection();
  auto* moldura = new QHBoxLayout();
  moldura->setContentsMargins(10, 0, 10, 4);
  moldura->addWidget(lista);
  lay->addLayout(moldura, 1);
  // Answered once: closing the window leaves the file where it is.
  auto respondida = std::make_shared<bool>(false);
  auto responder = [this, w, arquivo, respondida](int id) {
    if (*respondida) return;
    *respondida = true;
    trabalhos_->escolher_item(arquivo, id);
    w->close();
  };
  auto* neste = botao_plano(
      w, QString::fromUtf8("Instalar neste item"),
      [lista, responder] {
        const auto escolhidos = lista->selectedItems();
        if (!escolhidos.isEmpty()) responder(escolhidos.front()->data(Qt::UserRole).toInt());
      },
      true);
  neste->setObjectName("neste_item");
  neste->setEnabled(false);
  QObject::connect(lista, &QListWidget::itemSelectionChanged, neste,
                   [lista, neste] { neste->setEnabled(!lista->selectedItems().isEmpty()); });
  auto* proprio = botao_plano(w, QString::fromUtf8("Instalar com o próprio nome"),
                              [responder] { responder(0); });
  proprio->setObjectName("proprio_nome");
  auto* nao = botao_plano(w, QString::fromUtf8("Não instalar"), [responder] { responder(-1); });
  nao->setObjectName("nao_instalar");
  QObject::connect(w, &QObject::destroyed, this, [this, arquivo, respondida] {
    if (!*respondida && trabalhos_) trabalhos_->escolher_item(arquivo, -1);
  });
  auto* botoes = new QHBoxLayout();
  botoes->addStretch(1);
  botoes->addWidget(nao);
  botoes->addSpacing(10);
  botoes->addWidget(proprio);
  botoes->addSpacing(10);
  botoes->addWidget(neste);
  botoes->addStretch(1);
  lay->addSpacing(8);
  lay->addLayout(botoes);
  lay->addSpacing(8);
  w->show();
  w->raise();
  QApplication::alert(w, 0);
  return w;
}

}  // namespace lurvana::app
