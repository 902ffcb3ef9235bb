// "Instalados": everything the program installed; uninstall what the player chooses.
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "lurvana/andamento.h"
#include "lurvana/app/app.h"
#include "lurvana/store/registro.h"
#include "lurvana/text/texto.h"

namespace lurvana::app {

void App::desinstalar() {
  store::Json reg = store::load_registry();
  if (reg.empty()) {
    dialogos_.info(
        this, QString::fromUtf8(TITULO),
        QString::fromUtf8("Ainda não há instalações registradas para desinstalar.\n\n"
                          "(Só instalações feitas a partir de agora ficam registradas.)"));
    return;
  }
  std::vector<std::string> nomes;
  for (auto it = reg.begin(); it != reg.end(); ++it) nomes.push_back(it.key());
  std::sort(nomes.begin(), nomes.end());  // byte order of UTF-8 = code-point order

  auto* w = janela_secundaria(this, QString::fromUtf8("Instalados"));
  w->setObjectName("desinstalar");
  w->resize(640, 440);
  auto* lay = new QVBoxLayout(w);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  explicacao(w, lay,
             QString::fromUtf8("Tudo o que o programa instalou. Escolha o que remover das pastas "
                               "Mods e Tray. Segure Ctrl para escolher vários."));
  auto* filtro = new QLineEdit(w);
  filtro->setObjectName("filtro");
  filtro->setPlaceholderText(QString::fromUtf8("Filtrar pelo nome ou pela origem…"));
  filtro->setFont(fonte("Segoe UI", 9));
  auto* lfiltro = new QHBoxLayout();
  lfiltro->setContentsMargins(10, 0, 10, 6);
  lfiltro->addWidget(filtro);
  lay->addLayout(lfiltro);
  auto* moldura = new QHBoxLayout();
  moldura->setContentsMargins(10, 0, 10, 4);
  auto* card = new QFrame(w);
  card->setObjectName("cartao_lista");
  card->setStyleSheet(QString("QFrame#cartao_lista{background:%1;border:1px solid %2;}")
                          .arg(hex("cartao"), hex("borda")));
  auto* lcard = new QHBoxLayout(card);
  lcard->setContentsMargins(7, 7, 1, 1);
  auto* lista = new QListWidget(card);
  lista->setObjectName("lista");
  lista->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lista->setFont(fonte("Segoe UI", 10));
  lista->setFrameShape(QFrame::NoFrame);
  lista->setFocusPolicy(Qt::NoFocus);
  lista->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  lista->setStyleSheet(QString("QListWidget{background:white;color:%1;outline:0;}"
                               "QListWidget::item:selected{background:%2;color:white;}")
                           .arg(hex("texto"), hex("azul")));
  // Name, files, size on disk, date and where it came from; entries whose
  // files are all gone are marked.
  std::vector<std::string> pastas;
  for (const auto& n : nomes) {
    const auto& e = reg[n];
    std::size_t qtd = 0, existem = 0;
    long long bytes = 0;
    std::string data = "?", origem, pasta;
    if (e.is_object()) {
      if (auto a = e.find("arquivos"); a != e.end() && a->is_array()) {
        qtd = a->size();
        for (const auto& f : *a) {
          if (!f.is_string()) continue;
          std::error_code ec;
          auto p = text::to_path(f.get<std::string>());
          auto tam = std::filesystem::file_size(p, ec);
          if (ec) continue;
          ++existem;
          bytes += static_cast<long long>(tam);
          if (pasta.empty()) pasta = text::path_to_utf8(p.parent_path());
        }
      }
      if (auto d = e.find("data"); d != e.end() && d->is_string()) data = d->get<std::string>();
      if (auto o = e.find("origem"); o != e.end() && o->is_string()) origem = o->get<std::string>();
    }
    pastas.push_back(pasta);
    std::string linha = n + "  (" + std::to_string(qtd) + " arquivo(s), " +
                        (existem ? tamanho_legivel(bytes) + ", " : std::string()) + data + ")";
    if (!origem.empty()) linha += " — " + origem;
    auto* item = new QListWidgetItem(QString::fromStdString(linha), lista);
    if (qtd > 0 && existem == 0) {
      item->setText(QString::fromUtf8("⚠ ") + item->text() +
                    QString::fromUtf8(" — arquivos não encontrados"));
      item->setForeground(QColor("#a05000"));
    }
  }
  QObject::connect(filtro, &QLineEdit::textChanged, lista, [lista](const QString& t) {
    for (int i = 0; i < lista->count(); ++i) {
      QListWidgetItem* item = lista->item(i);
      const bool esconder = !t.isEmpty() && !item->text().contains(t, Qt::CaseInsensitive);
      item->setHidden(esconder);
      // What the filter hides is never removed unseen.
      if (esconder) item->setSelected(false);
    }
  });
  lcard->addWidget(lista);
  moldura->addWidget(card);
  lay->addLayout(moldura, 1);

  auto confirmar = [this, w, lista, nomes, reg] {
    std::vector<std::string> escolhidos;
    std::size_t total = 0;
    std::string lista_nomes;
    for (int i = 0; i < lista->count(); ++i) {
      if (!lista->item(i)->isSelected() || lista->item(i)->isHidden()) continue;
      lista_nomes += "\n• " + nomes[static_cast<std::size_t>(i)];
      escolhidos.push_back(nomes[static_cast<std::size_t>(i)]);
      const auto& e = reg[nomes[static_cast<std::size_t>(i)]];
      if (e.is_object()) {
        if (auto a = e.find("arquivos"); a != e.end() && a->is_array()) total += a->size();
      }
    }
    if (escolhidos.empty()) {
      dialogos_.info(w, QString::fromUtf8(TITULO),
                     QString::fromUtf8("Escolha pelo menos um item da lista."));
      return;
    }
    std::string k = std::to_string(escolhidos.size());
    QString pergunta =
        QString::fromStdString("Remover " + k + " instalação(ões) (" + std::to_string(total) +
                               " arquivo(s)) das pastas do jogo?\n" + lista_nomes);
    if (!dialogos_.pergunta(w, QString::fromUtf8(TITULO), pergunta)) return;
    w->close();
    enfileirar(Job{TrabalhoDesinstalar{std::move(escolhidos)}}, "desinstalar " + k + " item(ns)");
  };
  auto* b = botao_plano(w, QString::fromUtf8("Desinstalar selecionados"), confirmar, true);
  b->setObjectName("confirmar");
  auto* abrir = botao_plano(w, QString::fromUtf8("Abrir pasta"), [this, lista, pastas] {
    for (int i = 0; i < lista->count(); ++i) {
      if (!lista->item(i)->isSelected() || pastas[static_cast<std::size_t>(i)].empty()) continue;
      dialogos_.abrir_url(
          QUrl::fromLocalFile(QString::fromStdString(pastas[static_cast<std::size_t>(i)]))
              .toString());
      return;
    }
  });
  abrir->setObjectName("abrir_pasta");
  auto* botoes = new QHBoxLayout();
  botoes->addStretch(1);
  botoes->addWidget(abrir);
  botoes->addSpacing(10);
  botoes->addWidget(b);
  botoes->addStretch(1);
  lay->addSpacing(8);
  lay->addLayout(botoes);
  lay->addSpacing(8);
  w->show();
}

}  // namespace lurvana::app
