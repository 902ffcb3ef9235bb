// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/app/app.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdlib>
#include <filesystem>

#include "lurvana/app/biblioteca_qt.h"
#include "lurvana/app/instancia.h"
#include "lurvana/config/pasta_jogo.h"
#include "lurvana/config/preferencias.h"
#include "lurvana/limites.h"
#include "lurvana/text/texto.h"

namespace lurvana::app {

App::App(Dialogos& dialogos, Nucleo& nucleo, QWidget* pai)
    : QWidget(pai), dialogos_(dialogos), nucleo_(nucleo) {
  setWindowTitle(QString::fromUtf8(TITULO));
  // The usual size, but never larger than the screen's free area (a laptop
  // at 150 % has about 850×500 logical pixels); never smaller than 640×480.
  QSize tamanho(780, 600);
  if (const QScreen* tela = QGuiApplication::primaryScreen())
    tamanho = tamanho.boundedTo(tela->availableGeometry().size());
  setMinimumSize(640, 480);
  resize(tamanho.expandedTo(minimumSize()));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, cor("fundo"));
  setPalette(pal);
  setAutoFillBackground(true);
  setAcceptDrops(true);  // files, archives and links dropped on the window
  ponte_ = new Ponte(*this, this);

  auto* raiz = new QVBoxLayout(this);
  raiz->setContentsMargins(0, 0, 0, 0);
  raiz->setSpacing(0);
  cabecalho = new Cabecalho(this);
  connect(cabecalho, &Cabecalho::apoiar, this, [this] { apoiar(); });
  raiz->addWidget(cabecalho);
  auto* corpo = new QWidget(this);
  raiz->addWidget(corpo, 1);
  auto* lc = new QVBoxLayout(corpo);
  lc->setContentsMargins(14, 12, 14, 12);
  lc->setSpacing(0);
  // Input card.
  auto* card = cartao(corpo);
  lc->addWidget(card);
  auto* lcard = new QVBoxLayout(card);
  lcard->setContentsMargins(13, 11, 13, 11);  // 1-pixel border + 12/10 inside
  lcard->setSpacing(0);
  montar_entrada(card, lcard);
  montar_opcoes(card, lcard);
  montar_pasta(card, lcard);
  montar_status(corpo, lc);
  montar_log(corpo, lc);

  nucleo_.ligar(*this);
  trabalhos_ = &nucleo_.trabalhos();
  biblioteca_ = new BibliotecaQt(nucleo_.modelo(), this);
  mostrar_pasta_jogo();
  if (auto d = config::ts4_dir()) {
    log("Pasta do jogo: " + text::path_to_utf8(std::filesystem::absolute(*d)));
  } else {
    log("ATENÇÃO: pasta do The Sims 4 não encontrada. Escolha a pasta do jogo na janela “Pasta "
        "do jogo”.");
  }
  // The Downloads folder is watched by a thread of the job layer; the window
  // only shows whether hand-offs wait.
  nucleo_.vigia().iniciar([this] { return instalar_downloads_.load(); });
  auto* relogio = new QTimer(this);
  connect(relogio, &QTimer::timeout, this, [this] { verificar_navegador(); });
  relogio->start(1000);
}

App::~App() {
  // The secondary windows go first: closing them may still ask for a
  // reading (a picture, the conflicts), which must end with the rest.
  for (auto* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (w->isWindow()) delete w;
  }
  // The windows' readers end before the stores they read.
  pool_de_leitura().waitForDone();
  QThreadPool::globalInstance()->waitForDone();
  // The program ended the core already (and ends itself when a thread would
  // not stop); a thread that still speaks to this window must never see it go.
  if (!nucleo_.encerrar(limites::ESPERA_ENCERRAR)) std::abort();
}

