#include "lurvana/app/app.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMetaObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyleOption>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "lurvana/app/instancia.h"
#include "lurvana/config/config.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/text/texto.h"

// In a static library a resource's initialiser is linked only when named
// (and Q_INIT_RESOURCE names it at global scope).
static void iniciar_recurso_traducoes() {
#ifdef TERVALHO_TRADUCOES_EMBUTIDAS
  Q_INIT_RESOURCE(traducoes);
#endif
}

namespace lurvana::app {

const char* const TITULO = "Tervalho e CC — The Sims 4";

QString qcaminho(const std::filesystem::path& p) {
  return QString::fromStdString(text::path_to_utf8(p));
}

std::filesystem::path caminho_de(const QString& s) { return text::to_path(s.toStdString()); }

const std::map<std::string, QColor>& C() {
  static const std::map<std::string, QColor> c = {
      {"fundo", QColor("#c3d9eb")},       {"cartao", QColor("#ffffff")},
      {"borda", QColor("#9dbfda")},       {"texto", QColor("#1e3a52")},
      {"texto_suave", QColor("#4a6a85")}, {"azul", QColor("#1b8ede")},
      {"azul_escuro", QColor("#0d5d9e")}, {"azul_claro", QColor("#e1f0fb")},
      {"azul_hover", QColor("#cbe4f7")},  {"verde", QColor("#3fae2d")},
      {"verde_hover", QColor("#358f26")}, {"verde_escuro", QColor("#1e7a1e")},
      {"grad_ini", QColor(16, 108, 200)}, {"grad_fim", QColor(86, 189, 246)},
  };
  return c;
}

QColor cor(const char* nome) { return C().at(nome); }

QFont fonte(const QString& familia, int pontos, bool negrito, bool sublinhado) {
  QFont f(familia, pontos);
  // "Segoe UI Semibold" is its own family on Windows; elsewhere ask for the weight.
  if (familia.endsWith("Semibold")) {
    f.setFamilies({familia, familia.left(familia.size() - 9)});
    f.setWeight(QFont::DemiBold);
  }
  if (negrito) f.setBold(true);
  f.setUnderline(sublinhado);
  return f;
}

static QString hex(const QColor& c) { return c.name(QColor::HexRgb); }

static Cabecalho::Item novo_item(Cabecalho::Item::Tipo tipo, QPolygonF pontos, QColor preench,
                                 QColor contorno = QColor(), int largura = 0) {
  Cabecalho::Item it;
  it.tipo = tipo;
  it.pontos = std::move(pontos);
  it.preenchimento = preench;
  it.contorno = contorno;
  it.largura_contorno = largura;
  return it;
}

// ---------------------------------------------------------------- header

Cabecalho::Cabecalho(QWidget* pai) : QWidget(pai) {
  setFixedHeight(66);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
}

void Cabecalho::resizeEvent(QResizeEvent*) { _redesenhar_cabecalho(width(), height()); }

void Cabecalho::_redesenhar_cabecalho(int w, int h) {
  if (w == _larg_cabecalho) return;
  _larg_cabecalho = w;
  ++redesenhos;
  itens_.clear();
  const QColor a = cor("grad_ini"), b = cor("grad_fim");
  const double div = std::max(w, 1);
  for (int x = 0;; x += 3) {
    double t = x / div;
    QColor c(static_cast<int>(a.red() + (b.red() - a.red()) * t),
             static_cast<int>(a.green() + (b.green() - a.green()) * t),
             static_cast<int>(a.blue() + (b.blue() - a.blue()) * t));
    Item it = novo_item(Item::Retangulo, QPolygonF({QPointF(x, 0), QPointF(x + 3, h)}), c, c);
    itens_.push_back(it);
    if (x >= w) break;
  }
  const int cy = h / 2;
  QPointF T(40, cy - 24), R(54, cy), B(40, cy + 24), L(26, cy), M(40, cy);
  auto tri = [&](QPointF p1, QPointF p2, QPointF p3, const char* c) {
    itens_.push_back(novo_item(Item::Poligono, QPolygonF({p1, p2, p3}), QColor(c)));
  };
  tri(T, M, L, "#4ac533");
  tri(T, R, M, "#8ceb5a");
  tri(M, R, B, "#269422");
  tri(L, M, B, "#17691c");
  itens_.push_back(
      novo_item(Item::Contorno, QPolygonF({T, R, B, L}), QColor(), QColor("#0e4f12"), 2));
  Item titulo = novo_item(Item::Texto, {}, QColor("white"));
  titulo.texto = "Tervalho e CC";
  titulo.fonte = fonte("Segoe UI Semibold", 15);
  titulo.ancora = QPointF(72, cy - 10);
  itens_.push_back(titulo);
  Item sub = novo_item(Item::Texto, {}, QColor("#dff0fb"));
  sub.texto =
      QString::fromUtf8("The Sims 4  ·  Sims, casas, CC e mods — TSR, Galeria e CurseForge");
  sub.fonte = fonte("Segoe UI", 9);
  sub.ancora = QPointF(73, cy + 13);
  itens_.push_back(sub);
  Item ret =
      novo_item(Item::Retangulo, QPolygonF({QPointF(w - 116, cy - 14), QPointF(w - 14, cy + 14)}),
                QColor("#0d5d9e"));
  ret.tag = "apoiar";
  itens_.push_back(ret);
  Item txt = novo_item(Item::Texto, {}, QColor("white"));
  txt.fonte = fonte("Segoe UI Semibold", 10);
  txt.ancora_centro = true;
  txt.tag = "apoiar";
  if (ha_fonte_de_emoji()) {
    txt.texto = QString::fromUtf8("💚 Apoiar");
    txt.ancora = QPointF(w - 65, cy);
  } else {
    // No font on this system draws the emoji (Wine, a bare Linux): a drawn
    // green heart takes its place, so the button never shows an empty box.
    QPainterPath coracao;
    const QPointF c(w - 96, cy + 1);
    coracao.moveTo(c + QPointF(0, 5));
    coracao.cubicTo(c + QPointF(-9, -1), c + QPointF(-5, -8), c + QPointF(0, -3));
    coracao.cubicTo(c + QPointF(5, -8), c + QPointF(9, -1), c + QPointF(0, 5));
    Item forma = novo_item(Item::Poligono, coracao.toFillPolygon(), QColor("#6ddc4f"));
    forma.tag = "apoiar";
    itens_.push_back(forma);
    txt.texto = QString::fromUtf8("Apoiar");
    txt.ancora = QPointF(w - 58, cy);
  }
  itens_.push_back(txt);
  update();
}

bool ha_fonte_de_emoji() {
  static const bool ha = [] {
    for (const QString& f : QFontDatabase::families()) {
      if (f.contains("emoji", Qt::CaseInsensitive)) return true;
    }
    return false;
  }();
  return ha;
}

QRectF Cabecalho::area_item(const Item& it) const {
  if (it.tipo == Item::Texto) {
    QFontMetricsF fm(it.fonte);
    QSizeF s(fm.horizontalAdvance(it.texto), fm.height());
    QPointF topo = it.ancora_centro ? it.ancora - QPointF(s.width() / 2, s.height() / 2)
                                    : it.ancora - QPointF(0, s.height() / 2);
    return QRectF(topo, s);
  }
  if (it.tipo == Item::Retangulo) return QRectF(it.pontos[0], it.pontos[1]).normalized();
  return it.pontos.boundingRect();
}

bool Cabecalho::sobre_apoiar(QPointF p) const {
  for (const auto& it : itens_) {
    if (it.tag == "apoiar" && area_item(it).contains(p)) return true;
  }
  return false;
}

void Cabecalho::paintEvent(QPaintEvent*) {
  QPainter p(this);
  for (const auto& it : itens_) {
    switch (it.tipo) {
      case Item::Retangulo:
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(QRectF(it.pontos[0], it.pontos[1]), it.preenchimento);
        break;
      case Item::Poligono:
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(it.preenchimento);
        p.drawPolygon(it.pontos);
        break;
      case Item::Contorno:
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(it.contorno, it.largura_contorno));
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(it.pontos);
        break;
      case Item::Texto: {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(it.preenchimento);
        p.setFont(it.fonte);
        QRectF r = area_item(it);
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, it.texto);
        break;
      }
    }
  }
}

