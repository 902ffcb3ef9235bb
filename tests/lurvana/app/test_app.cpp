// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <thread>

#include "lurvana/app/app.h"
#include "lurvana/app/instancia.h"
#include "lurvana/app/modelo_biblioteca.h"
#include "lurvana/config/config.h"
#include "lurvana/config/preferencias.h"
#include "lurvana/install/busca_cc.h"
#include "lurvana/install/colecao.h"
#include "lurvana/install/saude.h"
#include "lurvana/platform/lixeira.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/platform/so.h"
#include "lurvana/sites/tsr.h"
#include "lurvana/store/atualizacoes.h"
#include "lurvana/store/registro.h"
#include "support/apoio.h"
#include "support/sites_falsos.h"

using namespace lurvana;
using namespace lurvana::app;
using ::testing::ElementsAre;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class DialogosGravados : public Dialogos {
 public:
  struct Caixa {
    std::string tipo, titulo, texto;
  };
  std::vector<Caixa> caixas;
  std::vector<std::string> urls;
  QStringList arquivos;
  bool resposta = true;
  QString titulo_arquivos, filtros;

  void info(QWidget*, const QString& t, const QString& x) override {
    caixas.push_back({"info", t.toStdString(), x.toStdString()});
  }
  void aviso(QWidget*, const QString& t, const QString& x) override {
    caixas.push_back({"aviso", t.toStdString(), x.toStdString()});
  }
  bool pergunta(QWidget*, const QString& t, const QString& x) override {
    caixas.push_back({"pergunta", t.toStdString(), x.toStdString()});
    return resposta;
  }
  QStringList abrir_arquivos(QWidget*, const QString& t, const QString& f) override {
    titulo_arquivos = t;
    filtros = f;
    return arquivos;
  }
  void abrir_url(const QString& u) override { urls.push_back(u.toStdString()); }
  QString pasta_escolhida;
  QString escolher_pasta(QWidget*, const QString&) override { return pasta_escolhida; }
};

// The table's cells as the player reads them, in the order shown.
std::vector<std::vector<std::string>> linhas_da_tabela(QTableView* t) {
  std::vector<std::vector<std::string>> r;
  auto* m = t->model();
  for (int i = 0; i < m->rowCount(); ++i) {
    r.emplace_back();
    for (int c = 0; c < m->columnCount(); ++c)
      r.back().push_back(m->index(i, c).data().toString().toStdString());
  }
  return r;
}