void App::montar_entrada(QFrame* card, QVBoxLayout* lcard) {
  auto* legenda = new QLabel(
      QString::fromUtf8(
          "Link do Sim, casa, CC ou mod  (TSR, Galeria EA, CurseForge ou arquivo direto)"),
      card);
  legenda->setFont(fonte("Segoe UI", 9));
  legenda->setStyleSheet(
      QString("color:%1;background:%2;").arg(hex(cor("texto_suave")), hex(cor("cartao"))));
  lcard->addWidget(legenda);
  lcard->addSpacing(5);
  auto* linha = new QHBoxLayout();
  linha->setSpacing(10);
  entrada = new QLineEdit(card);
  entrada->setFont(fonte("Segoe UI", 11));
  entrada->setStyleSheet(
      QString("QLineEdit{background:#f4fafe;color:%1;border:1px solid %2;padding:6px 2px;}"
              "QLineEdit:focus{border:1px solid %3;}")
          .arg(hex(cor("texto")), hex(cor("borda")), hex(cor("azul"))));
  connect(entrada, &QLineEdit::returnPressed, this, [this] { baixar(); });
  botao = botao_plano(
      card, QString::fromUtf8("Baixar e instalar"), [this] { baixar(); }, true);
  linha->addWidget(entrada, 1);
  linha->addWidget(botao);
  lcard->addLayout(linha);
  lcard->addSpacing(9);
}

void App::montar_opcoes(QFrame* card, QVBoxLayout* lcard) {
  // The two options one under the other, the buttons on a row of their own:
  // every text stays whole down to the smallest window (640×480).
  auto* opcoes = new QVBoxLayout();
  opcoes->setSpacing(2);
  auto* botoes = new QHBoxLayout();
  botoes->setSpacing(0);
  var_requeridos = new QCheckBox(
      QString::fromUtf8("Baixar também todos os itens necessários (CC do Sim)"), card);
  var_requeridos->setChecked(true);
  var_requeridos->setFont(fonte("Segoe UI", 9));
  {
    QPalette pc = var_requeridos->palette();
    pc.setColor(QPalette::WindowText, cor("texto_suave"));
    pc.setColor(QPalette::Window, cor("cartao"));
    var_requeridos->setPalette(pc);
    var_requeridos->setStyle(new EstiloCaixa(var_requeridos));
  }
  connect(var_requeridos, &QCheckBox::toggled, this, [this](bool v) { requeridos_.store(v); });
  botao_local = botao_plano(card, QString::fromUtf8("Instalar arquivos do PC…"),
                            [this] { instalar_local(); });
  botao_instalados = botao_plano(card, QString::fromUtf8("Instalados…"), [this] { desinstalar(); });
  opcoes->addWidget(var_requeridos);
  var_downloads = new QCheckBox(QString::fromUtf8("Instalar o que eu baixar no navegador"), card);
  var_downloads->setObjectName("instalar_downloads");
  var_downloads->setFont(fonte("Segoe UI", 9));
  {
    QPalette pc = var_downloads->palette();
    pc.setColor(QPalette::WindowText, cor("texto_suave"));
    pc.setColor(QPalette::Window, cor("cartao"));
    var_downloads->setPalette(pc);
    var_downloads->setStyle(new EstiloCaixa(var_downloads));
  }
  var_downloads->setChecked(config::preferencia("instalar_downloads", false));
  instalar_downloads_ = var_downloads->isChecked();
  connect(var_downloads, &QCheckBox::toggled, this, [this](bool v) {
    instalar_downloads_ = v;
    try {
      config::definir_preferencia("instalar_downloads", v);
    } catch (const std::exception& e) {
      log("ERRO: não consegui guardar a opção: " + mensagem_de(e));
    }
  });
  opcoes->addWidget(var_downloads);
  botao_cancelar_espera = botao_plano(card, QString::fromUtf8("Cancelar espera"), [this] {
    // One hand-off at a time, or all of them.
    QMenu* m = menu_espera();
    m->exec(botao_cancelar_espera->mapToGlobal(QPoint(0, botao_cancelar_espera->height())));
    m->deleteLater();
  });
  botao_cancelar_espera->setObjectName("cancelar_espera");
  botao_cancelar_espera->setVisible(false);
  botoes->addWidget(botao_cancelar_espera);
  botoes->addStretch(1);
  botoes->addWidget(botao_local);
  botoes->addSpacing(8);
  botoes->addWidget(botao_instalados);
  lcard->addLayout(opcoes);
  lcard->addSpacing(6);
  lcard->addLayout(botoes);
}

