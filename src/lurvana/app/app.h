// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: the link entry, the options, the game folder, the status
// line with the running job's progress, and the log. It is the job layer's
// Ui: everything the jobs say reaches it through the one bridge (Ponte). The
// secondary windows live one per file (janela_*.cpp).
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lurvana/app/cabecalho.h"
#include "lurvana/app/dialogos.h"
#include "lurvana/app/ponte.h"
#include "lurvana/app/tema.h"
#include "lurvana/doacao.h"
#include "lurvana/jobs/corpos.h"
#include "lurvana/jobs/nucleo.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/sites/links.h"

class QBoxLayout;
class QCheckBox;
class QHBoxLayout;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QVBoxLayout;

namespace lurvana::app {

// The preference: check for newer versions once a day when the program opens.
inline constexpr const char* PROCURAR_ATUALIZACOES_AO_ABRIR = "procurar_atualizacoes_ao_abrir";

class BibliotecaQt;
class FiltroBiblioteca;
class ModeloBiblioteca;

class App : public QWidget, public Ui, private Ponte::Destino {
  Q_OBJECT
 public:
  // The window of `nucleo`: it starts the queue and the watcher, speaking
  // to this window.
  App(Dialogos& dialogos, Nucleo& nucleo, QWidget* pai = nullptr);
  // Ends the core first (nothing may speak to a window that is gone).
  ~App() override;

  // Ui: any thread; everything goes through the bridge, in order.
  void log(const std::string& linha) override;
  void set_status(const std::string& texto, Tom tom = Tom::pronto) override;
  void terminou(const Resultado& r) override;
  // UI thread: the outcome of the last job that ended, and how many ended.
  const std::optional<Resultado>& ultimo_resultado() const { return ultimo_resultado_; }
  int terminados() const { return terminados_; }
  void mostrar_externos(const std::vector<ExternalLink>& links) override;
  bool baixar_requeridos() const override { return requeridos_.load(); }
  void abrir_no_navegador(const std::string& url) override;
  void progresso(const std::string& texto, std::optional<double> fracao) override;
  void fim_progresso() override;
  void perguntar_item(const std::string& arquivo,
                      const std::vector<navegador::Entrega>& opcoes) override;
  // The taskbar entry flashes while the window is not in front.
  void instalado_do_navegador() override;
  void mods_desligados() override;

  Ponte& ponte() { return *ponte_; }

  // The secondary windows (UI thread).
  QWidget* apoiar();
  QWidget* janela_externos(const std::vector<ExternalLink>& links);
  // "Instalados": the library (uninstall, disable, enable).
  void desinstalar();
  void acoes_instalados(QWidget* w, QVBoxLayout* lay, QTableView* t, FiltroBiblioteca* filtro,
                        ModeloBiblioteca* modelo);
  QHBoxLayout* linha_de_atualizacoes(QWidget* w, QTableView* t, FiltroBiblioteca* filtro,
                                     ModeloBiblioteca* modelo);
  // The library's announcements on the UI thread (the windows follow them).
  BibliotecaQt* biblioteca() { return biblioteca_; }
  QWidget* janela_pasta_jogo();
  // "Diagnóstico": the game's error reports and the items they blame.
  QWidget* janela_diagnostico();
  // "Saúde da pasta do jogo": the last exam's findings and their fixes.
  QWidget* janela_saude();
  // The health report's conflicts, one line each, with their files.
  QWidget* janela_conflitos(const std::vector<colecao::Achado>& conflitos,
                            const std::optional<std::filesystem::path>& jogo);
  // "Procurar CC com problema": the scope to search (`selecionados`: the
  // library's selected items), or the search in progress at its step.
  QWidget* janela_busca(const std::vector<std::string>& selecionados);
  // `esperando`: a step of the search is queued; its question shows when the
  // core announces it.
  QWidget* janela_passo_da_busca(bool esperando = false);
  // At start, a search saved before: its step made true again, then its question.
  QWidget* retomar_busca();
  QWidget* janela_pergunta(const std::string& arquivo,
                           const std::vector<navegador::Entrega>& opcoes);
  // The list behind "Cancelar espera" (each hand-off, or all).
  QMenu* menu_espera();
  void mostrar_pasta_jogo();
  // Once a second (UI thread): shows "Cancelar espera" while hand-offs wait.
  void verificar_navegador();