void Cabecalho::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && sobre_apoiar(e->position())) emit apoiar();
}

void Cabecalho::mouseMoveEvent(QMouseEvent* e) {
  if (sobre_apoiar(e->position()))
    setCursor(Qt::PointingHandCursor);
  else
    unsetCursor();
}

void Cabecalho::leaveEvent(QEvent*) { unsetCursor(); }

// ---------------------------------------------------------------- check box

EstiloCaixa::EstiloCaixa(QObject* dono) : QProxyStyle() { setParent(dono); }

void EstiloCaixa::drawPrimitive(PrimitiveElement pe, const QStyleOption* op, QPainter* p,
                                const QWidget* w) const {
  if (pe != PE_IndicatorCheckBox) return QProxyStyle::drawPrimitive(pe, op, p, w);
  // A white box with the theme's border; ticked, a blue tick inside it.
  QRectF r = QRectF(op->rect).adjusted(0.5, 0.5, -0.5, -0.5);
  p->save();
  p->setRenderHint(QPainter::Antialiasing, true);
  p->setPen(QPen(cor("borda"), 1));
  p->setBrush(Qt::white);
  p->drawRect(r);
  if (op->state & State_On) {
    QPen pen(cor("azul"), std::max(1.5, r.width() / 6.0));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    const double x = r.x(), y = r.y(), l = r.width(), a = r.height();
    p->drawPolyline(
        QPolygonF({QPointF(x + l * 0.22, y + a * 0.52), QPointF(x + l * 0.42, y + a * 0.72),
                   QPointF(x + l * 0.78, y + a * 0.30)}));
  }
  p->restore();
}