void App::montar_pasta(QFrame* card, QVBoxLayout* lcard) {
  // The game folder in use, and a way to change it without editing a file.
  lcard->addSpacing(8);
  auto* linha_pasta = new QHBoxLayout();
  linha_pasta->setSpacing(8);
  rotulo_pasta = new RotuloElidido(card);
  rotulo_pasta->setObjectName("pasta_jogo");
  rotulo_pasta->setTextFormat(Qt::PlainText);
  rotulo_pasta->setFont(fonte("Segoe UI", 8));
  rotulo_pasta->setStyleSheet(
      QString("color:%1;background:%2;").arg(hex(cor("texto_suave")), hex(cor("cartao"))));
  botao_pasta =
      botao_plano(card, QString::fromUtf8("Pasta do jogo…"), [this] { janela_pasta_jogo(); });
  botao_pasta->setObjectName("botao_pasta");
  botao_abrir_mods = botao_plano(card, QString::fromUtf8("Abrir pasta Mods"), [this] {
    if (auto m = config::mods_dir()) {
      std::error_code ec;
      std::filesystem::create_directories(*m, ec);
      dialogos_.abrir_url(QUrl::fromLocalFile(qcaminho(*m)).toString());
    }
  });
  botao_abrir_mods->setObjectName("abrir_mods");
  linha_pasta->addWidget(rotulo_pasta, 1);
  linha_pasta->addWidget(botao_pasta);
  linha_pasta->addWidget(botao_abrir_mods);
  lcard->addLayout(linha_pasta);
}

void App::montar_status(QWidget* corpo, QVBoxLayout* lc) {
  // Status line.
  lc->addSpacing(8);
  status = new QLabel(QString::fromUtf8("Pronto."), corpo);
  status->setFont(fonte("Segoe UI", 9, true));
  status->setTextFormat(Qt::PlainText);  // item titles come from web pages
  status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  QPalette ps = status->palette();
  ps.setColor(QPalette::WindowText, cor("verde_escuro"));
  ps.setColor(QPalette::Window, cor("fundo"));
  status->setPalette(ps);
  lc->addWidget(status);
  // The running job's progress: a slim bar, Cancelar and Limpar fila.
  auto* linha_barra = new QHBoxLayout();
  linha_barra->setSpacing(8);
  barra = new QProgressBar(corpo);
  barra->setObjectName("progresso");
  barra->setTextVisible(false);
  barra->setFixedHeight(6);
  barra->setRange(0, 1000);
  barra->setStyleSheet(QString("QProgressBar{background:%1;border:none;}"
                               "QProgressBar::chunk{background:%2;}")
                           .arg(hex(cor("azul_claro")), hex(cor("azul"))));
  botao_cancelar = botao_plano(corpo, QString::fromUtf8("Cancelar"), [this] {
    trabalhos_->cancelar_atual();
    set_status("Cancelando…", Tom::aviso);
  });
  botao_cancelar->setObjectName("cancelar");
  botao_limpar =
      botao_plano(corpo, QString::fromUtf8("Limpar fila"), [this] { trabalhos_->limpar_fila(); });
  botao_limpar->setObjectName("limpar_fila");
  linha_barra->addWidget(barra, 1, Qt::AlignVCenter);
  linha_barra->addWidget(botao_cancelar);
  linha_barra->addWidget(botao_limpar);
  barra->setVisible(false);
  botao_cancelar->setVisible(false);
  botao_limpar->setVisible(false);
  lc->addSpacing(4);
  lc->addLayout(linha_barra);
  lc->addSpacing(4);
}

