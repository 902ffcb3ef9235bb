// The secondary windows: donation, external links and the uninstall chooser.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "lurvana/andamento.h"
#include "lurvana/app/app.h"
#include "lurvana/config/config.h"
#include "lurvana/text/texto.h"

namespace lurvana::app {

namespace {

QString hex(const char* nome) { return cor(nome).name(QColor::HexRgb); }

QWidget* janela_secundaria(QWidget* pai, const QString& titulo) {
  auto* w = new QWidget(pai, Qt::Window);
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->setWindowTitle(titulo);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, cor("fundo"));
  w->setPalette(p);
  w->setAutoFillBackground(true);
  return w;
}

QLabel* rotulo(QWidget* pai, const QString& texto, const char* cor_texto, const QFont& f) {
  auto* l = new QLabel(texto, pai);
  l->setTextFormat(Qt::PlainText);
  l->setFont(f);
  l->setStyleSheet(QString("color:%1;background:%2;").arg(hex(cor_texto), hex("fundo")));
  return l;
}

// The explanation at the top of a secondary window: wrapped at 530 pixels
// and given the whole height its text needs at that width (a wrapped label
// placed with an alignment would get its narrow size hint instead).
QLabel* explicacao(QWidget* w, QVBoxLayout* lay, const QString& texto) {
  auto* expl = rotulo(w, texto, "texto", fonte("Segoe UI", 9));
  expl->setObjectName("explicacao");
  expl->setWordWrap(true);
  expl->setContentsMargins(10, 8, 10, 8);
  expl->setFixedWidth(530 + 20);
  expl->setMinimumHeight(expl->heightForWidth(expl->width()));
  lay->addWidget(expl, 0, Qt::AlignLeft);
  return expl;
}

// The QR drawing: one filled rectangle per run of dark modules.
class DesenhoQr : public QWidget {
 public:
  DesenhoQr(const doacao::Matriz& m, QWidget* pai) : QWidget(pai), rets_(doacao::retangulos_qr(m)) {
    int lado = doacao::geometria_qr(static_cast<int>(m.size())).lado;
    setFixedSize(lado, lado);
    setObjectName("qr");
  }
  const std::vector<doacao::Retangulo>& retangulos() const { return rets_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    for (const auto& r : rets_)
      p.fillRect(QRect(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0), QColor("#111111"));
  }

 private:
  std::vector<doacao::Retangulo> rets_;
};

}  // namespace

QWidget* App::apoiar() {
  auto* w = janela_secundaria(this, QString::fromUtf8("Apoiar o projeto 💚"));
  w->setObjectName("apoiar");
  auto* lay = new QVBoxLayout(w);
  lay->setSizeConstraint(QLayout::SetFixedSize);  // not resizable; size from contents
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);

  auto* apelo = rotulo(w,
                       QString::fromUtf8("O Tervalho é grátis! Se ele te ajuda, uma doação "
                                         "simbólica via Pix mantém o projeto vivo e atualizado. 💚"),
                       "texto", fonte("Segoe UI", 10));
  apelo->setWordWrap(true);
  apelo->setAlignment(Qt::AlignCenter);
  apelo->setFixedWidth(340 + 28);
  apelo->setContentsMargins(14, 10, 14, 10);
  lay->addWidget(apelo, 0, Qt::AlignHCenter);

  doacao::Matriz m;
  try {
    m = gerar_qr();
  } catch (...) {
    m.clear();  // no QR section, without a word
  }
  if (!m.empty()) {
    auto* linha = new QHBoxLayout();
    linha->setContentsMargins(14, 0, 14, 0);
    auto* card = new QFrame(w);
    card->setObjectName("cartao_qr");
    card->setStyleSheet(
        QString("QFrame#cartao_qr{background:white;border:1px solid %1;}").arg(hex("borda")));
    auto* lq = new QVBoxLayout(card);
    lq->setContentsMargins(1, 1, 1, 1);
    lq->addWidget(new DesenhoQr(m, card));
    linha->addWidget(card, 0, Qt::AlignHCenter);
    lay->addLayout(linha);
    auto* camera = rotulo(w, QString::fromUtf8("Aponte a câmera do app do seu banco  📱"),
                          "texto_suave", fonte("Segoe UI", 9));
    camera->setObjectName("legenda_qr");
    camera->setContentsMargins(0, 6, 0, 0);
    lay->addWidget(camera, 0, Qt::AlignHCenter);
  }
  auto* ou = rotulo(w, QString::fromUtf8("Ou use o Pix copia e cola:"), "texto",
                    fonte("Segoe UI", 9, true));
  ou->setObjectName("ou_copia");
  ou->setContentsMargins(0, 10, 0, 2);
  lay->addWidget(ou, 0, Qt::AlignHCenter);

  auto* campo = new QLineEdit(w);
  campo->setObjectName("payload");
  campo->setFont(fonte("Consolas", 8));
  campo->setAlignment(Qt::AlignCenter);
  campo->setText(QString::fromStdString(doacao::payload_pix()));
  campo->setCursorPosition(0);  // show the start of the payload, not its end
  campo->setReadOnly(true);
  campo->setStyleSheet(
      QString("QLineEdit{background:white;color:%1;border:1px solid %2;padding:4px 0;}")
          .arg(hex("texto"), hex("borda")));
  auto* lcampo = new QHBoxLayout();
  lcampo->setContentsMargins(14, 0, 14, 0);
  lcampo->addWidget(campo);
  lay->addLayout(lcampo);

  QPushButton* copiar_btn = _botao(w, QString::fromUtf8("Copiar código Pix"), nullptr, true);
  copiar_btn->setObjectName("copiar");
  // copiar(): clipboard, thanks, and the text back 2.5 s later (the button is
  // the timer's context, so a closed window leaves nothing behind).
  QObject::connect(copiar_btn, &QPushButton::clicked, copiar_btn, [copiar_btn] {
    QClipboard* cb = QGuiApplication::clipboard();
    cb->clear();
    cb->setText(QString::fromStdString(doacao::payload_pix()));
    copiar_btn->setText(QString::fromUtf8("Copiado! Obrigado 💚"));
    QTimer::singleShot(2500, copiar_btn, [copiar_btn] {
      copiar_btn->setText(QString::fromUtf8("Copiar código Pix"));
    });
  });
  lay->addSpacing(10);
  lay->addWidget(copiar_btn, 0, Qt::AlignHCenter);
  lay->addSpacing(10);

  auto* chave = rotulo(w,
                       QString::fromUtf8("Chave: %1 · você escolhe o valor")
                           .arg(QString::fromUtf8(doacao::CHAVE_PIX)),
                       "texto_suave", fonte("Segoe UI", 8));
  chave->setContentsMargins(0, 0, 0, 8);
  lay->addWidget(chave, 0, Qt::AlignHCenter);
  w->show();
  return w;
}