void selecionar(QTableView* t, int linha) {
  t->selectionModel()->select(t->model()->index(linha, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Processes events until the condition holds (or a generous bound passes).
template <typename F>
bool ate(F cond, int ms = 5000) {
  return QTest::qWaitFor(cond, ms);
}

class JanelaTest : public ::testing::Test {
 protected:
  apoio::Ambiente amb;
  DialogosGravados dlg;
  Nucleo nucleo;
  std::unique_ptr<App> app;
  void SetUp() override {
    app = std::make_unique<App>(dlg, nucleo);
    app->show();
    QApplication::processEvents();
  }
  void TearDown() override { app.reset(); }
  QString log() { return app->log_area->toPlainText(); }
  QColor cor_status() { return app->status->palette().color(QPalette::WindowText); }
};

}  // namespace

TEST_F(JanelaTest, CabecalhoCoresEBotaoApoiar) {
  ASSERT_EQ(app->width(), 780);
  ASSERT_EQ(app->cabecalho->height(), 66);
  QImage img = app->cabecalho->grab().toImage();
  EXPECT_EQ(img.pixelColor(0, 20).name(), "#106cc8");
  EXPECT_EQ(img.pixelColor(390, 2).name(), "#3394df");
  // The last column starts at the right edge and carries the end colour.
  const auto& itens = app->cabecalho->itens();
  auto ultima = std::find_if(itens.begin(), itens.end(), [](const auto& i) {
    return i.tipo == Cabecalho::Item::Retangulo && i.pontos[0].x() == 780 && i.tag.isEmpty();
  });
  ASSERT_NE(ultima, itens.end());
  EXPECT_EQ(ultima->preenchimento.name(), "#56bdf6");
  auto botao = std::find_if(itens.begin(), itens.end(), [](const auto& i) {
    return i.tipo == Cabecalho::Item::Retangulo && i.tag == "apoiar";
  });
  ASSERT_NE(botao, itens.end());
  EXPECT_EQ(botao->pontos[0].x(), 664);
  EXPECT_EQ(botao->pontos[1].x(), 766);
  EXPECT_EQ(img.pixelColor(666, 21).name(), "#0d5d9e");

  auto janelas = [&] { return app->findChildren<QWidget*>("apoiar").size(); };
  QTest::mouseClick(app->cabecalho, Qt::LeftButton, {}, QPoint(600, 33));  // beside it
  QTest::mouseClick(app->cabecalho, Qt::LeftButton, {}, QPoint(300, 10));
  EXPECT_EQ(janelas(), 0);
  QTest::mouseClick(app->cabecalho, Qt::LeftButton, {}, QPoint(670, 22));  // the rectangle
  EXPECT_EQ(janelas(), 1);
  QTest::mouseClick(app->cabecalho, Qt::LeftButton, {}, QPoint(715, 33));  // the text
  EXPECT_EQ(janelas(), 2);

  // A resize that keeps the width redraws nothing; a new width does.
  int antes = app->cabecalho->redesenhos;
  app->cabecalho->redesenhar(780, 80);
  EXPECT_EQ(app->cabecalho->redesenhos, antes);
  app->resize(900, 600);
  QApplication::processEvents();
  EXPECT_EQ(app->cabecalho->redesenhos, antes + 1);
  EXPECT_EQ(app->cabecalho->largura_desenhada, 900);
}

TEST_F(JanelaTest, StatusELogComBomba) {
  EXPECT_EQ(app->status->text(), "Pronto.");
  EXPECT_EQ(cor_status().name(), "#1e7a1e");
  // The game-folder line waits for the first pump, 150 ms after the window.
  EXPECT_EQ(log(), "");
  ASSERT_TRUE(ate([&] { return !log().isEmpty(); }));
  EXPECT_EQ(log(), QString::fromStdString("Pasta do jogo: " + amb.jogo.string() + "\n"));

  app->set_status("Pronto. Instalação concluída!");
  app->set_status("Trabalhando", Tom::trabalhando);
  app->set_status("Pronto. Instalação concluída!");
  QApplication::processEvents();
  EXPECT_EQ(app->status->text(), QString::fromUtf8("Pronto. Instalação concluída!"));
  EXPECT_EQ(cor_status().name(), "#006400");

  std::thread t([&] {
    for (int i = 0; i < 3; ++i) app->log("linha " + std::to_string(i));
  });
  t.join();
  app->log("\ncom quebra\nduas linhas");
  ASSERT_TRUE(ate([&] { return log().endsWith("duas linhas\n"); }));
  EXPECT_TRUE(log().endsWith("linha 0\nlinha 1\nlinha 2\n\ncom quebra\nduas linhas\n"));
  EXPECT_TRUE(app->log_area->isReadOnly());
}

TEST(JanelaSemJogo, AvisoNoLog) {
  apoio::Ambiente amb(/*com_jogo=*/false);
  DialogosGravados dlg;
  Nucleo nucleo;
  App app(dlg, nucleo);
  ASSERT_TRUE(ate([&] { return !app.log_area->toPlainText().isEmpty(); }));
  EXPECT_EQ(app.log_area->toPlainText(),
            QString::fromUtf8(
                "ATENÇÃO: pasta do The Sims 4 não encontrada. Escolha a pasta do jogo na janela "
                "“Pasta do jogo”.\n"));
}

TEST_F(JanelaTest, DoacaoComECopiaQr) {
  auto* w = app->apoiar();
  QApplication::processEvents();
  EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Apoiar o projeto 💚"));
  auto* qr = w->findChild<QWidget*>("qr");
  ASSERT_NE(qr, nullptr);
  int n = static_cast<int>(doacao::matriz_qr().size());
  EXPECT_EQ(qr->width(), doacao::geometria_qr(n).lado);
  EXPECT_NE(w->findChild<QLabel*>("legenda_qr"), nullptr);
  auto* campo = w->findChild<QLineEdit*>("payload");
  EXPECT_TRUE(campo->isReadOnly());
  EXPECT_EQ(campo->text().toStdString(), doacao::payload_pix());
  auto* copiar = w->findChild<QPushButton*>("copiar");
  QTest::mouseClick(copiar, Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), campo->text());
  EXPECT_EQ(copiar->text(), QString::fromUtf8("Copiado! Obrigado 💚"));
  ASSERT_TRUE(ate([&] { return copiar->text() == QString::fromUtf8("Copiar código Pix"); }, 6000));
  // "Licenças" shows the program's licence and every library's notice, from inside the program.
  auto* licencas = w->findChild<QLabel*>("link_licencas");
  ASSERT_NE(licencas, nullptr);
  emit licencas->linkActivated(QStringLiteral("#"));
  auto* texto = w->findChild<QPlainTextEdit*>("texto_licencas");
  ASSERT_NE(texto, nullptr);
  for (const char* parte : {"GNU GENERAL PUBLIC LICENSE", "Qt 6", "libcurl", "libarchive", "RE2",
                            "libqrencode", "nlohmann/json", "GNU LESSER GENERAL PUBLIC LICENSE"})
    EXPECT_TRUE(texto->toPlainText().contains(QString::fromUtf8(parte))) << parte;
  // Closed before the text returns: nothing left behind.
  QTest::mouseClick(copiar, Qt::LeftButton);
  w->close();
  QTest::qWait(50);
  EXPECT_EQ(app->findChildren<QWidget*>("apoiar").size(), 0);
}

// Item names hold emoji and CJK: the log, the library and the Pix window draw
// them (on Windows through DirectWrite; Qt's GDI engine crashed on them).
TEST_F(JanelaTest, NomesComEmojiECjkSeDesenham) {
  const char* nomes[] = {"Coração 💚", "ドレス", "沙发 🛋️"};
  config::Json reg = store::load_registry();
  for (const char* n : nomes) {
    app->log(std::string("Instalado: ") + n + ".package");
    reg[n] = {{"arquivos", config::Json::array()}};
  }
  store::save_registry(reg);
  ASSERT_TRUE(ate([&] { return log().contains(QString::fromUtf8(nomes[2])); }));
  EXPECT_FALSE(app->grab().toImage().isNull());
  QTest::mouseClick(app->botao_instalados, Qt::LeftButton);
  auto* w = app->findChild<QWidget*>("instalados");
  ASSERT_NE(w, nullptr);
  auto* t = w->findChild<QTableView*>("tabela");
  ASSERT_TRUE(ate([&] { return t->model()->rowCount() == 3; }));
  EXPECT_FALSE(w->grab().toImage().isNull());
  auto* pix = app->apoiar();
  QApplication::processEvents();
  EXPECT_FALSE(pix->grab().toImage().isNull());
  for (const char* n : nomes) EXPECT_TRUE(log().contains(QString::fromUtf8(n))) << n;
}

TEST_F(JanelaTest, DoacaoSemCodificadorDeQr) {
  app->gerar_qr = []() -> doacao::Matriz { throw std::runtime_error("sem qr"); };
  auto* w = app->apoiar();
  EXPECT_EQ(w->findChild<QWidget*>("qr"), nullptr);
  EXPECT_EQ(w->findChild<QLabel*>("legenda_qr"), nullptr);
  EXPECT_NE(w->findChild<QLabel*>("ou_copia"), nullptr);
  app->gerar_qr = [] { return doacao::Matriz{}; };
  auto* w2 = app->apoiar();
  EXPECT_EQ(w2->findChild<QWidget*>("qr"), nullptr);
  EXPECT_TRUE(dlg.caixas.empty());
}

TEST_F(JanelaTest, InstalarDoPcEDesinstalarPelaJanela) {
  // Cancelled: nothing queued.
  QTest::mouseClick(app->botao_local, Qt::LeftButton);
  EXPECT_FALSE(app->trabalhos().ocupado());
  EXPECT_EQ(dlg.titulo_arquivos,
            QString::fromUtf8("Escolha os arquivos baixados (zip, rar, package, tray…)"));
  EXPECT_EQ(dlg.filtros,
            QString::fromUtf8("Arquivos do The Sims 4 (*.zip *.rar *.7z *.package *.ts4script "
                              "*.trayitem *.householdbinary *.hhi *.sgi *.bpi *.blueprint *.rmi "
                              "*.room *.midi);;Todos os arquivos (*.*)"));
  apoio::PastaTemp pc;
  apoio::escrever(pc / "Casa.package", "c");
  apoio::escrever(pc / "Arvore.trayitem", "a");
  apoio::escrever(pc / "Zeta.package", "z");
  dlg.arquivos = {QString::fromStdString((pc / "Casa.package").string()),
                  QString::fromStdString((pc / "Arvore.trayitem").string()),
                  QString::fromStdString((pc / "Zeta.package").string())};
  QTest::mouseClick(app->botao_local, Qt::LeftButton);
  app->trabalhos().esperar_ocioso();
  // The window reads the job's outcome, not its log.
  ASSERT_TRUE(ate([&] { return app->terminados() == 1; }));
  EXPECT_EQ(app->ultimo_resultado()->desfecho, Desfecho::concluido);
  EXPECT_EQ(contagem(app->ultimo_resultado()->stats.mods), 2);
  EXPECT_EQ(contagem(app->ultimo_resultado()->stats.tray), 1);

  // The table: Portuguese order (case ignored), counts, sizes, dates, origins.
  config::Json reg = store::load_registry();
  reg["casinha"] = {{"arquivos", config::Json::array()}};
  store::save_registry(reg);
  QTest::mouseClick(app->botao_instalados, Qt::LeftButton);
  auto* w = app->findChild<QWidget*>("instalados");
  ASSERT_NE(w, nullptr);
  auto* t = w->findChild<QTableView*>("tabela");
  ASSERT_TRUE(ate([&] { return t->model()->rowCount() == 4; }));
  const std::string d = store::hoje_iso();
  const std::string br = d.substr(8, 2) + "/" + d.substr(5, 2) + "/" + d.substr(0, 4);
  using Linhas = std::vector<std::vector<std::string>>;
  EXPECT_EQ(
      linhas_da_tabela(t),
      (Linhas{{"", "Arvore", "Sims e casas", "1", "1 byte", br, "Arvore.trayitem", "Ativo", ""},
              {"", "Casa", "CC", "1", "1 byte", br, "Casa.package", "Ativo", ""},
              {"", "casinha", "", "0", "", "", "", "Ativo", ""},
              {"", "Zeta", "CC", "1", "1 byte", br, "Zeta.package", "Ativo", ""}}));
  EXPECT_EQ(w->windowTitle(), "Instalados");
  EXPECT_EQ(t->selectionMode(), QAbstractItemView::ExtendedSelection);
  auto* confirmar = w->findChild<QPushButton*>("confirmar");
  QTest::mouseClick(confirmar, Qt::LeftButton);
  ASSERT_EQ(dlg.caixas.size(), 1u);
  EXPECT_EQ(dlg.caixas[0].texto, "Escolha pelo menos um item da lista.");
  t->sortByColumn(ModeloBiblioteca::NOME, Qt::DescendingOrder);  // Zeta, casinha, Casa, Arvore
  selecionar(t, 0);
  selecionar(t, 3);
  dlg.resposta = false;
  QTest::mouseClick(confirmar, Qt::LeftButton);
  // In the order the list shows them.
  EXPECT_EQ(dlg.caixas.back().texto,
            "Remover 2 instalação(ões) (2 arquivo(s)) das pastas do jogo?\n\n• Zeta\n• Arvore");
  EXPECT_EQ(dlg.caixas.back().titulo, TITULO);
  EXPECT_TRUE(w->isVisible());
  dlg.resposta = true;
  QTest::mouseClick(confirmar, Qt::LeftButton);
  app->trabalhos().esperar_ocioso();
  ASSERT_TRUE(ate([&] {
    return log().contains(QString::fromUtf8("Desinstalação concluída: 2 arquivo(s) removido(s)."));
  }));
  EXPECT_FALSE(fs::exists(amb.jogo / "Tray" / "Arvore.trayitem"));
  EXPECT_TRUE(fs::exists(amb.jogo / "Mods" / "Baixados Automaticamente" / "Casa" / "Casa.package"));
  EXPECT_FALSE(fs::exists(amb.jogo / "Mods" / "Baixados Automaticamente" / "Zeta"));
  // The window stays and is read again, in the order it had.
  EXPECT_TRUE(w->isVisible());
  ASSERT_TRUE(ate([&] { return t->model()->rowCount() == 2; }));
  const auto linhas = linhas_da_tabela(t);
  EXPECT_EQ(linhas[0][ModeloBiblioteca::NOME], "casinha");
  EXPECT_EQ(linhas[1][ModeloBiblioteca::NOME], "Casa");
}

// An empty library still opens, with its buttons: Diagnóstico, the health
// report, the exam and the search live there.
TEST_F(JanelaTest, NadaParaDesinstalarEEntradaVazia) {
  QTest::mouseClick(app->botao_instalados, Qt::LeftButton);
  EXPECT_TRUE(dlg.caixas.empty());
  auto* bib = app->findChild<QWidget*>("instalados");
  ASSERT_NE(bib, nullptr);
  auto* aviso = bib->findChild<QLabel*>("aviso");
  ASSERT_TRUE(
      ate([&] { return aviso->text().contains(QString::fromUtf8("biblioteca está vazia")); }));
  EXPECT_EQ(bib->findChild<QTableView*>("tabela")->model()->rowCount(), 0);
  for (const char* botao : {"diagnostico", "saude", "examinar", "procurar_problema"})
    EXPECT_NE(bib->findChild<QPushButton*>(botao), nullptr) << botao;
  QTest::mouseClick(bib->findChild<QPushButton*>("diagnostico"), Qt::LeftButton);
  EXPECT_TRUE(ate([&] { return app->findChild<QWidget*>("diagnostico") != nullptr; }));
  app->entrada->setText("   ");
  QTest::keyClick(app->entrada, Qt::Key_Return);
  ASSERT_EQ(dlg.caixas.size(), 1u);
  EXPECT_EQ(dlg.caixas[0].tipo, "info");
  EXPECT_EQ(dlg.caixas[0].texto, "Cole o link do Sim, CC ou mod primeiro.");
  EXPECT_EQ(app->entrada->text(), "   ");
}

TEST_F(JanelaTest, JanelaDeLinksExternos) {
  std::vector<ExternalLink> links;
  for (int i = 0; i < 40; ++i) {
    std::string u = "https://exemplo.com/item/" + std::to_string(i);
    links.push_back({u, i == 0 ? u : "Item número " + std::to_string(i)});
  }
  app->mostrar_externos(links);  // posted from "the worker"
  ASSERT_TRUE(ate([&] { return app->findChild<QWidget*>("externos") != nullptr; }));
  auto* w = app->findChild<QWidget*>("externos");
  EXPECT_EQ(w->windowTitle(), "Itens de outros sites");
  auto labels = w->findChildren<QLabel*>("link");
  ASSERT_EQ(labels.size(), 40);
  EXPECT_EQ(labels[0]->text(), QString::fromUtf8("🔗 https://exemplo.com/item/0"));
  EXPECT_EQ(labels[1]->text(), QString::fromUtf8("🔗 Item número 1"));
  auto* area = w->findChild<QScrollArea*>("area_links");
  QApplication::processEvents();
  EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
  EXPECT_GE(area->widget()->height(), labels.last()->geometry().bottom());
  QTest::mouseClick(labels[3], Qt::LeftButton);
  EXPECT_THAT(dlg.urls, ElementsAre("https://exemplo.com/item/3"));
  dlg.urls.clear();
  auto* todos = w->findChild<QPushButton*>("abrir_todos");
  QTest::mouseClick(todos, Qt::LeftButton);
  ASSERT_EQ(dlg.urls.size(), 40u);
  EXPECT_EQ(dlg.urls[0], "https://exemplo.com/item/0");
  EXPECT_EQ(dlg.urls[39], "https://exemplo.com/item/39");
}

TEST_F(JanelaTest, BaixarReconheceEEnfileira) {
  apoio::SitesFalsos sites;
  apoio::EnderecosFalsos enderecos(sites);
  apoio::ItemTsr item;
  item.pagina =
      "<title>The Sims Resource - Vaso</title>{\"id\": 1234567, \"requiredDownloadExternalLinks\": "
      "[{\"download\": \"https://patreon.com/v\"}]}";
  apoio::PastaTemp t;
  apoio::escrever_zip(t / "v.zip", {{"vaso.package", "v"}});
  item.conteudo = apoio::ler(t / "v.zip");
  sites.item_tsr("1234567", item);
  app->entrada->setText("  https://www.thesimsresource.com/downloads/details/id/1234567/ \t");
  QTest::keyClick(app->entrada, Qt::Key_Return);
  EXPECT_EQ(app->entrada->text(), "");
  app->trabalhos().esperar_ocioso();
  ASSERT_TRUE(ate([&] { return app->findChild<QWidget*>("externos") != nullptr; }));
  ASSERT_TRUE(ate([&] {
    return log().contains(QString::fromUtf8("  - https://patreon.com/v: https://patreon.com/v"));
  }));
  EXPECT_TRUE(log().contains(QString::fromUtf8("\n=== Vaso ===\n")));
  ASSERT_TRUE(ate(
      [&] { return app->status->text() == QString::fromUtf8("Pronto. Instalação concluída!"); }));
  EXPECT_EQ(cor_status().name(), "#006400");
  // A refused link keeps its text and warns with the domains.
  app->entrada->setText("ftp://loja.com/a.zip");
  QTest::mouseClick(app->botao, Qt::LeftButton);
  ASSERT_FALSE(dlg.caixas.empty());
  EXPECT_EQ(dlg.caixas.back().tipo, "aviso");
  EXPECT_EQ(dlg.caixas.back().texto,
            "Não reconheci esse link.\n\nFunciona com: página de item do thesimsresource.com, item "
            "da Galeria em "
            "ea.com, mod do curseforge.com, ou qualquer link que baixe um arquivo direto.");
  EXPECT_EQ(app->entrada->text(), "ftp://loja.com/a.zip");
}

TEST(Icone, PrimeiroCandidatoQueExisteDecide) {
  apoio::PastaTemp p;
  QApplication::setWindowIcon(QIcon());
  definir_icone(p.path());  // neither candidate: the toolkit's icon, no message
  EXPECT_TRUE(QApplication::windowIcon().isNull());
  fs::create_directories(p.path() / "lurvana");
  fs::copy_file(
      fs::path(LURVANA_FIXTURES).parent_path().parent_path() / "src" / "resources" / "icone.ico",
      p.path() / "lurvana" / "icone.ico");
  definir_icone(p.path());  // only the second candidate exists
  EXPECT_FALSE(QApplication::windowIcon().isNull());
  QApplication::setWindowIcon(QIcon());
  apoio::escrever(p.path() / "icone.ico", "não é um ícone");
  definir_icone(p.path());  // the first exists but cannot be loaded: the second is not tried
  EXPECT_TRUE(QApplication::windowIcon().isNull());
}

// The explanation at the top of both secondary windows shows its whole text,
// wrapped at 530 pixels.
TEST_F(JanelaTest, ExplicacoesInteiras) {
  app->janela_externos({{"https://exemplo.com/a", "A"}});
  store::save_registry({{"Casa", {{"data", "2026-01-01"}, {"arquivos", {"/x/a.package"}}}}});
  app->desinstalar();
  for (const char* nome : {"externos", "instalados"}) {
    auto* w = app->findChild<QWidget*>(nome);
    ASSERT_NE(w, nullptr) << nome;
    QApplication::processEvents();
    auto* l = w->findChild<QLabel*>("explicacao");
    ASSERT_NE(l, nullptr) << nome;
    EXPECT_EQ(l->contentsRect().width(), 530) << nome;
    EXPECT_GE(l->height(), l->heightForWidth(l->width())) << nome;
    // The whole text fits, wrapped, whatever the system's font.
    const QRect texto = QFontMetrics(l->font()).boundingRect(
        QRect(0, 0, l->contentsRect().width(), 100000), Qt::TextWordWrap, l->text());
    EXPECT_LE(texto.height(), l->contentsRect().height()) << nome;
    EXPECT_GT(texto.height(), QFontMetrics(l->font()).lineSpacing()) << nome;  // it wraps
    w->close();
  }
}

// Small window faults: the player's selection in the log, the start of the
// Pix payload, the ticked box, titles from web pages as plain text.
TEST_F(JanelaTest, LogPixCaixaETitulos) {
  for (int i = 0; i < 200; ++i) app->log("linha " + std::to_string(i));
  ASSERT_TRUE(ate([&] { return log().contains("linha 199"); }));
  auto* barra = app->log_area->verticalScrollBar();
  EXPECT_EQ(barra->value(), barra->maximum());  // at the end: follows
  // The player scrolls up and selects something: new lines change neither.
  QTextCursor c(app->log_area->document());
  c.setPosition(20);
  c.setPosition(35, QTextCursor::KeepAnchor);
  app->log_area->setTextCursor(c);
  barra->setValue(10);
  const QString selecionado = app->log_area->textCursor().selectedText();
  app->log("mais uma");
  ASSERT_TRUE(ate([&] { return log().contains("mais uma"); }));
  EXPECT_EQ(barra->value(), 10);
  EXPECT_EQ(app->log_area->textCursor().selectedText(), selecionado);
  EXPECT_FALSE(selecionado.isEmpty());

  auto* w = app->apoiar();
  auto* campo = w->findChild<QLineEdit*>("payload");
  EXPECT_EQ(campo->cursorPosition(), 0);
  w->close();

  // Ticked: a white box with a blue tick in it.
  app->var_requeridos->setChecked(true);
  QStyleOptionButton op;
  op.initFrom(app->var_requeridos);
  QRect r = app->var_requeridos->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &op,
                                                         app->var_requeridos);
  QImage img = app->var_requeridos->grab().toImage();
  int brancos = 0, azuis = 0;
  for (int y = r.top() + 2; y < r.bottom() - 1; ++y) {
    for (int x = r.left() + 2; x < r.right() - 1; ++x) {
      QColor px = img.pixelColor(x, y);
      brancos += px == QColor(Qt::white);
      azuis += px.blue() > 150 && px.red() < 120;
    }
  }
  EXPECT_GT(brancos, 0);
  EXPECT_GT(azuis, 0);
  app->var_requeridos->setChecked(false);
  img = app->var_requeridos->grab().toImage();
  azuis = 0;
  for (int y = r.top() + 2; y < r.bottom() - 1; ++y)
    for (int x = r.left() + 2; x < r.right() - 1; ++x)
      azuis += img.pixelColor(x, y).blue() > 150 && img.pixelColor(x, y).red() < 120;
  EXPECT_EQ(azuis, 0);

  // A title that begins with a tag is shown as it is.
  auto* ext = app->janela_externos({{"https://exemplo.com/b", "<b>Negrito</b> & <i>x</i>"}});
  auto* l = ext->findChild<QLabel*>("link");
  EXPECT_EQ(l->textFormat(), Qt::PlainText);
  EXPECT_EQ(l->text(), QString::fromUtf8("🔗 <b>Negrito</b> & <i>x</i>"));
  app->set_status("<b>Casa</b>");
  QApplication::processEvents();
  EXPECT_EQ(app->status->textFormat(), Qt::PlainText);
}