// ---------------------------------------------------------------- buttons

QPushButton* App::_botao(QWidget* pai, const QString& texto, std::function<void()> comando,
                         bool primario) {
  auto* b = new QPushButton(texto, pai);
  QString fundo = hex(cor(primario ? "verde" : "azul_claro"));
  QString sob = hex(cor(primario ? "verde_hover" : "azul_hover"));
  QString letra = primario ? "white" : hex(cor("azul_escuro"));
  b->setFont(primario ? fonte("Segoe UI Semibold", 10) : fonte("Segoe UI", 9));
  b->setFlat(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(QString("QPushButton{background:%1;color:%3;border:none;padding:5px 14px;}"
                           "QPushButton:hover{background:%2;color:%3;}"
                           "QPushButton:pressed{background:%2;color:%3;}")
                       .arg(fundo, sob, letra));
  QObject::connect(b, &QPushButton::clicked, b, [comando = std::move(comando)] {
    if (comando) comando();
  });
  return b;
}

// ---------------------------------------------------------------- main window

static QFrame* cartao(QWidget* pai) {
  auto* f = new QFrame(pai);
  f->setObjectName("cartao");
  f->setStyleSheet(QString("QFrame#cartao{background:%1;border:1px solid %2;}")
                       .arg(hex(cor("cartao")), hex(cor("borda"))));
  return f;
}

App::App(Dialogos& dialogos, QWidget* pai) : QWidget(pai), dialogos_(dialogos) {
  setWindowTitle(QString::fromUtf8(TITULO));
  resize(780, 600);
  setMinimumSize(640, 480);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, cor("fundo"));
  setPalette(pal);
  setAutoFillBackground(true);
  setAcceptDrops(true);  // files, archives and links dropped on the window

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
  botao = _botao(
      card, QString::fromUtf8("Baixar e instalar"), [this] { baixar(); }, true);
  linha->addWidget(entrada, 1);
  linha->addWidget(botao);
  lcard->addLayout(linha);
  lcard->addSpacing(9);
  auto* opcoes = new QHBoxLayout();
  opcoes->setSpacing(0);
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
  botao_local =
      _botao(card, QString::fromUtf8("Instalar arquivos do PC…"), [this] { instalar_local(); });
  botao_desinstalar = _botao(card, QString::fromUtf8("Desinstalar…"), [this] { desinstalar(); });
  opcoes->addWidget(var_requeridos);
  opcoes->addSpacing(12);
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
  opcoes->addStretch(1);
  botao_cancelar_espera = _botao(card, QString::fromUtf8("Cancelar espera"), [this] {
    // One hand-off at a time, or all of them.
    QMenu* m = menu_espera();
    m->exec(botao_cancelar_espera->mapToGlobal(QPoint(0, botao_cancelar_espera->height())));
    m->deleteLater();
  });
  botao_cancelar_espera->setObjectName("cancelar_espera");
  botao_cancelar_espera->setVisible(false);
  opcoes->addWidget(botao_cancelar_espera);
  opcoes->addSpacing(8);
  opcoes->addWidget(botao_local);
  opcoes->addSpacing(8);
  opcoes->addWidget(botao_desinstalar);
  lcard->addLayout(opcoes);
  // The game folder in use, and a way to change it without editing a file.
  lcard->addSpacing(8);
  auto* linha_pasta = new QHBoxLayout();
  linha_pasta->setSpacing(8);
  rotulo_pasta = new QLabel(card);
  rotulo_pasta->setObjectName("pasta_jogo");
  rotulo_pasta->setTextFormat(Qt::PlainText);
  rotulo_pasta->setFont(fonte("Segoe UI", 8));
  rotulo_pasta->setStyleSheet(
      QString("color:%1;background:%2;").arg(hex(cor("texto_suave")), hex(cor("cartao"))));
  botao_pasta = _botao(card, QString::fromUtf8("Pasta do jogo…"), [this] { janela_pasta_jogo(); });
  botao_pasta->setObjectName("botao_pasta");
  botao_abrir_mods = _botao(card, QString::fromUtf8("Abrir pasta Mods"), [this] {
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
  botao_cancelar = _botao(corpo, QString::fromUtf8("Cancelar"), [this] {
    trabalhos_->cancelar_atual();
    set_status("Cancelando…", COR_AVISO);
  });
  botao_cancelar->setObjectName("cancelar");
  botao_limpar =
      _botao(corpo, QString::fromUtf8("Limpar fila"), [this] { trabalhos_->limpar_fila(); });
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

  trabalhos_ = std::make_unique<Trabalhos>(*this);
  mostrar_pasta_jogo();

  if (auto d = config::ts4_dir()) {
    log("Pasta do jogo: " + text::path_to_utf8(std::filesystem::absolute(*d)));
  } else {
    log("ATENÇÃO: pasta do The Sims 4 não encontrada! Edite o arquivo config.json e informe o "
        "caminho em \"ts4_dir\".");
  }
  QTimer::singleShot(150, this, [this] { _despejar_log(); });
  // The Downloads folder is watched by a thread of the job layer; the window
  // only shows whether hand-offs wait.
  trabalhos_->iniciar_vigia([this] { return instalar_downloads_.load(); });
  auto* relogio = new QTimer(this);
  connect(relogio, &QTimer::timeout, this, [this] { verificar_navegador(); });
  relogio->start(1000);
}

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

void App::perguntar_item(const std::string& arquivo,
                         const std::vector<navegador::Entrega>& opcoes) {
  QPointer<App> eu(this);
  QMetaObject::invokeMethod(
      this,
      [eu, arquivo, opcoes] {
        if (eu) eu->_perguntar_item(arquivo, opcoes);
      },
      Qt::QueuedConnection);
}

void App::instalado_do_navegador() {
  QPointer<App> eu(this);
  QMetaObject::invokeMethod(
      this,
      [eu] {
        if (eu && !eu->isActiveWindow()) QApplication::alert(eu, 0);
      },
      Qt::QueuedConnection);
}

void App::abrir_no_navegador(const std::string& url) {
  QPointer<App> eu(this);
  QString u = QString::fromStdString(url);
  QMetaObject::invokeMethod(
      this,
      [eu, u] {
        if (eu) eu->dialogos_.abrir_url(u);
      },
      Qt::QueuedConnection);
}

App::~App() { trabalhos_.reset(); }

void App::log(const std::string& linha) {
  std::lock_guard g(fila_log_mx_);
  fila_log.push_back(linha);
}

void App::_despejar_log() {
  // A burst is appended in time slices: no pump holds the window for more
  // than about 40 ms; the rest waits for the next turn of the event loop.
  auto inicio = std::chrono::steady_clock::now();
  const auto fatia = std::chrono::milliseconds(40);
  bool resta = false;
  QScrollBar* rolagem = log_area->verticalScrollBar();
  const bool no_fim = rolagem->value() >= rolagem->maximum();
  for (;;) {
    std::vector<std::string> lote;
    {
      std::lock_guard g(fila_log_mx_);
      std::size_t n = std::min<std::size_t>(fila_log.size(), 500);
      lote.assign(std::make_move_iterator(fila_log.begin()),
                  std::make_move_iterator(fila_log.begin() + static_cast<std::ptrdiff_t>(n)));
      fila_log.erase(fila_log.begin(), fila_log.begin() + static_cast<std::ptrdiff_t>(n));
      resta = !fila_log.empty();
    }
    if (lote.empty()) break;
    // Follow new lines only when the player was already at the end; a
    // document cursor leaves the player's selection alone.
    QTextCursor c(log_area->document());
    c.movePosition(QTextCursor::End);
    QString texto;
    for (const auto& l : lote) texto += QString::fromStdString(l) + "\n";
    c.insertText(texto);
    if (!resta || std::chrono::steady_clock::now() - inicio >= fatia) break;
  }
  if (no_fim) rolagem->setValue(rolagem->maximum());
  // The running job's progress, at most once a pump.
  Progresso p;
  {
    std::lock_guard g(progresso_mx_);
    p = progresso_;
    progresso_.novo = false;
  }
  if (p.novo) {
    barra->setVisible(p.ativo);
    botao_cancelar->setVisible(p.ativo);
    botao_limpar->setVisible(p.ativo);
    if (p.ativo) {
      if (p.fracao) {
        barra->setRange(0, 1000);
        barra->setValue(static_cast<int>(*p.fracao * 1000));
      } else {
        barra->setRange(0, 0);  // busy
      }
      status->setText(QString::fromStdString(p.texto));
      QPalette pal = status->palette();
      pal.setColor(QPalette::WindowText, QColor(COR_TRABALHANDO));
      status->setPalette(pal);
    }
  }
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count();
  maior_pump_ms = std::max(maior_pump_ms, ms);
  QTimer::singleShot(resta ? 0 : 150, this, [this] { _despejar_log(); });
}

void App::progresso(const std::string& texto, std::optional<double> fracao) {
  std::lock_guard g(progresso_mx_);
  progresso_ = {texto, fracao, true, true};
}

void App::fim_progresso() {
  std::lock_guard g(progresso_mx_);
  progresso_ = {"", std::nullopt, false, true};
}

void App::mostrar_pasta_jogo() {
  if (auto d = config::ts4_dir()) {
    rotulo_pasta->setText(QString::fromUtf8("Pasta do jogo: ") +
                          qcaminho(std::filesystem::absolute(*d)));
  } else {
    rotulo_pasta->setText(
        QString::fromUtf8("Pasta do jogo: não encontrada — escolha em “Pasta do jogo…”"));
  }
}

void App::set_status(const std::string& texto, const std::string& c) {
  QPointer<App> eu(this);
  QString t = QString::fromStdString(texto);
  QColor q(QString::fromStdString(c));
  QMetaObject::invokeMethod(
      this,
      [eu, t, q] {
        if (!eu) return;
        eu->status->setText(t);
        QPalette p = eu->status->palette();
        p.setColor(QPalette::WindowText, q);
        eu->status->setPalette(p);
      },
      Qt::QueuedConnection);
}

void App::mostrar_externos(const std::vector<ExternalLink>& links) {
  QPointer<App> eu(this);
  QMetaObject::invokeMethod(
      this,
      [eu, links] {
        if (eu) eu->_mostrar_externos(links);
      },
      Qt::QueuedConnection);
}

// ---------------------------------------------------------------- submission

std::optional<std::pair<Job, std::string>> App::_classificar_link(const std::string& texto) {
  return classificar_link(texto);
}

std::vector<std::string> separar_links(const std::string& texto) {
  std::vector<std::string> out;
  std::size_t inicio = 0;
  while (inicio <= texto.size()) {
    std::size_t fim = texto.find_first_of("\r\n", inicio);
    if (fim == std::string::npos) fim = texto.size();
    std::string linha = text::trim_unicode(texto.substr(inicio, fim - inicio));
    inicio = fim + 1;
    if (linha.empty()) continue;
    // Several addresses on one line are split at white space.
    std::vector<std::string> partes;
    std::u32string u = text::utf8_to_u32(linha);
    std::u32string atual;
    for (char32_t c : u) {
      if (text::espaco_unicode(c)) {
        if (!atual.empty()) partes.push_back(text::u32_to_utf8(atual));
        atual.clear();
      } else {
        atual.push_back(c);
      }
    }
    if (!atual.empty()) partes.push_back(text::u32_to_utf8(atual));
    std::size_t enderecos = 0;
    for (const auto& p : partes) {
      std::string b = text::lower_ascii(p);
      enderecos +=
          b.rfind("http://", 0) == 0 || b.rfind("https://", 0) == 0 || b.rfind("www.", 0) == 0;
    }
    if (enderecos >= 2)
      out.insert(out.end(), partes.begin(), partes.end());
    else
      out.push_back(linha);
  }
  return out;
}

bool App::enfileirar_texto(const std::string& texto) {
  auto links = separar_links(texto);
  std::vector<std::string> desconhecidos;
  std::size_t enfileirados = 0;
  for (const auto& l : links) {
    auto job = _classificar_link(l);
    if (!job) {
      desconhecidos.push_back(l);
      continue;
    }
    enfileirar(std::move(job->first), job->second);
    ++enfileirados;
  }
  if (!desconhecidos.empty()) {
    std::string msg = sites::mensagem_link_desconhecido();
    if (links.size() > 1) {
      std::string lista;
      for (const auto& d : desconhecidos) lista += "\n• " + d;
      msg = "Não reconheci " + std::to_string(desconhecidos.size()) + " dos " +
            std::to_string(links.size()) + " links (os outros entraram na fila):" + lista + "\n\n" +
            msg;
    }
    dialogos_.aviso(this, QString::fromUtf8(TITULO), QString::fromStdString(msg));
  }
  return enfileirados > 0;
}

void App::baixar() {
  std::string texto = text::trim_unicode(entrada->text().toStdString());
  if (texto.empty()) {
    dialogos_.info(this, QString::fromUtf8(TITULO),
                   QString::fromUtf8("Cole o link do Sim, CC ou mod primeiro."));
    return;
  }
  if (enfileirar_texto(texto)) entrada->clear();
}

void App::receber(const QStringList& itens) {
  std::vector<std::string> arquivos;
  std::string textos;
  for (const QString& i : argumentos_absolutos(itens)) {
    QFileInfo f(i);
    if (f.isFile()) {
      // As the system writes paths (Qt gives "/" on Windows too).
      arquivos.push_back(text::path_to_utf8(caminho_de(QDir::toNativeSeparators(i))));
    } else if (!i.trimmed().isEmpty()) {
      textos += i.toStdString() + "\n";
    }
  }
  if (!arquivos.empty()) {
    std::string desc = std::to_string(arquivos.size()) + " arquivo(s) do PC";
    enfileirar(Job{TrabalhoLocal{std::move(arquivos)}}, desc);
  }
  if (!textos.empty()) enfileirar_texto(textos);
}

void App::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls() || e->mimeData()->hasText()) e->acceptProposedAction();
}