QWidget* App::_mostrar_externos(const std::vector<ExternalLink>& links) {
  auto* w = janela_secundaria(this, QString::fromUtf8("Itens de outros sites"));
  w->setObjectName("externos");
  w->resize(560, 340);
  auto* lay = new QVBoxLayout(w);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  explicacao(w, lay,
             QString::fromUtf8("Estes itens não estão no The Sims Resource. Clique para abrir "
                               "no navegador, baixe manualmente e depois use o botão "
                               "“Instalar arquivos do PC…” para instalar."));

  auto* moldura = new QHBoxLayout();
  moldura->setContentsMargins(10, 0, 10, 4);
  auto* card = new QFrame(w);
  card->setObjectName("cartao_links");
  card->setStyleSheet(QString("QFrame#cartao_links{background:%1;border:1px solid %2;}")
                          .arg(hex("cartao"), hex("borda")));
  auto* lcard = new QVBoxLayout(card);
  lcard->setContentsMargins(1, 1, 1, 1);
  auto* area = new QScrollArea(card);
  area->setObjectName("area_links");
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  area->setWidgetResizable(false);
  area->setStyleSheet(QString("QScrollArea{background:%1;}").arg(hex("cartao")));
  auto* coluna = new QWidget();
  coluna->setStyleSheet(QString("background:%1;").arg(hex("cartao")));
  auto* lcol = new QVBoxLayout(coluna);
  lcol->setContentsMargins(6, 6, 6, 6);
  lcol->setSpacing(4);
  lcol->setSizeConstraint(QLayout::SetFixedSize);  // the scroll range follows the column
  // A press on a label opens its address.
  // The page opens in the browser, and what the player downloads there
  // installs by itself.
  auto abrir = [this](const QString& url, const QString& titulo) {
    dialogos_.abrir_url(url);
    trabalhos_->esperar_download_externo(url.toStdString(), titulo.toStdString());
  };
  class Filtro : public QObject {
   public:
    Filtro(std::function<void(const QString&, const QString&)> f, QObject* pai)
        : QObject(pai), f_(std::move(f)) {}
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::MouseButtonPress &&
          static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        f_(o->property("url").toString(), o->property("titulo").toString());
        return true;
      }
      return false;
    }
    std::function<void(const QString&, const QString&)> f_;
  };
  auto* filtro = new Filtro(abrir, w);
  for (const auto& l : links) {
    auto* lab = new QLabel(QString::fromUtf8("🔗 ") + QString::fromStdString(l.title), coluna);
    lab->setTextFormat(Qt::PlainText);  // titles come from web pages
    lab->setObjectName("link");
    lab->setFont(fonte("Segoe UI", 10, false, true));
    lab->setStyleSheet(QString("color:%1;background:%2;").arg(hex("azul_escuro"), hex("cartao")));
    lab->setCursor(Qt::PointingHandCursor);
    lab->setWordWrap(false);
    QString url = QString::fromStdString(l.url);
    lab->installEventFilter(filtro);
    lab->setProperty("url", url);
    lab->setProperty("titulo", l.title == l.url ? QString() : QString::fromStdString(l.title));
    lcol->addWidget(lab, 0, Qt::AlignLeft);
  }
  area->setWidget(coluna);
  lcard->addWidget(area);
  moldura->addWidget(card);
  lay->addLayout(moldura, 1);

  std::vector<std::pair<QString, QString>> urls;
  for (const auto& l : links)
    urls.emplace_back(QString::fromStdString(l.url),
                      l.title == l.url ? QString() : QString::fromStdString(l.title));
  auto* todos = _botao(w, QString::fromUtf8("Abrir todos"), [abrir, urls] {
    for (const auto& [u, t] : urls) abrir(u, t);
  });
  todos->setObjectName("abrir_todos");
  lay->addSpacing(8);
  lay->addWidget(todos, 0, Qt::AlignHCenter);
  lay->addSpacing(8);

  w->show();
  return w;
}