// Qt's own buttons speak Portuguese.
TEST(Traducoes, PerguntaDizSimENao) {
  apoio::Ambiente amb;
  ASSERT_TRUE(instalar_traducoes());
  QStringList textos;
  QTimer::singleShot(0, [&] {
    auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(caixa, nullptr);
    for (auto* b : caixa->buttons()) textos << b->text().remove('&');
    caixa->button(QMessageBox::No)->click();
  });
  DialogosQt d;
  EXPECT_FALSE(d.pergunta(nullptr, "Tervalho", "Remover?"));
  EXPECT_TRUE(textos.contains("Sim")) << textos.join(",").toStdString();
  EXPECT_TRUE(textos.contains(QString::fromUtf8("Não"))) << textos.join(",").toStdString();
}

// One copy per program folder: a later start hands over its arguments.
TEST(InstanciaUnicaTest, SegundaEntregaAPrimeira) {
  apoio::PastaTemp pasta, outra, privada;
  const QString p = qcaminho(pasta.path());
  const QString priv = qcaminho(privada.path());
  InstanciaUnica primeira(p, nullptr, priv);
  ASSERT_TRUE(primeira.primeira());
  QStringList recebidos;
  ASSERT_TRUE(primeira.escutar([&](const QStringList& a) { recebidos = a; }));
  InstanciaUnica segunda(p, nullptr, priv);
  EXPECT_FALSE(segunda.primeira());
  // Another program folder is another copy.
  InstanciaUnica de_outra_pasta(qcaminho(outra.path()), nullptr, priv);
  EXPECT_TRUE(de_outra_pasta.primeira());
  EXPECT_NE(InstanciaUnica::nome_para(p), InstanciaUnica::nome_para(qcaminho(outra.path())));
  std::atomic<int> entregou{-1};
  std::thread t([&] {
    entregou = static_cast<int>(
        segunda.entregar({"https://exemplo.com/a.zip", QString::fromUtf8("Casa Água.zip")}));
  });
  ASSERT_TRUE(ate([&] { return entregou.load() != -1; }, 15000));
  t.join();
  EXPECT_EQ(entregou.load(), static_cast<int>(InstanciaUnica::Entrega::entregue));
  EXPECT_EQ(recebidos,
            QStringList({"https://exemplo.com/a.zip", QString::fromUtf8("Casa Água.zip")}));
}

// The lock and the socket live where only this user can go; a program of
// someone else at the other end gets nothing, from either side.
TEST(InstanciaUnicaTest, SoParaOMesmoUsuario) {
  apoio::PastaTemp pasta, privada;
  const QString p = qcaminho(pasta.path());
  const QString priv = qcaminho(privada.path());
#ifndef _WIN32
  // The platform's own folder: private to this user.
  const fs::path propria = platform::pasta_privada(config::ambiente().temp_dir);
  ASSERT_FALSE(propria.empty());
  EXPECT_EQ(fs::status(propria).permissions() & fs::perms::all, fs::perms::owner_all);
  InstanciaUnica padrao(p);
  EXPECT_EQ(caminho_de(padrao.nome()).parent_path(), propria);
#endif
  // The first copy sees a stranger: the connection is closed unread.
  InstanciaUnica primeira(p, nullptr, priv);
  ASSERT_TRUE(primeira.primeira());
  primeira.mesmo_usuario = [](qintptr, bool) { return false; };
  int vezes = 0;
  ASSERT_TRUE(primeira.escutar([&](const QStringList&) { ++vezes; }));
  InstanciaUnica segunda(p, nullptr, priv);
  std::atomic<int> r{-1};
  std::thread t(
      [&] { r = static_cast<int>(segunda.entregar({"https://exemplo.com/a.zip"}, 3000)); });
  ASSERT_TRUE(ate([&] { return r.load() != -1; }, 15000));
  t.join();
  EXPECT_NE(r.load(), static_cast<int>(InstanciaUnica::Entrega::entregue));
  EXPECT_EQ(vezes, 0);
  // A later start that finds a stranger's program answering says so and keeps its links.
  primeira.mesmo_usuario = [](qintptr, bool) { return true; };
  InstanciaUnica terceira(p, nullptr, priv);
  terceira.mesmo_usuario = [](qintptr, bool) { return false; };
  r = -1;
  std::thread t2(
      [&] { r = static_cast<int>(terceira.entregar({"https://exemplo.com/b.zip"}, 3000)); });
  ASSERT_TRUE(ate([&] { return r.load() != -1; }, 15000));
  t2.join();
  EXPECT_EQ(r.load(), static_cast<int>(InstanciaUnica::Entrega::outro_usuario));
  EXPECT_EQ(vezes, 0);
}

