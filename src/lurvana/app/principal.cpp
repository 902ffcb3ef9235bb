// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lurvana/app/app.h"
#include "lurvana/app/instancia.h"
#include "lurvana/config/ambiente.h"
#include "lurvana/config/pasta_jogo.h"
#include "lurvana/config/preferencias.h"
#include "lurvana/install/busca_cc.h"
#include "lurvana/install/colecao.h"
#include "lurvana/limites.h"
#include "lurvana/platform/lixeira.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/atualizacoes.h"
#include "lurvana/store/registro.h"
#include "lurvana/store/store.h"
#include "lurvana/text/texto.h"

// In a static library a resource's initialiser is linked only when named
// (and Q_INIT_RESOURCE names it at global scope).
static void iniciar_recurso_traducoes() {
#ifdef TERVALHO_TRADUCOES_EMBUTIDAS
  Q_INIT_RESOURCE(traducoes);
#endif
}

namespace lurvana::app {

void definir_icone(const std::filesystem::path& pasta) {
  for (const auto& c : {pasta / "icone.ico", pasta / "lurvana" / "icone.ico"}) {
    std::error_code ec;
    if (!std::filesystem::exists(c, ec)) continue;
    // The first one that exists decides, loadable or not.
    QImageReader leitor(qcaminho(c));
    if (leitor.canRead()) QApplication::setWindowIcon(QIcon(qcaminho(c)));
    return;
  }
  // Installed by a package: the icon it put in the system's theme.
  if (QIcon::hasThemeIcon(QStringLiteral("tervalho-e-cc")))
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tervalho-e-cc")));
}

namespace {

// Texts of Qt's file dialog that its Portuguese translation lacks (the
// context was renamed in Qt 6): asked first, it answers only for these.
class TraducoesQueFaltam : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* contexto, const char* texto, const char* desambiguacao,
                    int n) const override {
    (void)desambiguacao;
    (void)n;
    if (std::strcmp(contexto, "QAbstractFileIconProvider") != 0) return {};
    if (std::strcmp(texto, "Folder") == 0) return QString::fromUtf8("Pasta");
    if (std::strcmp(texto, "Drive") == 0) return QString::fromUtf8("Unidade");
    if (std::strcmp(texto, "File") == 0) return QString::fromUtf8("Arquivo");
    if (std::strcmp(texto, "%1 File") == 0) return QString::fromUtf8("Arquivo %1");
    return {};
  }
};

}  // namespace

