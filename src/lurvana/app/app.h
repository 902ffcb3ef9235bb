#pragma once
// The Qt front end: the main window and its secondary windows.
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QProxyStyle>
#include <QString>
#include <QWidget>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lurvana/app/dialogos.h"
#include "lurvana/doacao.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/sites/links.h"

class QCheckBox;
class QMenu;
class QProgressBar;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QListWidget;

namespace lurvana::app {

extern const char* const TITULO;

// Paths to and from Qt's text, always through UTF-8 (never the C library's
// locale, which may not know accents).
QString qcaminho(const std::filesystem::path& p);
std::filesystem::path caminho_de(const QString& s);

// The theme's fourteen colours, by name.
const std::map<std::string, QColor>& C();
QColor cor(const char* nome);

QFont fonte(const QString& familia, int pontos, bool negrito = false, bool sublinhado = false);
// Does any font of this system draw emoji (the header falls back to a drawn heart)?
bool ha_fonte_de_emoji();

// The header canvas: a list of drawn items, rebuilt only when the width changes.
class Cabecalho : public QWidget {
  Q_OBJECT
 public:
  struct Item {
    enum Tipo { Retangulo, Poligono, Contorno, Texto } tipo = Retangulo;
    QPolygonF pontos;  // rectangles: two corners
    QColor preenchimento;
    QColor contorno;
    int largura_contorno = 0;
    QString texto;
    QFont fonte;
    QPointF ancora;
    bool ancora_centro = false;  // else the middle of the left edge
    QString tag;
  };

  explicit Cabecalho(QWidget* pai);
  const std::vector<Item>& itens() const { return itens_; }
  int _larg_cabecalho = 0;
  int redesenhos = 0;
  void _redesenhar_cabecalho(int w, int h);
  bool sobre_apoiar(QPointF p) const;

 signals:
  void apoiar();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  QRectF area_item(const Item& it) const;
  std::vector<Item> itens_;
};

// Draws the check box's indicator: a white box, a blue tick when ticked.
class EstiloCaixa : public QProxyStyle {
 public:
  explicit EstiloCaixa(QObject* dono);
  void drawPrimitive(PrimitiveElement pe, const QStyleOption* op, QPainter* p,
                     const QWidget* w = nullptr) const override;
};

class App : public QWidget, public Ui {
  Q_OBJECT
 public:
  explicit App(Dialogos& dialogos, QWidget* pai = nullptr);
  ~App() override;

  // Ui (any thread unless said otherwise).
  void log(const std::string& linha) override;
  void set_status(const std::string& texto, const std::string& cor = COR_PRONTO) override;
  void _set_status(const std::string& texto, const std::string& cor = COR_PRONTO) {
    set_status(texto, cor);
  }
  void mostrar_externos(const std::vector<ExternalLink>& links) override;
  bool baixar_requeridos() const override { return requeridos_.load(); }
  void abrir_no_navegador(const std::string& url) override;
  // Worker thread; applied on the UI thread by the log pump (about 7 a second).
  void progresso(const std::string& texto, std::optional<double> fracao) override;
  void fim_progresso() override;
  // Any thread; the question opens on the UI thread.
  void perguntar_item(const std::string& arquivo,
                      const std::vector<navegador::Entrega>& opcoes) override;
  // Any thread: the taskbar entry flashes while the window is not in front.
  void instalado_do_navegador() override;
  // UI thread: the small window that asks which item a downloaded file is.
  QWidget* _perguntar_item(const std::string& arquivo,
                           const std::vector<navegador::Entrega>& opcoes);
  // UI thread: the list behind "Cancelar espera" (each hand-off, or all).
  QMenu* menu_espera();
  // The game folder window: the folders found, or another one.
  QWidget* janela_pasta_jogo();
  void mostrar_pasta_jogo();
  // The longest single log pump so far, in milliseconds (benchmarks).
  double maior_pump_ms = 0;
  // Once a second (UI thread): shows "Cancelar espera" while hand-offs wait.
  void verificar_navegador();

  static QPushButton* _botao(QWidget* pai, const QString& texto, std::function<void()> comando,
                             bool primario = false);

  // UI thread.
  void baixar();
  // Links and files from the command line, a later start or a drop: files
  // install as "Instalar arquivos do PC…" does, texts are read as pasted.
  void receber(const QStringList& itens);
  // Pasted or dropped text: every link in it is queued; the ones not
  // recognised are named in one warning. False when nothing was queued.
  bool enfileirar_texto(const std::string& texto);
  std::optional<std::pair<Job, std::string>> _classificar_link(const std::string& texto);
  void instalar_local();
  void desinstalar();
  QWidget* apoiar();
  QWidget* _mostrar_externos(const std::vector<ExternalLink>& links);
  void _despejar_log();

  void enfileirar(Job job, const std::string& descricao) {
    trabalhos_->enfileirar(std::move(job), descricao);
  }
  Trabalhos& trabalhos() { return *trabalhos_; }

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
  QPushButton* botao_desinstalar = nullptr;
  QCheckBox* var_downloads = nullptr;  // "Instalar o que eu baixar no navegador"
  QPushButton* botao_cancelar_espera = nullptr;
  QProgressBar* barra = nullptr;
  QPushButton* botao_cancelar = nullptr;
  QPushButton* botao_limpar = nullptr;
  QLabel* rotulo_pasta = nullptr;
  QPushButton* botao_pasta = nullptr;
  QPushButton* botao_abrir_mods = nullptr;

 private:
  Dialogos& dialogos_;
  std::atomic<bool> instalar_downloads_{false};  // mirrors var_downloads for the watch thread
  std::mutex fila_log_mx_;
  std::deque<std::string> fila_log;
  std::atomic<bool> requeridos_{true};
  struct Progresso {
    std::string texto;
    std::optional<double> fracao;
    bool ativo = false;
    bool novo = false;
  };
  std::mutex progresso_mx_;
  Progresso progresso_;
  // Last member: destroyed first, so a running job still finds the window.
  std::unique_ptr<Trabalhos> trabalhos_;
};

// Qt's own texts (message box buttons, the file dialog) in Brazilian
// Portuguese: qtbase_pt_BR from the "translations" folder beside the program
// (Windows, as windeployqt lays it out) or from Qt's installation.
bool instalar_traducoes();

// Splits pasted text into the links it holds: one per line; a line with
// several addresses is split at white space, a single address is kept whole
// (it may hold a raw space).
std::vector<std::string> separar_links(const std::string& texto);

// Loads the window icon from the first candidate that exists.
void definir_icone(const std::filesystem::path& pasta_recursos);

// The program: window, one copy per folder, links and files from the command
// line. (Not named main: Qt's MinGW entry point claims that name.)
int executar(int argc, char** argv);

}  // namespace lurvana::app