// Several links pasted at once, links and files from outside, drops.
TEST_F(JanelaTest, VariosLinksArquivosEArrastar) {
  struct Caso {
    const char* texto;
    std::vector<std::string> links;
  } casos[] = {
      {"https://a.com/x.zip", {"https://a.com/x.zip"}},
      {"https://a.com/Meu CC.zip", {"https://a.com/Meu CC.zip"}},  // one address: kept whole
      {"https://a.com/x.zip https://b.com/y.zip", {"https://a.com/x.zip", "https://b.com/y.zip"}},
      {" https://a.com/x.zip\r\n\r\nwww.b.com/y.zip\n", {"https://a.com/x.zip", "www.b.com/y.zip"}},
      // A word between two addresses is no link.
      {"https://a.com/x.zip\tnada https://c.com/z.7z",
       {"https://a.com/x.zip", "https://c.com/z.7z"}},
  };
  for (const auto& c : casos) EXPECT_EQ(separar_links(c.texto), c.links) << c.texto;

  std::vector<std::string> feitos;
  std::mutex mx;
  app->trabalhos().interceptar = [&](const Job& j) {
    std::lock_guard g(mx);
    if (auto* l = std::get_if<TrabalhoLocal>(&j)) {
      for (const auto& a : l->caminhos) feitos.push_back("local " + a);
    } else {
      feitos.push_back(descrever(j));
    }
    return true;
  };
  app->entrada->setText(
      "https://a.com/x.zip https://b.com/y.zip\nftp://nao.com/z\nhttps://www.thesimsresource.com/"
      "downloads/details/id/1234567/");
  QTest::mouseClick(app->botao, Qt::LeftButton);
  app->trabalhos().esperar_ocioso();
  EXPECT_THAT(feitos, ElementsAre("direto https://a.com/x.zip", "direto https://b.com/y.zip",
                                  "tsr 1234567"));
  ASSERT_EQ(dlg.caixas.size(), 1u);  // one warning for the one not recognised
  EXPECT_THAT(dlg.caixas[0].texto, ::testing::HasSubstr("Não reconheci 1 dos 4 links"));
  EXPECT_THAT(dlg.caixas[0].texto, ::testing::HasSubstr("• ftp://nao.com/z"));
  EXPECT_EQ(app->entrada->text(), "");

  // From the command line (or a later start): files and links.
  feitos.clear();
  apoio::PastaTemp pc;
  apoio::escrever(pc / "a.package", "a");
  apoio::escrever(pc / "b.zip", "b");
  app->receber({QString::fromStdString((pc / "a.package").string()), "https://a.com/x.zip",
                QString::fromStdString((pc / "b.zip").string())});
  app->trabalhos().esperar_ocioso();
  EXPECT_THAT(feitos,
              ElementsAre("local " + (pc / "a.package").string(),
                          "local " + (pc / "b.zip").string(), "direto https://a.com/x.zip"));

  // Dropped on the window.
  feitos.clear();
  auto* mime = new QMimeData();
  mime->setUrls({QUrl::fromLocalFile(QString::fromStdString((pc / "a.package").string())),
                 QUrl("https://c.com/z.7z")});
  QDragEnterEvent entra(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(app.get(), &entra);
  EXPECT_TRUE(entra.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(app.get(), &drop);
  app->trabalhos().esperar_ocioso();
  EXPECT_THAT(feitos,
              ElementsAre("local " + (pc / "a.package").string(), "direto https://c.com/z.7z"));
  delete mime;
}

// The progress bar follows the running job and hides afterwards; the game
// folder is chosen in the window; the library filters and marks missing files.
TEST_F(JanelaTest, ProgressoPastaDoJogoEBiblioteca) {
  app->progresso("Baixando x.zip — 1,0 MB de 4,0 MB (25%)", 0.25);
  ASSERT_TRUE(ate([&] { return app->barra->isVisible(); }));
  EXPECT_EQ(app->barra->value(), 250);
  EXPECT_TRUE(app->botao_cancelar->isVisible());
  EXPECT_EQ(app->status->text(), QString::fromUtf8("Baixando x.zip — 1,0 MB de 4,0 MB (25%)"));
  app->progresso("Baixando y", std::nullopt);
  ASSERT_TRUE(ate([&] { return app->barra->maximum() == 0; }));  // busy
  app->fim_progresso();
  ASSERT_TRUE(ate([&] { return !app->barra->isVisible(); }));

  // The game folder.
  EXPECT_EQ(app->rotulo_pasta->text(),
            QString::fromStdString("Pasta do jogo: " + amb.jogo.string()));
  auto* w = app->janela_pasta_jogo();
  auto* lista = w->findChild<QListWidget*>("candidatos");
  ASSERT_GE(lista->count(), 1);
  EXPECT_TRUE(lista->item(0)->text().startsWith(QString::fromUtf8("✔ ")));
  apoio::PastaTemp outra;
  dlg.pasta_escolhida = QString::fromStdString(outra.path().string());
  QTest::mouseClick(w->findChild<QPushButton*>("procurar"), Qt::LeftButton);
  EXPECT_EQ(config::ts4_dir(), outra.path());
  EXPECT_EQ(app->rotulo_pasta->text(),
            QString::fromStdString("Pasta do jogo: " + outra.path().string()));
  // A folder inside Mods stands for the game folder that holds it.
  fs::create_directories(outra / "Mods" / "Baixados");
  auto* w2 = app->janela_pasta_jogo();
  dlg.pasta_escolhida = qcaminho(outra / "Mods" / "Baixados");
  QTest::mouseClick(w2->findChild<QPushButton*>("procurar"), Qt::LeftButton);
  EXPECT_EQ(config::ts4_dir(), outra.path());
  ASSERT_TRUE(ate([&] {
    return log().contains(
        QString::fromUtf8("Você escolheu uma pasta Mods ou Tray (ou uma pasta "
                          "dentro dela); usei a pasta do jogo que a contém."));
  }));
  QTest::mouseClick(app->botao_abrir_mods, Qt::LeftButton);
  EXPECT_THAT(
      dlg.urls,
      ElementsAre(QUrl::fromLocalFile(qcaminho(outra.path() / "Mods")).toString().toStdString()));

  // The library.
  apoio::escrever(outra / "Mods" / "a.package", "aaaa");
  store::save_registry(
      {{"Casa",
        {{"data", "2026-01-01"},
         {"arquivos", {(outra / "Mods" / "a.package").string()}},
         {"origem", "https://www.thesimsresource.com/downloads/details/id/1/"}}},
       {"Sumiu", {{"data", "2026-01-02"}, {"arquivos", {"/nao/existe.package"}}}}});
  app->desinstalar();
  auto* bib = app->findChild<QWidget*>("instalados");
  auto* t = bib->findChild<QTableView*>("tabela");
  ASSERT_TRUE(ate([&] { return t->model()->rowCount() == 2; }));
  using Linhas = std::vector<std::vector<std::string>>;
  EXPECT_EQ(
      linhas_da_tabela(t),
      (Linhas{{"", "Casa", "CC", "1", "4 bytes", "01/01/2026", "The Sims Resource", "Ativo", ""},
              {"", "Sumiu", "CC", "1", "", "02/01/2026", "", "⚠ arquivos faltando", ""}}));
  // A row the filter hides leaves the selection: it is never removed unseen.
  selecionar(t, 1);
  bib->findChild<QLineEdit*>("filtro")->setText("thesims");
  ASSERT_EQ(t->model()->rowCount(), 1);
  EXPECT_TRUE(t->selectionModel()->selectedRows().isEmpty());
  selecionar(t, 0);
  dlg.resposta = false;
  QTest::mouseClick(bib->findChild<QPushButton*>("confirmar"), Qt::LeftButton);
  EXPECT_EQ(dlg.caixas.back().texto,
            "Remover 1 instalação(ões) (1 arquivo(s)) das pastas do jogo?\n\n• Casa");
  dlg.urls.clear();
  QTest::mouseClick(bib->findChild<QPushButton*>("abrir_pasta"), Qt::LeftButton);
  EXPECT_THAT(
      dlg.urls,
      ElementsAre(QUrl::fromLocalFile(qcaminho(outra.path() / "Mods")).toString().toStdString()));
}

// The library window follows the library's announcements: a Desativar, an
// installation and an uninstall made by jobs reach its rows (replaced,
// added, removed) with no read of the registry file, and with its filter
// kept; a selected row keeps its conflict line.
TEST_F(JanelaTest, BibliotecaSegueOsAnunciosSemLerOArquivo) {
  apoio::PastaTemp pc;
  using K = apoio::ChaveDbpf;
  apoio::escrever(pc / "Sofá.package", apoio::pacote("s", {K{1, 0, 7}}));
  apoio::escrever(pc / "Mesa.package", apoio::pacote("m", {K{1, 0, 7}}));
  apoio::escrever(pc / "Cama.package", apoio::pacote("c", {K{1, 0, 9}}));
  for (const char* n : {"Sofá.package", "Mesa.package"})
    app->enfileirar(Job{TrabalhoLocal{{text::path_to_utf8(pc / n)}}}, n);
  app->trabalhos().esperar_ocioso();
  app->desinstalar();
  auto* bib = app->findChild<QWidget*>("instalados");
  auto* t = bib->findChild<QTableView*>("tabela");
  ASSERT_TRUE(ate([&] { return t->model()->rowCount() == 2; }));
  auto estado_de = [&](const char* nome) {
    for (const auto& l : linhas_da_tabela(t)) {
      if (l[ModeloBiblioteca::NOME] == nome) return l[ModeloBiblioteca::ESTADO];
    }
    return std::string("(ausente)");
  };
  const int leituras = store::detail::leituras_do_registro;
  app->enfileirar(Job{TrabalhoDesativar{{"Mesa"}, false}}, "desativar");
  ASSERT_TRUE(ate([&] { return estado_de("Mesa") == "Desativado"; }));
  EXPECT_EQ(estado_de("Sofá"), "Ativo");
  app->enfileirar(Job{TrabalhoLocal{{text::path_to_utf8(pc / "Cama.package")}}}, "cama");
  ASSERT_TRUE(ate([&] { return t->model()->rowCount() == 3; }));
  EXPECT_EQ(estado_de("Cama"), "Ativo");
  // The filter stays; a row that comes in matching it shows.
  bib->findChild<QLineEdit*>("filtro")->setText("sofa");
  ASSERT_EQ(t->model()->rowCount(), 1);
  app->enfileirar(Job{TrabalhoDesativar{{"Mesa"}, true}}, "ativar");
  app->trabalhos().esperar_ocioso();
  // Mesa and Sofá override the same resource: said for the selected row.
  selecionar(t, 0);
  ASSERT_TRUE(ate([&] {
    return bib->findChild<QLabel*>("detalhe")->text() ==
           QString::fromUtf8("Conflita com: Mesa (1)");
  }));
  bib->findChild<QLineEdit*>("filtro")->clear();
  app->enfileirar(Job{TrabalhoDesinstalar{{"Cama"}}}, "desinstalar");
  ASSERT_TRUE(ate([&] { return t->model()->rowCount() == 2; }));
  EXPECT_EQ(estado_de("Cama"), "(ausente)");
  EXPECT_EQ(store::detail::leituras_do_registro, leituras);
}

// Browser hand-offs in the window: a file that fits two items asks which; each
// waited-for download can be given up alone.
TEST_F(JanelaTest, PerguntaDoArquivoEListaDeEsperas) {
  auto& t = app->trabalhos();
  auto a = t.entregas().adicionar({.tipo = "externo",
                                   .nome = "Vestido Azul",
                                   .pagina = "https://loja.com/azul",
                                   .palavras = {"vestido", "azul"}});
  auto b = t.entregas().adicionar({.tipo = "externo",
                                   .nome = "Vestido Rosa",
                                   .pagina = "https://loja.com/rosa",
                                   .palavras = {"vestido", "rosa"}});
  apoio::PastaTemp dl;
  apoio::escrever_zip(dl / "Vestido.zip", {{"vestido.package", "v"}});
  ASSERT_TRUE(app->vigia().arquivo_baixado(dl / "Vestido.zip", false));
  ASSERT_TRUE(ate([&] { return app->findChild<QWidget*>("perguntar_item") != nullptr; }));
  auto* w = app->findChild<QWidget*>("perguntar_item");
  EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Este arquivo é de qual item?"));
  auto* opcoes = w->findChild<QListWidget*>("opcoes");
  ASSERT_EQ(opcoes->count(), 2);
  // What is known of each: name, site and when its page opened; nothing preselected.
  EXPECT_TRUE(opcoes->item(1)->text().startsWith(
      QString::fromUtf8("Vestido Rosa — loja.com, página aberta às ")));
  EXPECT_TRUE(opcoes->selectedItems().isEmpty());
  EXPECT_EQ(opcoes->currentRow(), -1);  // no row looks picked either
  EXPECT_FALSE(w->findChild<QPushButton*>("neste_item")->isEnabled());
  // A disabled button looks disabled.
  EXPECT_THAT(w->findChild<QPushButton*>("neste_item")->styleSheet().toStdString(),
              ::testing::HasSubstr("QPushButton:disabled"));
  opcoes->setCurrentRow(1);
  EXPECT_TRUE(w->findChild<QPushButton*>("neste_item")->isEnabled());
  QTest::mouseClick(w->findChild<QPushButton*>("neste_item"), Qt::LeftButton);
  t.esperar_ocioso();
  EXPECT_TRUE(fs::exists(amb.jogo / "Mods" / "Baixados Automaticamente" / "Vestido Rosa" /
                         "vestido.package"));
  // "Cancelar espera": one hand-off alone.
  ASSERT_TRUE(ate([&] {
    app->verificar_navegador();
    return app->botao_cancelar_espera->isVisibleTo(app.get());
  }));
  QMenu* m = app->menu_espera();
  ASSERT_EQ(m->actions().size(), 3);  // Vestido Azul, a separator, all
  EXPECT_EQ(m->actions()[0]->text(), QString::fromUtf8("Parar de esperar: Vestido Azul"));
  m->actions()[0]->trigger();
  EXPECT_EQ(t.entregas().quantas(), 0u);
  (void)a;
  (void)b;
  delete m;

  // One item waited for, known by its id alone: the question is yes or no
  // about it, its row chosen.
  t.entregas().adicionar({.tipo = "tsr",
                          .chave = "1650013",
                          .nome = "Item 1650013",
                          .pagina = "https://www.thesimsresource.com/downloads/details/id/1650013/",
                          .palavras = {"1650013"}});
  ASSERT_TRUE(ate([&] { return app->findChild<QWidget*>("perguntar_item") == nullptr; }));
  apoio::escrever_zip(dl / "Roupa.zip", {{"roupa.package", "r"}});
  ASSERT_TRUE(app->vigia().arquivo_baixado(dl / "Roupa.zip", false));
  ASSERT_TRUE(ate([&] { return app->findChild<QWidget*>("perguntar_item") != nullptr; }));
  auto* w1 = app->findChild<QWidget*>("perguntar_item");
  auto* sim = w1->findChild<QPushButton*>("neste_item");
  EXPECT_TRUE(sim->isEnabled());
  EXPECT_EQ(sim->text(), QString::fromUtf8("Sim, instalar neste item"));
  EXPECT_EQ(w1->findChild<QListWidget*>("opcoes")->selectedItems().size(), 1);
  // Closed unanswered: nothing decided, nothing "como você pediu".
  w1->close();
  ASSERT_TRUE(ate([&] { return log().contains(QString::fromUtf8("sem responder")); }));
  EXPECT_FALSE(log().contains(QString::fromUtf8("como você pediu")));
  EXPECT_EQ(t.entregas().quantas(), 1u);
}

// Portuguese order and an accent-blind filter: "sofa" finds "Sofá", lower
// case sorts among upper case, and the origin is searched too.
TEST(ModeloBiblioteca, OrdemEFiltroSemAcentos) {
  using biblioteca::Estado;
  auto item = [](std::string nome, long long bytes, std::string data, std::string origem,
                 Estado e = Estado::ativo) {
    biblioteca::Item i;
    i.nome = std::move(nome);
    i.arquivos = 1;
    i.bytes = bytes;
    i.data = std::move(data);
    i.origem = std::move(origem);
    i.estado = e;
    return i;
  };
  ModeloBiblioteca m;
  m.definir(ModeloBiblioteca::preparar(
      {item("Zebra", 5, "2026-03-01", "https://www.curseforge.com/sims4/mods/zebra"),
       item("Sofá Moderno", 1200000, "2026-01-02", "/pc/Sofá.zip", Estado::desativado),
       item("sofa antiga", 10, "2025-12-31", "https://www.thesimsresource.com/x/"),
       item("Árvore", 7, "2026-02-01", "", Estado::faltando)}));
  FiltroBiblioteca f(&m, nullptr);
  auto coluna = [&](int c) {
    std::vector<std::string> r;
    for (int i = 0; i < f.rowCount(); ++i)
      r.push_back(f.index(i, c).data().toString().toStdString());
    return r;
  };
  f.sort(ModeloBiblioteca::NOME);
  EXPECT_THAT(coluna(ModeloBiblioteca::NOME),
              ElementsAre("Árvore", "sofa antiga", "Sofá Moderno", "Zebra"));
  EXPECT_THAT(coluna(ModeloBiblioteca::TAMANHO),
              ElementsAre("7 bytes", "10 bytes", "1,2 MB", "5 bytes"));
  EXPECT_THAT(coluna(ModeloBiblioteca::DATA),
              ElementsAre("01/02/2026", "31/12/2025", "02/01/2026", "01/03/2026"));
  EXPECT_THAT(coluna(ModeloBiblioteca::ORIGEM),
              ElementsAre("", "The Sims Resource", "Sofá.zip", "CurseForge"));
  EXPECT_THAT(coluna(ModeloBiblioteca::ESTADO),
              ElementsAre("⚠ arquivos faltando", "Ativo", "Desativado", "Ativo"));
  f.sort(ModeloBiblioteca::TAMANHO, Qt::DescendingOrder);
  EXPECT_THAT(coluna(ModeloBiblioteca::NOME),
              ElementsAre("Sofá Moderno", "sofa antiga", "Árvore", "Zebra"));
  f.sort(ModeloBiblioteca::DATA);
  EXPECT_THAT(coluna(ModeloBiblioteca::NOME),
              ElementsAre("sofa antiga", "Sofá Moderno", "Árvore", "Zebra"));
  f.sort(ModeloBiblioteca::NOME);
  for (const char* busca : {"sofa", "SOFÁ", "  Sofa "}) {
    f.filtrar(QString::fromUtf8(busca));
    EXPECT_THAT(coluna(ModeloBiblioteca::NOME), ElementsAre("sofa antiga", "Sofá Moderno"))
        << busca;
  }
  f.filtrar(QString::fromUtf8("arvore"));
  EXPECT_THAT(coluna(ModeloBiblioteca::NOME), ElementsAre("Árvore"));
  f.filtrar(QString::fromUtf8("curseforge"));  // the origin's whole link is searched
  EXPECT_THAT(coluna(ModeloBiblioteca::NOME), ElementsAre("Zebra"));
}

// The filter finds what the table shows: "já estava" finds the found items
// by their Origem, "script" by their Tipo.
TEST(ModeloBiblioteca, FiltroAchaOQueATabelaMostra) {
  biblioteca::Item achado;
  achado.nome = "Criador X";
  achado.achado = true;
  achado.tipo = "Script";
  biblioteca::Item instalado;
  instalado.nome = "Sofá";
  instalado.origem = "https://www.thesimsresource.com/downloads/1";
  instalado.tipo = "CC";
  ModeloBiblioteca m;
  m.definir(ModeloBiblioteca::preparar({achado, instalado}));
  FiltroBiblioteca f(&m, nullptr);
  auto nomes = [&] {
    std::vector<std::string> r;
    for (int i = 0; i < f.rowCount(); ++i)
      r.push_back(f.index(i, ModeloBiblioteca::NOME).data().toString().toStdString());
    return r;
  };
  f.filtrar(QString::fromUtf8("já estava"));
  EXPECT_THAT(nomes(), ElementsAre("Criador X"));
  f.filtrar(QString::fromUtf8("JA ESTAVA NA PASTA"));
  EXPECT_THAT(nomes(), ElementsAre("Criador X"));
  f.filtrar(QString::fromUtf8("script"));
  EXPECT_THAT(nomes(), ElementsAre("Criador X"));
  f.filtrar(QString::fromUtf8("the sims resource"));
  EXPECT_THAT(nomes(), ElementsAre("Sofá"));
}

// The link of an item already in the library asks before installing again.
TEST_F(JanelaTest, LinkJaInstaladoPerguntaAntes) {
  const std::string pagina = tsr::pagina_do_item("1234567");
  store::save_registry(
      {{"Sofá", {{"data", "2026-01-02"}, {"arquivos", {"/x.package"}}, {"origem", pagina}}}});
  std::vector<std::string> vistos;
  app->trabalhos().interceptar = [&](const Job& j) {
    vistos.push_back(descrever(j));
    return true;
  };
  dlg.resposta = false;
  app->entrada->setText(QString::fromStdString(pagina));
  QTest::keyClick(app->entrada, Qt::Key_Return);
  ASSERT_EQ(dlg.caixas.size(), 1u);
  EXPECT_EQ(dlg.caixas[0].texto,
            "«Sofá» já está na sua biblioteca (instalado em 02/01/2026).\n\nInstalar de novo?");
  app->trabalhos().esperar_ocioso();
  EXPECT_TRUE(vistos.empty());
  EXPECT_EQ(app->entrada->text().toStdString(), pagina);  // kept: nothing was queued
  dlg.resposta = true;
  QTest::keyClick(app->entrada, Qt::Key_Return);
  app->trabalhos().esperar_ocioso();
  EXPECT_THAT(vistos, ElementsAre("tsr 1234567"));
  EXPECT_TRUE(app->entrada->text().isEmpty());
}

// The chooser preselects a folder the game opened (✔) even when one it never
// opened is found first, and marks the folder in use.
TEST_F(JanelaTest, EscolhaDaPastaPreselecionaAMarcada) {
  std::error_code ec;
  fs::remove_all(amb.jogo / "Mods", ec);
  fs::remove(amb.jogo / "Options.ini", ec);
  const auto outra = amb.documentos / "Electronic Arts" / "Los Sims 4";
  fs::create_directories(outra);
  apoio::escrever(outra / "Options.ini", "[options]\n");
  auto* w = app->janela_pasta_jogo();
  auto* lista = w->findChild<QListWidget*>("candidatos");
  ASSERT_NE(lista->currentItem(), nullptr);
  EXPECT_TRUE(lista->currentItem()->text().startsWith(QString::fromUtf8("✔ ")));
  EXPECT_TRUE(lista->currentItem()->text().contains("Los Sims 4"));
  bool marcada = false;
  for (int i = 0; i < lista->count(); ++i) {
    const QString t = lista->item(i)->text();
    if (t.contains(qcaminho(amb.jogo)))
      marcada = t.section('\n', 0, 0).endsWith(QString::fromUtf8(" — em uso"));
  }
  EXPECT_TRUE(marcada);
  QTest::mouseClick(w->findChild<QPushButton*>("usar"), Qt::LeftButton);
  EXPECT_EQ(config::ts4_dir(), outra);
}

// After an install into a game with CC off: said in the log, "Ativar mods no
// jogo" appears and switches it on; the cache button deletes the thumbnails;
// "Copiar registro" copies the whole log.
TEST_F(JanelaTest, ModsDesligadosNoJogoECopiarRegistro) {
  apoio::escrever(amb.jogo / "Options.ini",
                  "[options]\r\nmodsdisabled = 1\r\nscriptmodsenabled = 1\r\n");
  apoio::escrever(amb.jogo / "localthumbcache.package", "cache");
  EXPECT_FALSE(app->botao_ativar_mods->isVisible());
  apoio::PastaTemp pc;
  apoio::escrever(pc / "Casa.package", "c");
  app->receber({qcaminho(pc / "Casa.package")});
  app->trabalhos().esperar_ocioso();
  ASSERT_TRUE(ate([&] { return app->botao_ativar_mods->isVisible(); }));
  EXPECT_TRUE(log().contains(QString::fromUtf8(
      "ATENÇÃO: o jogo está com o conteúdo personalizado desligado (Options.ini)")));
  QTest::mouseClick(app->botao_ativar_mods, Qt::LeftButton);
  app->trabalhos().esperar_ocioso();
  EXPECT_EQ(apoio::ler(amb.jogo / "Options.ini"),
            "[options]\r\nmodsdisabled = 0\r\nscriptmodsenabled = 1\r\n");
  EXPECT_FALSE(app->botao_ativar_mods->isVisible());
  QTest::mouseClick(app->botao_limpar_cache, Qt::LeftButton);
  app->trabalhos().esperar_ocioso();
  EXPECT_FALSE(fs::exists(amb.jogo / "localthumbcache.package"));
  ASSERT_TRUE(
      ate([&] { return log().contains(QString::fromUtf8("Apaguei o cache de miniaturas")); }));
  QTest::mouseClick(app->botao_copiar_log, Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), log());
}

// At start, the game's switches are read too: mods off → said and offered;
// mods on, no Options.ini or an unreadable one → nothing.
TEST_F(JanelaTest, ModsDesligadosDitosAoAbrir) {
  avisar_mods_desligados(*app, true);
  QApplication::processEvents();
  EXPECT_FALSE(app->botao_ativar_mods->isVisible());
  apoio::escrever(amb.jogo / "Options.ini", "[options]\nmodsdisabled = 0\nscriptmodsenabled = 1\n");
  avisar_mods_desligados(*app, true);
  QApplication::processEvents();
  EXPECT_FALSE(app->botao_ativar_mods->isVisible());
  apoio::escrever(amb.jogo / "Options.ini", "[options]\nmodsdisabled = 0\nscriptmodsenabled = 0\n");
  avisar_mods_desligados(*app, true);
  ASSERT_TRUE(ate([&] { return app->botao_ativar_mods->isVisible(); }));
  EXPECT_TRUE(log().contains(QString::fromUtf8(
      "ATENÇÃO: o jogo está com os mods de script desligados (Options.ini), então o que está em "
      "Mods não aparece no jogo.")));
}

// At 780×600 and at 640×480 every button and check box shows its whole text,
// with the widest row (a hand-off waiting, mods off in the game) and a long
// game folder; the smallest window fits a 1280×720 screen at 150 %.
TEST_F(JanelaTest, TextosInteirosEmTodosOsTamanhos) {
  app->botao_cancelar_espera->setVisible(true);
  app->botao_ativar_mods->setVisible(true);
  app->rotulo_pasta->setText(QString::fromUtf8("Pasta do jogo: ") + QString(200, QChar('x')));
  for (QSize tamanho : {QSize(780, 600), QSize(640, 480)}) {
    app->resize(tamanho);
    QApplication::processEvents();
    EXPECT_EQ(app->size(), tamanho);
    // TERVALHO_CAPTURAS=folder keeps a picture of each size (run with
    // QT_SCALE_FACTOR=1.5 for 150 %).
    if (const char* pasta = std::getenv("TERVALHO_CAPTURAS"))
      app->grab().save(
          QString("%1/janela-%2x%3.png").arg(pasta).arg(tamanho.width()).arg(tamanho.height()));
    for (auto* b : app->findChildren<QAbstractButton*>()) {
      if (!b->isVisible()) continue;
      EXPECT_GE(b->width(), b->sizeHint().width())
          << b->text().toStdString() << " em " << tamanho.width() << "×" << tamanho.height();
    }
  }
  const QSize minimo = app->minimumSizeHint().expandedTo(app->minimumSize());
  EXPECT_LE(minimo.width() * 3 / 2, 1280);
  EXPECT_LE(minimo.height() * 3 / 2, 720);
}

// "Procurar CC com problema" with five items, one of them breaking the game:
// each answer halves the suspects through the library's own moves; an answer
// given while the game runs waits for it to close; the window of a search in
// progress opens at the same step; at the end the item is named and kept
// off, everything else is on again.
TEST_F(JanelaTest, ProcurarCcComProblema) {
  apoio::PastaTemp pc;
  std::vector<std::string> arquivos;
  for (const char* n : {"A", "B", "C", "D", "E"}) {
    apoio::escrever(pc / (std::string(n) + ".package"), n);
    arquivos.push_back(text::path_to_utf8(pc / (std::string(n) + ".package")));
  }
  app->enfileirar(Job{TrabalhoLocal{arquivos}}, "5");
  app->trabalhos().esperar_ocioso();
  auto desativado = [](const std::string& nome) {
    return store::EntradaRegistro::de(store::load_registry()[nome]).desativado;
  };
  const QString pergunta_texto = QString::fromUtf8("Abra o jogo e teste. O problema continua?");
  QTest::mouseClick(app->botao_instalados, Qt::LeftButton);
  auto* lib = app->findChild<QWidget*>("instalados");
  ASSERT_NE(lib, nullptr);
  QTest::mouseClick(lib->findChild<QPushButton*>("procurar_problema"), Qt::LeftButton);
  auto* inicio = app->findChild<QWidget*>("busca_inicio");
  ASSERT_NE(inicio, nullptr);
  QTest::mouseClick(inicio->findChild<QPushButton*>("comecar"), Qt::LeftButton);
  auto* w = app->findChild<QWidget*>("busca");
  ASSERT_NE(w, nullptr);
  auto* pergunta = w->findChild<QLabel*>("pergunta");
  auto* detalhe = w->findChild<QLabel*>("detalhe");
  ASSERT_TRUE(ate([&] { return pergunta->text() == pergunta_texto; }));
  int desligados = 0;
  for (const char* n : {"A", "B", "C", "D", "E"}) desligados += desativado(n);
  EXPECT_EQ(desligados, 3);

  // No question before the step's files are in place: while its job waits
  // in the queue, the window says so and takes no answer.
  std::atomic<bool> soltar{false};
  app->enfileirar(Job{TrabalhoFuncao{"segurar",
                                     [&](Contexto&) {
                                       while (!soltar) std::this_thread::sleep_for(5ms);
                                     }}},
                  "segurar");
  const auto antes_da_resposta = busca::carregar();
  QTest::mouseClick(w->findChild<QPushButton*>(desativado("C") ? "sumiu" : "continua"),
                    Qt::LeftButton);
  EXPECT_NE(pergunta->text(), pergunta_texto);
  EXPECT_FALSE(w->findChild<QPushButton*>("sumiu")->isEnabled());
  EXPECT_EQ(busca::carregar(), antes_da_resposta);
  soltar = true;
  ASSERT_TRUE(ate([&] { return pergunta->text() == pergunta_texto; }));
  app->trabalhos().esperar_ocioso();
  EXPECT_NE(busca::carregar(), antes_da_resposta);
  for (const auto& n : busca::fora_do_jogo(*busca::carregar())) EXPECT_TRUE(desativado(n)) << n;

  // The game is open: the answer is not taken, nothing moves, the window
  // says why and takes the answer again.
  config::ambiente().processos_jogo = {"tests_app", "tests_app.exe"};
  const auto com_jogo = busca::carregar();
  QTest::mouseClick(w->findChild<QPushButton*>(desativado("C") ? "sumiu" : "continua"),
                    Qt::LeftButton);
  ASSERT_TRUE(ate([&] {
    return detalhe->text().startsWith(QString::fromUtf8("O jogo está aberto")) &&
           w->findChild<QPushButton*>("sumiu")->isEnabled();
  }));
  app->trabalhos().esperar_ocioso();
  EXPECT_EQ(busca::carregar(), com_jogo);
  for (const auto& n : busca::fora_do_jogo(*com_jogo)) EXPECT_TRUE(desativado(n)) << n;
  config::ambiente().processos_jogo = {"Jogo_Que_Nao_Existe.exe"};

  // A kill in the middle of a step, whose moves the journal then undid: at
  // restart the saved step is made true again before its question, and the
  // window of the search opens at the same step.
  const auto antes = busca::carregar();
  ASSERT_TRUE(antes);
  w->close();
  delete w;
  biblioteca::ativar(busca::fora_do_jogo(*antes));
  for (const auto& n : busca::fora_do_jogo(*antes)) ASSERT_FALSE(desativado(n)) << n;
  w = app->retomar_busca();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->objectName(), "busca");
  pergunta = w->findChild<QLabel*>("pergunta");
  ASSERT_TRUE(ate([&] { return pergunta->text() == pergunta_texto; }));
  app->trabalhos().esperar_ocioso();
  for (const auto& n : busca::fora_do_jogo(*antes)) EXPECT_TRUE(desativado(n)) << n;
  for (const auto& n : antes->suspeitos) {
    if (std::find(antes->desligados.begin(), antes->desligados.end(), n) ==
        antes->desligados.end()) {
      EXPECT_FALSE(desativado(n)) << n;
    }
  }
  EXPECT_EQ(busca::carregar(), antes);

  int respostas = 2;
  while (w->findChild<QPushButton*>("sumiu")->isVisible() && respostas < 10) {
    const QString antes_texto = w->findChild<QLabel*>("detalhe")->text();
    QTest::mouseClick(w->findChild<QPushButton*>(desativado("C") ? "sumiu" : "continua"),
                      Qt::LeftButton);
    app->trabalhos().esperar_ocioso();
    ASSERT_TRUE(ate([&] {
      return !w->findChild<QPushButton*>("sumiu")->isVisible() ||
             (pergunta->text() == pergunta_texto &&
              w->findChild<QLabel*>("detalhe")->text() != antes_texto);
    }));
    ++respostas;
  }
  EXPECT_LE(respostas, 4);  // ⌈log₂ 5⌉ + 1
  EXPECT_EQ(pergunta->text(), QString::fromUtf8("Achei: C"));
  app->trabalhos().esperar_ocioso();
  for (const char* n : {"A", "B", "D", "E"}) EXPECT_FALSE(desativado(n)) << n;
  EXPECT_TRUE(desativado("C"));
  EXPECT_EQ(busca::carregar(), std::nullopt);
  EXPECT_TRUE(
      ate([&] { return log().contains(QString::fromUtf8("Achei: C. Ele ficou desativado")); }));
}