bool instalar_traducoes() {
  iniciar_recurso_traducoes();
  QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
  auto* tradutor = new QTranslator(QCoreApplication::instance());
  // Inside the program first; then a "translations" folder beside it; then Qt's own.
  const QString pastas[] = {QStringLiteral(":/traducoes"),
                            qcaminho(platform::executavel_dir() / "translations"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
  for (const QString& pasta : pastas) {
    if (tradutor->load(QLocale(QLocale::Portuguese, QLocale::Brazil), "qtbase", "_", pasta)) {
      QCoreApplication::installTranslator(tradutor);
      QCoreApplication::installTranslator(new TraducoesQueFaltam(QCoreApplication::instance()));
      return true;
    }
  }
  delete tradutor;
  return false;
}

// What the program did not install leaves only through the system's recycle bin.
void definir_lixeira_do_sistema() {
  platform::definir_lixeira([](const std::filesystem::path& p,
                               std::string& erro) -> std::optional<std::filesystem::path> {
    QString onde;
    if (QFile::moveToTrash(qcaminho(p), &onde)) return caminho_de(onde);
    erro = "o sistema não deixou mandar o arquivo para a lixeira";
    return std::nullopt;
  });
}

void escolher_plataforma_qt() {
  const std::string p = platform::plataforma_qt();
  if (!p.empty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(p));
}

int executar(int argc, char** argv) {
  escolher_plataforma_qt();
  QApplication qapp(argc, argv);
  // The menu entry the Linux packages install (Wayland finds the icon through it).
  QGuiApplication::setDesktopFileName(QStringLiteral("tervalho-e-cc"));
  const QStringList args = argumentos_absolutos(qapp.arguments().mid(1));
  InstanciaUnica instancia(qcaminho(config::app_dir()));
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
  config::ambiente().downloads_do_sistema = [] {
    return caminho_de(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
  };
  definir_icone(platform::executavel_dir());
  definir_lixeira_do_sistema();
  // The core first, the window after: the window goes first, and before it
  // goes the core's threads stop (below).
  Nucleo nucleo;
  DialogosQt dialogos;
  App janela(dialogos, nucleo);
  App* app = &janela;
  if (!aviso_instancia.empty()) app->log(aviso_instancia);
  app->log("Seus registros (instalados, downloads, configuração) ficam em: " +
           text::path_to_utf8(config::app_dir()));
  if (const std::string aviso = config::aviso_ts4_dir(); !aviso.empty()) app->log(aviso);
  // First in the queue, off the UI thread: what a kill left halfway (moves,
  // an installation, an update, a health fix) is finished or undone, each
  // said in the log, before anything else moves a file.
  app->enfileirar(Job{TrabalhoFuncao{"retomar", trabalho_retomar}},
                  "terminar o que ficou pela metade");
  instancia.escutar([app](const QStringList& recebidos) {
    app->showNormal();
    app->raise();
    app->activateWindow();
    app->receber(recebidos);
  });
  app->show();
  // An empty Documents folder never wins silently over the folder the game uses.
  config::EscolhaInicial escolha;
  try {
    escolha = config::escolher_pasta_inicial();
  } catch (const std::exception& e) {
    app->log(std::string("ERRO: ") + e.what());
  }
  using Como = config::EscolhaInicial::Como;
  if (escolha.como == Como::escolhida) {
    app->log("Pasta do jogo: " + text::path_to_utf8(escolha.pasta) + " (" + escolha.onde +
             "). Escolhi esta porque o jogo já a usa (tem o Options.ini ou a pasta Mods); a pasta "
             "do jogo em Documentos está vazia. Para mudar, use “Pasta do jogo…”.");
  } else if (escolha.como == Como::perguntar) {
    app->log(
        "Achei mais de uma pasta do jogo em uso neste computador; escolha a certa na janela "
        "“Pasta do jogo”.");
  }
  // No game folder yet, or several to choose from: the window to choose one opens by itself.
  if (!config::pasta_jogo_utilizavel() || escolha.como == Como::perguntar)
    QTimer::singleShot(0, app, [app] { app->janela_pasta_jogo(); });
  // A search for a broken item goes on where it stopped (even after a restart).
  if (busca::carregar()) QTimer::singleShot(0, app, [app] { app->retomar_busca(); });
  // What the player put in Mods and Tray by hand since the last look (only
  // the folders' times are read when nothing changed).
  app->enfileirar(Job{TrabalhoExaminar{true}}, "examinar a pasta do jogo");
  // Off the UI thread, after the exam (an error report names a mod the
  // library must already know): mods switched off, a game update, new reports.
  app->enfileirar(Job{TrabalhoFuncao{"verificar o jogo", trabalho_verificar_jogo}},
                  "verificar o jogo");
  // Newer versions of what came from CurseForge and direct links, once a day
  // when the player asked for it.
  if (config::preferencia(PROCURAR_ATUALIZACOES_AO_ABRIR, false) &&
      store::ler_novidades().verificado_em != store::hoje_iso())
    app->enfileirar(Job{TrabalhoProcurarAtualizacoes{true}}, "procurar atualizações");
  if (!args.isEmpty()) app->receber(args);
  // A signal to end (the session closing, a `kill`) closes like the window does.
  platform::fim_por_sinal();
  QTimer sinais;
  QObject::connect(&sinais, &QTimer::timeout, &qapp, [] {
    if (platform::fim_pedido()) QCoreApplication::quit();
  });
  sinais.start(200);
  const int rc = qapp.exec();
  // A running job stops at its next safe point (what it placed stays
  // recorded); only a thread stuck past the deadline ends the process here,
  // without destroying what it still uses.
  if (!nucleo.encerrar(limites::ESPERA_ENCERRAR)) {
    std::fputs("Tervalho: um trabalho não parou a tempo; fechando assim mesmo.\n", stderr);
    std::fflush(nullptr);
    platform::terminar_ja(rc);
  }
  return rc;
}

}  // namespace lurvana::app