void App::montar_log(QWidget* corpo, QVBoxLayout* lc) {
  // Log card.
  auto* card_log = cartao(corpo);
  lc->addWidget(card_log, 1);
  auto* ll = new QVBoxLayout(card_log);
  ll->setContentsMargins(1, 1, 1, 1);
  log_area = new QPlainTextEdit(card_log);
  log_area->setReadOnly(true);
  log_area->setFont(fonte("Consolas", 9));
  log_area->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  log_area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  log_area->setFrameShape(QFrame::NoFrame);
  log_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log_area->setStyleSheet("QPlainTextEdit{background:white;color:#33475b;padding:6px 8px;}");
  ll->addWidget(log_area);

  auto* acoes = new QHBoxLayout();
  acoes->setContentsMargins(0, 4, 0, 0);
  botao_ativar_mods = botao_plano(corpo, QString::fromUtf8("Ativar mods no jogo"), [this] {
    botao_ativar_mods->hide();
    enfileirar(
        Job{TrabalhoFuncao{"ativar mods no jogo", [](Contexto& c) { trabalho_ativar_mods(c); }}},
        "ativar mods no jogo");
  });
  botao_ativar_mods->setObjectName("ativar_mods");
  botao_ativar_mods->setToolTip(
      QString::fromUtf8("Liga o conteúdo personalizado e os mods de script no Options.ini do jogo "
                        "(com o jogo fechado)."));
  botao_ativar_mods->hide();
  botao_limpar_cache = botao_plano(corpo, QString::fromUtf8("Limpar cache do jogo"), [this] {
    enfileirar(
        Job{TrabalhoFuncao{"limpar cache do jogo", [](Contexto& c) { trabalho_limpar_cache(c); }}},
        "limpar cache do jogo");
  });
  botao_limpar_cache->setObjectName("limpar_cache");
  botao_limpar_cache->setToolTip(QString::fromUtf8(
      "Apaga o localthumbcache.package do jogo, que guarda miniaturas antigas de CC "
      "(com o jogo fechado)."));
  botao_copiar_log = botao_plano(corpo, QString::fromUtf8("Copiar registro"), [this] {
    QApplication::clipboard()->setText(log_area->toPlainText());
    // The status keeps saying what is going on (a download may still be awaited).
    botao_copiar_log->setText(QString::fromUtf8("Registro copiado ✓"));
    QTimer::singleShot(2000, botao_copiar_log,
                       [this] { botao_copiar_log->setText(QString::fromUtf8("Copiar registro")); });
  });
  botao_copiar_log->setObjectName("copiar_log");
  acoes->setSpacing(8);
  acoes->addWidget(botao_ativar_mods);
  acoes->addWidget(botao_limpar_cache);
  acoes->addStretch(1);
  acoes->addWidget(botao_copiar_log);
  lc->addLayout(acoes);

  // The log follows new lines unless the player scrolled up to read; a
  // resize that re-wraps the text (a new range) does not change that.
  QScrollBar* rolagem = log_area->verticalScrollBar();
  connect(rolagem, &QScrollBar::valueChanged, this, [this, rolagem](int v) {
    if (!rolando_) seguir_log_ = v >= rolagem->maximum();
  });
  connect(rolagem, &QScrollBar::rangeChanged, this, [this, rolagem](int, int maximo) {
    if (!seguir_log_) return;
    rolando_ = true;
    rolagem->setValue(maximo);
    rolando_ = false;
  });
}

// ---------------------------------------------------------------- the bridge