// A report larger than the window shows: what has a fix comes first, the
// conflicts are one line, and a kind has one button for all of its points.
TEST_F(JanelaTest, SaudeComMuitosPontosMostraOsCorrigiveisPrimeiro) {
  colecao::Exame ex;
  for (int i = 0; i < 400; ++i)
    ex.achados.push_back({colecao::Problema::conflito,
                          "“A" + std::to_string(i) + "” e “B” substituem o mesmo recurso",
                          {"Mods/A/a.package", "Mods/B/b.package"},
                          ""});
  for (int i = 0; i < 3; ++i)
    ex.achados.push_back({colecao::Problema::duplicado,
                          "2 cópias iguais de x" + std::to_string(i) + ".package",
                          {"Mods/1/x.package", "Mods/2/x.package"},
                          "Manter uma"});
  ex.achados.push_back({colecao::Problema::fundo_demais,
                        "Script fundo demais: Mods/a/b/s.ts4script",
                        {"Mods/a/b/s.ts4script"},
                        "Mover para o lugar certo"});
  saude::guardar_exame(ex);
  auto* s = app->janela_saude();
  auto* achados = s->findChild<QTableWidget*>("achados");
  ASSERT_TRUE(ate([&] { return achados->rowCount() == 5; }));
  EXPECT_TRUE(achados->item(0, 0)->text().startsWith(QString::fromUtf8("Script fundo demais")));
  for (int r = 1; r <= 3; ++r)
    EXPECT_TRUE(achados->item(r, 0)->text().contains(QString::fromUtf8("cópias iguais"))) << r;
  EXPECT_TRUE(
      achados->item(4, 0)->text().startsWith(QString::fromUtf8("400 conflito(s) entre itens")));
  auto* uma_de_cada = s->findChild<QPushButton*>("manter_uma_de_cada");
  ASSERT_NE(uma_de_cada, nullptr);
  EXPECT_EQ(uma_de_cada->text(), QString::fromUtf8("Manter uma de cada (3)"));
  EXPECT_EQ(s->findChild<QPushButton*>("mover_todos"), nullptr);  // one point: its own button
}