void App::desinstalar() {
  config::Json reg = store::load_registry();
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
  auto* b = _botao(w, QString::fromUtf8("Desinstalar selecionados"), confirmar, true);
  b->setObjectName("confirmar");
  auto* abrir = _botao(w, QString::fromUtf8("Abrir pasta"), [this, lista, pastas] {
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

QWidget* App::_perguntar_item(const std::string& arquivo,
                              const std::vector<navegador::Entrega>& opcoes) {
  auto* w = janela_secundaria(this, QString::fromUtf8("Este arquivo é de qual item?"));
  w->setObjectName("perguntar_item");
  w->resize(560, 300);
  auto* lay = new QVBoxLayout(w);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  const QString nome = QString::fromStdString(text::para_log(text::nome_arquivo(arquivo)));
  explicacao(w, lay,
             QString::fromUtf8("O arquivo %1 chegou na pasta de downloads e pode ser de mais de um "
                               "item que estou esperando. Escolha de qual item ele é.")
                 .arg(nome));
  auto* lista = new QListWidget(w);
  lista->setObjectName("opcoes");
  lista->setFont(fonte("Segoe UI", 9));
  for (const auto& e : opcoes) {
    auto* item =
        new QListWidgetItem(QString::fromStdString(e.nome.empty() ? e.pagina : e.nome), lista);
    item->setData(Qt::UserRole, e.id);
  }
  if (lista->count() > 0) lista->setCurrentRow(0);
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
  auto* neste = _botao(
      w, QString::fromUtf8("Instalar neste item"),
      [lista, responder] {
        if (auto* i = lista->currentItem()) responder(i->data(Qt::UserRole).toInt());
      },
      true);
  neste->setObjectName("neste_item");
  auto* proprio =
      _botao(w, QString::fromUtf8("Instalar com o próprio nome"), [responder] { responder(0); });
  proprio->setObjectName("proprio_nome");
  auto* nao = _botao(w, QString::fromUtf8("Não instalar"), [responder] { responder(-1); });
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
  auto candidatos = config::candidatos_pasta_jogo();
  for (const auto& c : candidatos) {
    QString t =
        (c.parece_jogo ? QString::fromUtf8("✔ ") : QString("    ")) + qcaminho(c.caminho) + "  (" +
        QString::fromStdString(c.onde) +
        (c.parece_jogo ? QString(")") : QString::fromUtf8(" — o jogo ainda não abriu esta pasta)"));
    auto* item = new QListWidgetItem(t, lista);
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
  auto aplicar = [this, w](const QString& pasta) {
    if (pasta.isEmpty()) return;
    try {
      config::definir_pasta_jogo(caminho_de(pasta));
    } catch (const std::exception& e) {
      dialogos_.aviso(w, QString::fromUtf8(TITULO),
                      QString::fromStdString("Não consegui guardar a escolha: " + mensagem_de(e)));
      return;
    }
    mostrar_pasta_jogo();
    log("Pasta do jogo: " + pasta.toStdString());
    w->close();
  };
  auto* usar = _botao(
      w, QString::fromUtf8("Usar esta pasta"),
      [lista, aplicar] {
        if (auto* i = lista->currentItem()) aplicar(i->data(Qt::UserRole).toString());
      },
      true);
  usar->setObjectName("usar");
  auto* procurar = _botao(w, QString::fromUtf8("Procurar outra…"), [this, w, aplicar] {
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