void App::dropEvent(QDropEvent* e) {
  QStringList itens;
  if (e->mimeData()->hasUrls()) {
    for (const QUrl& u : e->mimeData()->urls())
      itens << (u.isLocalFile() ? u.toLocalFile() : u.toString());
  } else {
    itens << e->mimeData()->text();
  }
  e->acceptProposedAction();
  raise();
  activateWindow();
  receber(itens);
}

void App::instalar_local() {
  QStringList escolhidos = dialogos_.abrir_arquivos(
      this, QString::fromUtf8("Escolha os arquivos baixados (zip, rar, package, tray…)"),
      QString::fromUtf8("Arquivos do The Sims 4 (*.zip *.rar *.7z *.package *.ts4script "
                        "*.trayitem *.householdbinary *.hhi *.sgi *.bpi *.blueprint *.rmi "
                        "*.room);;Todos os arquivos (*.*)"));
  if (escolhidos.isEmpty()) return;
  std::vector<std::string> caminhos;
  for (const auto& s : escolhidos) caminhos.push_back(QDir::toNativeSeparators(s).toStdString());
  std::string desc = std::to_string(caminhos.size()) + " arquivo(s) do PC";
  enfileirar(Job{TrabalhoLocal{std::move(caminhos)}}, desc);
}

// ---------------------------------------------------------------- entry point