// "Diagnóstico" lists the game's error reports with the item each blames.
TEST_F(JanelaTest, DiagnosticoMostraOItem) {
  apoio::escrever(amb.jogo / "Mods" / "Receitas" / "receitas.ts4script", "r");
  store::save_registry(
      {{"Receitas",
        {{"data", "2026-11-01"},
         {"arquivos", config::Json::array({text::path_to_utf8(amb.jogo / "Mods" / "Receitas" /
                                                              "receitas.ts4script")})}}}});
  apoio::escrever(
      amb.jogo / "lastException_1.txt",
      "Traceback (most recent call last):\n  File \"C:\\Users\\x\\Documents\\Electronic "
      "Arts\\The Sims 4\\Mods\\Receitas\\receitas.ts4script\\r\\a.py\", line 3\n"
      "NameError: name 'x' is not defined\n");
  auto* w = app->janela_diagnostico();
  auto* t = w->findChild<QTableWidget*>("relatorios");
  ASSERT_TRUE(ate([&] { return t->rowCount() == 1; }));
  EXPECT_EQ(t->item(0, 1)->text(), "Receitas");
  EXPECT_EQ(t->item(0, 2)->text(), "receitas.ts4script");
  EXPECT_EQ(t->item(0, 3)->text(), "NameError: name 'x' is not defined");
  QTest::mouseClick(w->findChild<QPushButton*>("copiar"), Qt::LeftButton);
  EXPECT_TRUE(QApplication::clipboard()->text().contains("NameError"));
  QTest::mouseClick(w->findChild<QPushButton*>("desativar"), Qt::LeftButton);
  app->trabalhos().esperar_ocioso();
  EXPECT_TRUE(store::EntradaRegistro::de(store::load_registry()["Receitas"]).desativado);
}