  // UI thread.
  void baixar();
  // Links and files from the command line, a later start or a drop: files
  // install as "Instalar arquivos do PC…" does, texts are read as pasted.
  void receber(const QStringList& itens);
  // Pasted or dropped text: every link in it is queued; the ones not
  // recognised are named in one warning. False when nothing was queued.
  bool enfileirar_texto(const std::string& texto);
  // A link of an item already in the library: the player says whether to
  // install it again (true when the item is not there).
  bool instalar_de_novo(const Job& job);
  void instalar_local();

  void enfileirar(Job job, const std::string& descricao) {
    trabalhos_->enfileirar(std::move(job), descricao);
  }
  Trabalhos& trabalhos() { return *trabalhos_; }
  Vigia& vigia() { return nucleo_.vigia(); }

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 public:
  // The QR encoder of the donation window; tests replace it.
  std::function<doacao::Matriz()> gerar_qr = [] { return doacao::matriz_qr(); };

  // Widgets (UI thread only).
  Cabecalho* cabecalho = nullptr;
  QLineEdit* entrada = nullptr;
  QPushButton* botao = nullptr;
  QCheckBox* var_requeridos = nullptr;
  QLabel* status = nullptr;
  QPlainTextEdit* log_area = nullptr;
  QPushButton* botao_local = nullptr;
  QPushButton* botao_instalados = nullptr;
  // Under the log: the game's switches, its cache, and the whole log to the clipboard.
  QPushButton* botao_ativar_mods = nullptr;
  QPushButton* botao_limpar_cache = nullptr;
  QPushButton* botao_copiar_log = nullptr;
  QCheckBox* var_downloads = nullptr;  // "Instalar o que eu baixar no navegador"
  QPushButton* botao_cancelar_espera = nullptr;
  QProgressBar* barra = nullptr;
  QPushButton* botao_cancelar = nullptr;
  QPushButton* botao_limpar = nullptr;
  QLabel* rotulo_pasta = nullptr;
  QPushButton* botao_pasta = nullptr;
  QPushButton* botao_abrir_mods = nullptr;

 private:
  // The window's parts, built once.
  void montar_entrada(QFrame* card, QVBoxLayout* lcard);
  void montar_opcoes(QFrame* card, QVBoxLayout* lcard);
  void montar_pasta(QFrame* card, QVBoxLayout* lcard);
  void montar_status(QWidget* corpo, QVBoxLayout* lc);
  void montar_log(QWidget* corpo, QVBoxLayout* lc);

  // Ponte::Destino (UI thread).
  void mostrar_linhas(const QString& texto) override;
  void mostrar_status(const QString& texto, const QString& cor) override;
  void mostrar_progresso(const std::optional<QString>& texto,
                         std::optional<double> fracao) override;
  void abrir_externos(const std::vector<ExternalLink>& links) override;
  void abrir_url(const QString& url) override;
  void abrir_pergunta(const std::string& arquivo,
                      const std::vector<navegador::Entrega>& opcoes) override;
  void pedir_atencao() override;
  void oferecer_ativar_mods() override;
  void job_terminou(const Resultado& r) override;

  Dialogos& dialogos_;
  std::atomic<bool> requeridos_{true};
  std::atomic<bool> instalar_downloads_{false};  // mirrors var_downloads for the watch thread
  bool seguir_log_ = true;  // the log follows new lines unless the player scrolled up
  bool rolando_ = false;    // the log is being scrolled by the window itself
  Ponte* ponte_ = nullptr;
  std::optional<Resultado> ultimo_resultado_;
  int terminados_ = 0;
  Nucleo& nucleo_;
  Trabalhos* trabalhos_ = nullptr;  // the core's queue
  BibliotecaQt* biblioteca_ = nullptr;
};

// Qt's own texts (message box buttons, the file dialog) in Brazilian
// Portuguese: qtbase_pt_BR inside the program, else from a "translations"
// folder beside it (as windeployqt lays it out) or from Qt's installation.
bool instalar_traducoes();

// Splits pasted text into the links it holds: one per line; a line with
// several addresses is split at white space, a single address is kept whole
// (it may hold a raw space).
std::vector<std::string> separar_links(const std::string& texto);

// Loads the window icon from the first candidate that exists.
void definir_icone(const std::filesystem::path& pasta_recursos);

// Before the QApplication: the Qt platform this system's windows draw best
// with (platform::plataforma_qt), unless QT_QPA_PLATFORM names one.
void escolher_plataforma_qt();

// The program: window, one copy per folder, links and files from the command
// line. (Not named main: Qt's MinGW entry point claims that name.)
int executar(int argc, char** argv);
// Gives the core the system's recycle bin (QFile::moveToTrash).
void definir_lixeira_do_sistema();

}  // namespace lurvana::app