void definir_icone(const std::filesystem::path& pasta) {
  for (const auto& c : {pasta / "icone.ico", pasta / "lurvana" / "icone.ico"}) {
    std::error_code ec;
    if (!std::filesystem::exists(c, ec)) continue;
    // The first one that exists decides, loadable or not.
    QImageReader leitor(qcaminho(c));
    if (leitor.canRead()) QApplication::setWindowIcon(QIcon(qcaminho(c)));
    return;
  }
}

bool instalar_traducoes() {
  iniciar_recurso_traducoes();
  QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
  auto* tradutor = new QTranslator(QCoreApplication::instance());
  // Inside the program first; then a "translations" folder beside it; then Qt's own.
  const QString pastas[] = {QStringLiteral(":/traducoes"),
                            qcaminho(config::APP_DIR() / "translations"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
  for (const QString& pasta : pastas) {
    if (tradutor->load(QLocale(QLocale::Portuguese, QLocale::Brazil), "qtbase", "_", pasta)) {
      QCoreApplication::installTranslator(tradutor);
      return true;
    }
  }
  delete tradutor;
  return false;
}

int executar(int argc, char** argv) {
  QApplication qapp(argc, argv);
  const QStringList args = argumentos_absolutos(qapp.arguments().mid(1));
  InstanciaUnica instancia(qcaminho(config::APP_DIR()));
  std::string aviso_instancia;
  if (!instancia.primeira()) {
    // Another copy runs for this folder: it gets the links and comes forward.
    const auto r = instancia.entregar(args);
    if (r == InstanciaUnica::Entrega::entregue) return 0;
    if (r == InstanciaUnica::Entrega::outro_usuario) {
      aviso_instancia =
          "ATENÇÃO: um programa de outro usuário deste computador atendeu no lugar do Tervalho. "
          "Não entreguei nada a ele; abri esta janela.";
    }
  }
  platform::declarar_dpi();
  instalar_traducoes();
  store::limpar_temporarios();  // what saves of a killed earlier run left behind
  config::ambiente().downloads_dir = [] {
    return caminho_de(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
  };
  definir_icone(config::APP_DIR());
  static DialogosQt dialogos;
  auto* app = new App(dialogos);
  if (!aviso_instancia.empty()) app->log(aviso_instancia);
  instancia.escutar([app](const QStringList& recebidos) {
    app->showNormal();
    app->raise();
    app->activateWindow();
    app->receber(recebidos);
  });
  app->show();
  // No game folder yet: the window to choose one opens by itself.
  if (!config::pasta_jogo_utilizavel())
    QTimer::singleShot(0, app, [app] { app->janela_pasta_jogo(); });
  if (!args.isEmpty()) app->receber(args);
  int rc = qapp.exec();
  // A job may still be running: end at once, without waiting for the worker.
  std::fflush(stdout);
  std::_Exit(rc);
}

}  // namespace lurvana::app