// The library's updates: the column, the filter, Atualizar for the chosen
// items and for all, the check and the daily option.
TEST_F(JanelaTest, AtualizacoesNaBiblioteca) {
  const fs::path mods = amb.jogo / "Mods" / "Baixados Automaticamente";
  apoio::escrever(mods / "a.package", "a");
  apoio::escrever(mods / "c.package", "c");
  apoio::escrever(mods / "s.package", "s");
  store::save_registry(
      store::Json{{"Mod A",
                   {{"data", "2026-01-01"},
                    {"arquivos", {text::path_to_utf8(mods / "a.package")}},
                    {"origem", "https://www.curseforge.com/sims4/mods/mod-a"},
                    {"atualizado", "2026-02-03"}}},
                  {"Casa",
                   {{"data", "2026-01-01"},
                    {"arquivos", {text::path_to_utf8(mods / "c.package")}},
                    {"origem", "https://exemplo.com/casa.zip"}}},
                  {"Sofá",
                   {{"data", "2026-01-01"},
                    {"arquivos", {text::path_to_utf8(mods / "s.package")}},
                    {"origem", "https://www.thesimsresource.com/downloads/details/id/1/"}}}});
  store::Novidades n;
  n.verificado_em = "2026-03-06";
  n.itens["Mod A"] = {.situacao = store::Novidade::Situacao::nova_versao,
                      .texto = "Nova versão: v2 de 05/03",
                      .cf_arquivo = 9};
  n.itens["Casa"] = {.situacao = store::Novidade::Situacao::falhou,
                     .texto = "não consegui verificar (sem conexão com o site)"};
  n.itens["Sofá"] = {.situacao = store::Novidade::Situacao::nao_verificavel,
                     .texto = "não verificável"};
  store::salvar_novidades(n);
  std::vector<std::string> feitos;
  std::mutex mx;
  app->trabalhos().interceptar = [&](const Job& j) {
    std::lock_guard g(mx);
    feitos.push_back(descrever(j));
    return true;
  };
  app->desinstalar();
  auto* bib = app->findChild<QWidget*>("instalados");
  auto* t = bib->findChild<QTableView*>("tabela");
  ASSERT_TRUE(ate([&] { return t->model()->rowCount() == 3; }));
  t->sortByColumn(ModeloBiblioteca::ATUALIZACAO, Qt::AscendingOrder);
  const auto linhas = linhas_da_tabela(t);
  EXPECT_EQ(t->model()->headerData(ModeloBiblioteca::ATUALIZACAO, Qt::Horizontal).toString(),
            QString::fromUtf8("Atualização"));
  EXPECT_EQ(linhas[0][ModeloBiblioteca::NOME], "Mod A");
  EXPECT_EQ(linhas[0][ModeloBiblioteca::ATUALIZACAO], "Nova versão: v2 de 05/03");
  EXPECT_EQ(linhas[0][ModeloBiblioteca::DATA], "01/01/2026 · atualizado em 03/02");
  EXPECT_EQ(linhas[1][ModeloBiblioteca::ATUALIZACAO],
            "não consegui verificar (sem conexão com o site)");
  EXPECT_EQ(linhas[2][ModeloBiblioteca::ATUALIZACAO], "não verificável");

  // Atualizar with a row that has nothing new says so; with Mod A it queues it.
  selecionar(t, 2);
  QTest::mouseClick(bib->findChild<QPushButton*>("atualizar"), Qt::LeftButton);
  EXPECT_THAT(dlg.caixas.back().texto,
              ::testing::HasSubstr("Nenhum dos itens escolhidos tem uma nova versão"));
  selecionar(t, 0);
  QTest::mouseClick(bib->findChild<QPushButton*>("atualizar"), Qt::LeftButton);
  QTest::mouseClick(bib->findChild<QPushButton*>("atualizar_todos"), Qt::LeftButton);
  QTest::mouseClick(bib->findChild<QPushButton*>("procurar_atualizacoes"), Qt::LeftButton);
  ASSERT_TRUE(ate([&] {
    std::lock_guard g(mx);
    return feitos.size() == 3;
  }));
  EXPECT_EQ(feitos, (std::vector<std::string>{"atualizar Mod A", "atualizar Mod A",
                                              "procurar atualizações"}));
  // Only the items with a new version.
  bib->findChild<QCheckBox*>("so_com_atualizacao")->setChecked(true);
  ASSERT_EQ(t->model()->rowCount(), 1);
  EXPECT_EQ(t->model()->index(0, ModeloBiblioteca::NOME).data().toString(), "Mod A");
  // The daily check at start is the player's choice, kept.
  EXPECT_FALSE(config::preferencia(PROCURAR_ATUALIZACOES_AO_ABRIR, false));
  bib->findChild<QCheckBox*>("ao_abrir")->setChecked(true);
  EXPECT_TRUE(config::preferencia(PROCURAR_ATUALIZACOES_AO_ABRIR, false));
}