void App::log(const std::string& linha) { ponte_->linha(linha); }
void App::set_status(const std::string& texto, Tom tom) { ponte_->status(texto, cor_do_tom(tom)); }
void App::mostrar_externos(const std::vector<ExternalLink>& links) { ponte_->externos(links); }
void App::abrir_no_navegador(const std::string& url) { ponte_->abrir(url); }
void App::progresso(const std::string& texto, std::optional<double> fracao) {
  ponte_->progresso(texto, fracao);
}
void App::fim_progresso() { ponte_->fim_progresso(); }
void App::perguntar_item(const std::string& arquivo,
                         const std::vector<navegador::Entrega>& opcoes) {
  ponte_->perguntar(arquivo, opcoes);
}
void App::instalado_do_navegador() { ponte_->atencao(); }
void App::mods_desligados() { ponte_->mods_desligados(); }
void App::terminou(const Resultado& r) { ponte_->terminou(r); }
void App::job_terminou(const Resultado& r) {
  ultimo_resultado_ = r;
  ++terminados_;
}
void App::oferecer_ativar_mods() { botao_ativar_mods->show(); }

void App::mostrar_linhas(const QString& texto) {
  // A document cursor leaves the player's selection alone.
  QTextCursor c(log_area->document());
  c.movePosition(QTextCursor::End);
  c.insertText(texto);
  if (!seguir_log_) return;
  rolando_ = true;
  log_area->verticalScrollBar()->setValue(log_area->verticalScrollBar()->maximum());
  rolando_ = false;
}

void App::mostrar_status(const QString& texto, const QString& c) {
  status->setText(texto);
  QPalette p = status->palette();
  p.setColor(QPalette::WindowText, QColor(c));
  status->setPalette(p);
}

void App::mostrar_progresso(const std::optional<QString>& texto, std::optional<double> fracao) {
  const bool ativo = texto.has_value();
  barra->setVisible(ativo);
  botao_cancelar->setVisible(ativo);
  botao_limpar->setVisible(ativo);
  if (!ativo) return;
  if (fracao) {
    barra->setRange(0, 1000);
    barra->setValue(static_cast<int>(*fracao * 1000));
  } else {
    barra->setRange(0, 0);  // busy
  }
  mostrar_status(*texto, QString::fromLatin1(cor_do_tom(Tom::trabalhando)));
}

void App::abrir_url(const QString& url) { dialogos_.abrir_url(url); }

void App::pedir_atencao() {
  if (!isActiveWindow()) QApplication::alert(this, 0);
}

void App::abrir_externos(const std::vector<ExternalLink>& links) { janela_externos(links); }

void App::abrir_pergunta(const std::string& arquivo,
                         const std::vector<navegador::Entrega>& opcoes) {
  janela_pergunta(arquivo, opcoes);
}

// ---------------------------------------------------------------- hand-offs and folder

void App::verificar_navegador() {
  botao_cancelar_espera->setVisible(trabalhos_->entregas().quantas() > 0);
}

QMenu* App::menu_espera() {
  auto* m = new QMenu(this);
  m->setObjectName("menu_espera");
  for (const auto& e : trabalhos_->entregas().pendentes()) {
    const int id = e.id;
    const QString nome = QString::fromStdString(e.nome.empty() ? e.pagina : e.nome);
    m->addAction(QString::fromUtf8("Parar de esperar: ") + nome, this,
                 [this, id] { trabalhos_->cancelar_entrega(id); });
  }
  m->addSeparator();
  m->addAction(QString::fromUtf8("Parar de esperar todos"), this,
               [this] { trabalhos_->cancelar_entregas(); });
  return m;
}

void App::mostrar_pasta_jogo() {
  if (auto d = config::ts4_dir()) {
    rotulo_pasta->setText(QString::fromUtf8("Pasta do jogo: ") +
                          qcaminho(std::filesystem::absolute(*d)));
  } else {
    rotulo_pasta->setText(
        QString::fromUtf8("Pasta do jogo: não encontrada — escolha em “Pasta do jogo…”"));
  }
  rotulo_pasta->setToolTip(rotulo_pasta->text());
}

}  // namespace lurvana::app
