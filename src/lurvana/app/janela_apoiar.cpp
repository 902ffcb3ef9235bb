// SPDX-License-Identifier: GPL-3.0-or-later
// The donation window: the Pix "copia e cola" payload and its QR code.
#include <QClipboard>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "lurvana/app/app.h"

// The texts live in the program (a resource of this static library).
static void iniciar_recurso_licencas() { Q_INIT_RESOURCE(licencas); }

namespace lurvana::app {

namespace {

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

// The QR code and its caption; nothing when the encoder fails.
void secao_qr(QWidget* w, QVBoxLayout* lay, const std::function<doacao::Matriz()>& gerar_qr) {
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
}

// The payload as text and the button that copies it.
void secao_copia_e_cola(QWidget* w, QVBoxLayout* lay) {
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

  QPushButton* copiar_btn = botao_plano(w, QString::fromUtf8("Copiar código Pix"), nullptr, true);
  copiar_btn->setObjectName("copiar");
  // Its width is fixed for both texts, so the thanks never re-lays out the
  // window (whose size follows its contents): the emoji is counted as a
  // square the height of the font, never measured (under Wine its width
  // could come back absurd and the window with it).
  {
    const QFontMetrics fm(copiar_btn->font());
    const int texto =
        std::max(fm.horizontalAdvance(QString::fromUtf8("Copiar código Pix")),
                 fm.horizontalAdvance(QString::fromUtf8("Copiado! Obrigado ")) + fm.height());
    copiar_btn->setFixedWidth(std::max(
        copiar_btn->sizeHint().width(),
        texto + (copiar_btn->sizeHint().width() - fm.horizontalAdvance(copiar_btn->text()))));
  }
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
}

// The program's licence and the third-party notices, from inside the program.
QWidget* abrir_licencas(QWidget* pai) {
  iniciar_recurso_licencas();
  auto* w = janela_secundaria(pai, QString::fromUtf8("Licenças"));
  w->setObjectName("licencas");
  auto* lay = new QVBoxLayout(w);
  auto* texto = new QPlainTextEdit(w);
  texto->setObjectName("texto_licencas");
  texto->setReadOnly(true);
  QString tudo;
  for (const char* nome : {":/licencas/TERCEIROS.md", ":/licencas/LICENSE"}) {
    QFile f(QString::fromLatin1(nome));
    if (f.open(QIODevice::ReadOnly)) tudo += QString::fromUtf8(f.readAll()) + "\n\n";
  }
  texto->setPlainText(tudo);
  lay->addWidget(texto);
  w->resize(720, 560);
  w->show();
  return w;
}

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

  secao_qr(w, lay, gerar_qr);
  secao_copia_e_cola(w, lay);
  auto* chave = rotulo(w,
                       QString::fromUtf8("Chave: %1 · você escolhe o valor")
                           .arg(QString::fromUtf8(doacao::CHAVE_PIX)),
                       "texto_suave", fonte("Segoe UI", 8));
  chave->setContentsMargins(0, 0, 0, 4);
  lay->addWidget(chave, 0, Qt::AlignHCenter);
  auto* licencas = new QLabel(QStringLiteral("<a href=\"#\">Licenças</a>"), w);
  licencas->setObjectName("link_licencas");
  licencas->setFont(fonte("Segoe UI", 8));
  licencas->setContentsMargins(0, 0, 0, 8);
  QObject::connect(licencas, &QLabel::linkActivated, w, [w] { abrir_licencas(w); });
  lay->addWidget(licencas, 0, Qt::AlignHCenter);
  w->show();
  return w;
}

}  // namespace lurvana::app
