// SPDX-License-Identifier: GPL-3.0-or-later
// "Este arquivo é de qual item?": a downloaded file that fits several pending
// hand-offs; the player chooses, never the program.
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "lurvana/app/app.h"
#include "lurvana/text/texto.h"

namespace lurvana::app {

namespace {

// Calls `f` when the window it watches is asked to close.
class AoFechar : public QObject {
 public:
  AoFechar(QObject* pai, std::function<void()> f) : QObject(pai), f_(std::move(f)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Close && f_) f_();
    return false;
  }

 private:
  std::function<void()> f_;
};

}  // namespace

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
  // Nothing chosen for the player among several: no row selected nor
  // current (a current row looks chosen). A single row is the question's
  // own subject: it is selected, and the button says yes to it.
  lista->setCurrentRow(-1);
  lista->clearSelection();
  if (opcoes.size() == 1) lista->item(0)->setSelected(true);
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
      w, QString::fromUtf8(opcoes.size() == 1 ? "Sim, instalar neste item" : "Instalar neste item"),
      [lista, responder] {
        const auto escolhidos = lista->selectedItems();
        if (!escolhidos.isEmpty()) responder(escolhidos.front()->data(Qt::UserRole).toInt());
      },
      true);
  neste->setObjectName("neste_item");
  neste->setEnabled(!lista->selectedItems().isEmpty());
  QObject::connect(lista, &QListWidget::itemSelectionChanged, neste,
                   [lista, neste] { neste->setEnabled(!lista->selectedItems().isEmpty()); });
  auto* proprio = botao_plano(w, QString::fromUtf8("Instalar com o próprio nome"),
                              [responder] { responder(0); });
  proprio->setObjectName("proprio_nome");
  auto* nao = botao_plano(w, QString::fromUtf8("Não instalar"), [responder] { responder(-1); });
  nao->setObjectName("nao_instalar");
  // Closed by the player without an answer: nothing is decided, the file
  // is asked about again later. (Only a close: when the main window goes,
  // its children are deleted without one, and nothing is asked of it then.)
  w->installEventFilter(new AoFechar(w, [this, arquivo, respondida] {
    if (*respondida || !trabalhos_) return;
    *respondida = true;
    trabalhos_->escolher_item(arquivo, Trabalhos::SEM_RESPOSTA);
  }));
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
  nao->setFocus();  // the list unfocused: no row looks picked
  w->show();
  w->raise();
  QApplication::alert(w, 0);
  return w;
}

}  // namespace lurvana::app