// A player's own game folder: found, grouped with its type, the report's
// duplicate fixed with one click into the system's recycle bin and undone,
// the archive left in Mods installed and sent away.
TEST_F(JanelaTest, ColecaoESaudeComUmClique) {
  const fs::path lixo = amb.raiz.path() / "lixeira de teste";
  if constexpr (platform::WINDOWS) {
    // The real recycle bin is a shell call Wine only imitates: a folder stands in.
    platform::definir_lixeira([lixo](const fs::path& p, std::string&) -> std::optional<fs::path> {
      fs::create_directories(lixo);
      fs::rename(p, lixo / p.filename());
      return lixo / p.filename();
    });
  } else {
    // The freedesktop trash Qt writes to, below a data folder of the test's own.
    fs::create_directories(amb.raiz.path() / "dados");
    qputenv("XDG_DATA_HOME",
            QByteArray::fromStdString(text::path_to_utf8(amb.raiz.path() / "dados")));
    definir_lixeira_do_sistema();
  }
  const std::string cabelo = apoio::pacote(std::string(5000, 'c'), {{7, 0, 70}});
  apoio::escrever(amb.jogo / "Mods" / "Loja A" / "cabelo.package", cabelo);
  apoio::escrever(amb.jogo / "Mods" / "Loja B" / "cabelo copia.package", cabelo);
  // Two packages over the same resource: an information-only line, below the
  // duplicate's until the duplicate is fixed.
  apoio::escrever(amb.jogo / "Mods" / text::to_path("Sofá X") / "sofa.package",
                  apoio::pacote("x", {{9, 0, 90}}));
  apoio::escrever(amb.jogo / "Mods" / text::to_path("Sofá Y") / "sofa.package",
                  apoio::pacote("y", {{9, 0, 90}}));
  apoio::escrever_zip(amb.jogo / "Mods" / "coisa.zip",
                      {{"coisa.package", apoio::pacote("coisa", {{8, 0, 80}})}});
  app->enfileirar(Job{TrabalhoExaminar{}}, "examinar a pasta do jogo");
  ASSERT_TRUE(ate([&] {
    return log().contains("Pronto. Pasta do jogo examinada.") ||
           log().contains(QString::fromUtf8("pontos para olhar")) ||
           log().contains(QString::fromUtf8("ponto(s) para olhar"));
  }));
  ASSERT_TRUE(ate([&] { return !app->trabalhos().ocupado(); }));
  EXPECT_TRUE(log().contains(QString::fromUtf8(
      "2 cópias iguais de cabelo.package (ocupam 10 KB): Mods/Loja A/cabelo.package, "
      "Mods/Loja B/cabelo copia.package")))
      << log().toStdString();
  EXPECT_TRUE(log().contains(QString::fromUtf8("Compactado não extraído em Mods")));

  app->desinstalar();
  auto* bib = app->findChild<QWidget*>("instalados");
  ASSERT_NE(bib, nullptr);
  auto* t = bib->findChild<QTableView*>("tabela");
  ASSERT_TRUE(ate([&] { return t->model()->rowCount() == 4; }));
  const auto linhas = linhas_da_tabela(t);
  EXPECT_EQ(linhas[0][ModeloBiblioteca::NOME], "Loja A");
  EXPECT_EQ(linhas[0][ModeloBiblioteca::TIPO], "CC");
  EXPECT_EQ(linhas[0][ModeloBiblioteca::ORIGEM], "Já estava na pasta");

  QTest::mouseClick(bib->findChild<QPushButton*>("saude"), Qt::LeftButton);
  auto* s = app->findChild<QWidget*>("saude");
  ASSERT_NE(s, nullptr);
  auto* achados = s->findChild<QTableWidget*>("achados");
  auto linha_de = [&](const char* trecho) {
    for (int r = 0; r < achados->rowCount(); ++r) {
      if (achados->item(r, 0) && achados->item(r, 0)->text().contains(QString::fromUtf8(trecho)))
        return r;
    }
    return -1;
  };
  ASSERT_TRUE(ate([&] { return linha_de("cópias iguais") >= 0; }));
  auto* manter = qobject_cast<QPushButton*>(achados->cellWidget(linha_de("cópias iguais"), 1));
  ASSERT_NE(manter, nullptr);
  EXPECT_EQ(manter->text(), "Manter uma");
  QTest::mouseClick(manter, Qt::LeftButton);
  // The report is read again once the fix is done: the line is gone.
  ASSERT_TRUE(ate([&] { return !app->trabalhos().ocupado() && linha_de("cópias iguais") < 0; }));
  // Each row's button is its own finding's: the information line that moved
  // up keeps no button of the row that was there before.
  ASSERT_GE(linha_de("conflito(s) entre itens"), 0);
  for (int r = 0; r < achados->rowCount(); ++r) {
    const QString texto = achados->item(r, 0)->text();
    auto* b = qobject_cast<QPushButton*>(achados->cellWidget(r, 1));
    if (texto.contains(QString::fromUtf8("Resource.cfg"))) {
      EXPECT_EQ(b, nullptr) << texto.toStdString();
    } else if (texto.contains(QString::fromUtf8("conflito(s) entre itens"))) {
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->text(), QString::fromUtf8("Ver a lista"));
    } else {
      ASSERT_NE(b, nullptr) << texto.toStdString();
      EXPECT_NE(b->text(), "Manter uma") << texto.toStdString();
    }
  }
  // The folded line opens the conflicts' list.
  QTest::mouseClick(
      qobject_cast<QPushButton*>(achados->cellWidget(linha_de("conflito(s) entre itens"), 1)),
      Qt::LeftButton);
  auto* lista = app->findChild<QWidget*>("conflitos");
  ASSERT_NE(lista, nullptr);
  auto* tabela_conflitos = lista->findChild<QTableWidget*>("lista_conflitos");
  bool sofas = false;
  for (int r = 0; r < tabela_conflitos->rowCount(); ++r)
    sofas = sofas || tabela_conflitos->item(r, 0)->text().contains(
                         QString::fromUtf8("“Sofá X” e “Sofá Y” substituem o mesmo recurso"));
  EXPECT_TRUE(sofas);
  delete lista;
  EXPECT_TRUE(fs::exists(amb.jogo / "Mods" / "Loja A" / "cabelo.package"));
  EXPECT_FALSE(fs::exists(amb.jogo / "Mods" / "Loja B" / "cabelo copia.package"));
  const fs::path na_lixeira =
      platform::WINDOWS ? lixo / "cabelo copia.package"
                        : amb.raiz.path() / "dados" / "Trash" / "files" / "cabelo copia.package";
  EXPECT_TRUE(fs::exists(na_lixeira));

  auto* feitos = s->findChild<QTableWidget*>("feitos");
  ASSERT_TRUE(ate([&] { return feitos->rowCount() == 1 && feitos->cellWidget(0, 1); }));
  QTest::mouseClick(qobject_cast<QPushButton*>(feitos->cellWidget(0, 1)), Qt::LeftButton);
  ASSERT_TRUE(ate([&] { return !app->trabalhos().ocupado() && linha_de("cópias iguais") >= 0; }));
  EXPECT_TRUE(fs::exists(amb.jogo / "Mods" / "Loja B" / "cabelo copia.package"));
  EXPECT_FALSE(fs::exists(na_lixeira));

  // The archive: installed like a file from the PC, then sent away.
  auto* instalar = qobject_cast<QPushButton*>(achados->cellWidget(linha_de("coisa.zip"), 1));
  ASSERT_NE(instalar, nullptr);
  QTest::mouseClick(instalar, Qt::LeftButton);
  ASSERT_TRUE(ate([&] { return !app->trabalhos().ocupado() && linha_de("coisa.zip") < 0; }));
  EXPECT_FALSE(fs::exists(amb.jogo / "Mods" / "coisa.zip"));
  const auto reg = store::load_registry();
  ASSERT_TRUE(reg.contains("coisa"));
  EXPECT_EQ(store::EntradaRegistro::de(reg["coisa"]).achado, "");
  platform::definir_lixeira(nullptr);
}

namespace {

// A JPEG of one colour, as the game's tools write thumbnails.
std::string jpeg_de(QColor cor) {
  QImage img(24, 24, QImage::Format_RGB32);
  img.fill(cor);
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "JPG");
  return b.toStdString();
}

// A package with a thumbnail (a CAS part's) and one resource of `chave`.
std::string pacote_com_miniatura(const std::string& jpeg, std::uint64_t chave) {
  using E = apoio::EntradaDbpf;
  const auto n = static_cast<std::uint32_t>(jpeg.size());
  return apoio::pacote_bruto(jpeg + "dado",
                             {E{{0x3C1AF1F2, 0, 1}, 96, n}, E{{7, 0, chave}, 96 + n, 4}});
}

QColor cor_do_meio(const QPixmap& p) {
  const QImage i = p.toImage();
  return i.pixelColor(i.width() / 2, i.height() / 2);
}

bool parecidas(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
         std::abs(a.blue() - b.blue()) < 40;
}

}  // namespace

// The packages' own thumbnails: in the library's picture column, in the
// grid, in the selected item's card beside the item it conflicts with, and
// side by side in the health report's rows that ask the player to choose.
TEST_F(JanelaTest, FotosNaBibliotecaNaGradeENaSaude) {
  const std::string vermelho = pacote_com_miniatura(jpeg_de(Qt::red), 50);
  apoio::escrever(amb.jogo / "Mods" / text::to_path("Sofá X") / "sofa.package", vermelho);
  apoio::escrever(amb.jogo / "Mods" / text::to_path("Sofá Y") / "sofa.package",
                  pacote_com_miniatura(jpeg_de(Qt::blue), 50));
  apoio::escrever(amb.jogo / "Mods" / "Sem Foto" / "mesa.package", apoio::pacote("m", {{8, 0, 1}}));
  apoio::escrever(amb.jogo / "Mods" / "Copia" / "sofa.package", vermelho);
  app->enfileirar(Job{TrabalhoExaminar{}}, "examinar a pasta do jogo");
  ASSERT_TRUE(ate([&] { return !app->trabalhos().ocupado(); }));
  app->desinstalar();
  auto* bib = app->findChild<QWidget*>("instalados");
  auto* t = bib->findChild<QTableView*>("tabela");
  ASSERT_TRUE(ate([&] { return t->model()->rowCount() == 4; }));
  auto linha = [&](const char* nome) {
    for (int r = 0; r < t->model()->rowCount(); ++r) {
      if (t->model()->index(r, ModeloBiblioteca::NOME).data().toString() == QString::fromUtf8(nome))
        return r;
    }
    return -1;
  };
  auto foto = [&](const char* nome) {
    return t->model()->index(linha(nome), ModeloBiblioteca::FOTO).data(Qt::DecorationRole);
  };
  // Loaded off the UI thread: the column asks, the picture follows.
  ASSERT_TRUE(ate([&] { return foto("Sofá X").canConvert<QPixmap>(); }));
  EXPECT_TRUE(parecidas(cor_do_meio(foto("Sofá X").value<QPixmap>()), Qt::red));
  ASSERT_TRUE(ate([&] { return foto("Sofá Y").canConvert<QPixmap>(); }));
  EXPECT_TRUE(parecidas(cor_do_meio(foto("Sofá Y").value<QPixmap>()), Qt::blue));
  EXPECT_FALSE(foto("Sem Foto").canConvert<QPixmap>());

  // The grid shows the same rows, with the same selection.
  auto* ver = bib->findChild<QPushButton*>("ver_grade");
  auto* grade = bib->findChild<QListView*>("grade");
  ASSERT_NE(grade, nullptr);
  QTest::mouseClick(ver, Qt::LeftButton);
  EXPECT_TRUE(grade->isVisible());
  EXPECT_EQ(ver->text(), "Ver em lista");
  EXPECT_EQ(grade->model()->rowCount(), 4);
  selecionar(t, linha("Sofá X"));
  EXPECT_EQ(grade->selectionModel()->selectedRows().size(), 1);
  QTest::mouseClick(ver, Qt::LeftButton);
  EXPECT_TRUE(t->isVisible());

  // The card: the item's picture, and the one it conflicts with beside it.
  auto* cartao = bib->findChild<QWidget*>("cartao_item");
  auto* grande = bib->findChild<QLabel*>("foto");
  auto* outro = bib->findChild<QLabel*>("foto_conflito");
  ASSERT_TRUE(ate([&] {
    return cartao->isVisible() && !grande->pixmap().isNull() && outro->isVisible() &&
           !outro->pixmap().isNull();
  }));
  EXPECT_TRUE(parecidas(cor_do_meio(grande->pixmap()), Qt::red));
  EXPECT_TRUE(outro->toolTip() == QString::fromUtf8("Sofá Y") ||
              outro->toolTip() == QString::fromUtf8("Copia"))
      << outro->toolTip().toStdString();

  // The health report: the duplicate's row shows both copies' pictures.
  QTest::mouseClick(bib->findChild<QPushButton*>("saude"), Qt::LeftButton);
  auto* achados = app->findChild<QWidget*>("saude")->findChild<QTableWidget*>("achados");
  auto icone_de = [&](const char* trecho) {
    for (int r = 0; r < achados->rowCount(); ++r) {
      auto* it = achados->item(r, 0);
      if (it && it->text().contains(QString::fromUtf8(trecho))) return it->icon();
    }
    return QIcon();
  };
  ASSERT_TRUE(ate([&] { return !icone_de("cópias iguais").isNull(); }));
  const QPixmap par = icone_de("cópias iguais").pixmap(achados->iconSize());
  const QImage i = par.toImage();
  EXPECT_TRUE(parecidas(i.pixelColor(i.width() / 4, i.height() / 2), Qt::red));
  EXPECT_TRUE(parecidas(i.pixelColor(3 * i.width() / 4, i.height() / 2), Qt::red));
}
