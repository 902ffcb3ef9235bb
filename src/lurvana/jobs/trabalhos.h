#pragma once
// The job queue, its single worker thread and every job body. No UI here:
// the window is reached only through the Ui interface.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "lurvana/andamento.h"
#include "lurvana/install/installer.h"
#include "lurvana/browser/navegador.h"

namespace lurvana {

inline constexpr const char* COR_TRABALHANDO = "#8a6d00";
inline constexpr const char* COR_PRONTO = "#006400";
inline constexpr const char* COR_ERRO = "#a00000";
inline constexpr const char* COR_AVISO = "#a05000";

struct ExternalLink {
  std::string url;
  std::string title;
  bool operator==(const ExternalLink&) const = default;
};

// What the job layer needs of the window. Each method says which thread calls it.
class Ui {
 public:
  virtual ~Ui() = default;
  // Any thread; never blocks.
  virtual void log(const std::string& linha) = 0;
  // Any thread; applied on the UI thread in the order posted.
  virtual void set_status(const std::string& texto, const std::string& cor = COR_PRONTO) = 0;
  // Worker thread; the window opens later on the UI thread.
  virtual void mostrar_externos(const std::vector<ExternalLink>& links) = 0;
  // Worker thread; the check box "Baixar também todos os itens necessários".
  virtual bool baixar_requeridos() const = 0;
  // Any thread; opens the page in the player's default browser (later, on
  // the UI thread).
  virtual void abrir_no_navegador(const std::string& url) = 0;
  // Worker thread: the running job's progress (text, and 0 to 1 or a busy
  // bar when empty); fim_progresso() when the job ends.
  virtual void progresso(const std::string& texto, std::optional<double> fracao) {
    (void)texto;
    (void)fracao;
  }
  virtual void fim_progresso() {}
  // Any thread: a file the browser saved fits several pending hand-offs;
  // the player says which (Trabalhos::escolher_item), or installs it under
  // its own name, or leaves it.
  virtual void perguntar_item(const std::string& arquivo,
                              const std::vector<navegador::Entrega>& opcoes) {
    (void)arquivo;
    (void)opcoes;
  }
  // Any thread: a file from the browser was installed (the window asks
  // for attention: the player is in the browser at that moment).
  virtual void instalado_do_navegador() {}
};

struct CurseForgeRef {
  std::string projeto;
  std::optional<std::string> file_id;
  bool operator==(const CurseForgeRef&) const = default;
};

// A file the player's browser saved, with the hand-off it belongs to.
struct ArquivoBaixado {
  std::string caminho;
  std::optional<navegador::Entrega> entrega;
};

struct Job {
  using Valor = std::variant<std::string, CurseForgeRef, std::vector<std::string>, ArquivoBaixado>;
  Job() = default;
  Job(std::string t, Valor v, std::string l = {})
      : tipo(std::move(t)), valor(std::move(v)), link(std::move(l)) {}
  std::string tipo;  // tsr, galeria, curseforge, direto, local, desinstalar, baixado
  Valor valor;
  std::string link;  // the link as the player gave it, when there was one
};

std::string linha_conclusao(const InstallStats& stats);

// Which job a pasted link becomes, with its description; nothing when refused.
std::optional<std::pair<Job, std::string>> classificar_link(const std::string& texto);
// The extension of a link found in a description (no decoding; "#" kept).
std::string extensao_do_link(const std::string& link);
// The warning for a refused link.
std::string mensagem_link_desconhecido();

namespace net {
class Sessao;
}

class Trabalhos {
 public:
  explicit Trabalhos(Ui& ui);
  // Waits for the worker; the product never gets here (it exits at once).
  ~Trabalhos();
  Trabalhos(const Trabalhos&) = delete;
  Trabalhos& operator=(const Trabalhos&) = delete;

  // Any thread.
  void _enfileirar(Job job, const std::string& descricao);

  // Replaces the body of one kind of job (the network jobs come in later).
  using Corpo = std::function<void(const Job&)>;
  void definir_trabalho(const std::string& tipo, Corpo corpo);

  // Any thread: stops the running job at its next safe point.
  void cancelar_atual();
  // Any thread: drops the jobs still waiting; returns how many.
  std::size_t limpar_fila();

  // Tests: blocks until the queue is idle.
  void esperar_ocioso();
  bool ocupado();

  // Bookkeeping shared by every installing job (worker thread).
  static void _somar_stats(InstallStats& total, const InstallStats& mais);
  static void _registrar_instalacao(const std::string& nome, const InstallStats& stats);
  // The same, keeping where it came from (the link or the file) as "origem".
  // Returns the installations that, their files all replaced, left the list.
  static std::vector<std::string> _registrar_instalacao(const std::string& nome,
                                                        const InstallStats& stats,
                                                        const std::string& origem);
  // Records an installation from a job, saying which ones lost all their files.
  void registrar(const std::string& nome, const InstallStats& stats, const std::string& origem);
  // Logs a warning when the game is running (it reads new mods only after a restart).
  void avisar_jogo_aberto();

  // Job bodies (worker thread).
  void _trabalho_local(const std::vector<std::string>& caminhos);
  void _trabalho_desinstalar(const std::vector<std::string>& nomes);
  void _trabalho_tsr(const std::string& item_id, const std::string& link = {});
  void _trabalho_galeria(const std::string& slug);
  void _trabalho_curseforge(const CurseForgeRef& dados);
  void _trabalho_direto(const std::string& url);
  void _trabalho_baixado(const ArquivoBaixado& dados);
  InstallStats _baixar_ids_tsr(net::Sessao& s, const std::vector<std::string>& ids,
                               const std::string& nome,
                               const std::optional<std::string>& item_principal = std::nullopt);

  Log log_fn();

  // Hand-offs to the player's browser (any thread).
  navegador::Entregas& entregas() { return entregas_; }
  // Logs why, opens the page and leaves the pending hand-off.
  void entregar_ao_navegador(navegador::Entrega e, const std::string& motivo);
  // A page the player opened from the window (links of other sites).
  void esperar_download_externo(const std::string& url, const std::string& nome);
  void cancelar_entregas();
  // Stops waiting for one hand-off.
  void cancelar_entrega(int id);
  // The hand-offs saved before the program last closed wait again (those
  // older than 30 minutes end); the files the browser finished meanwhile are
  // looked at. Returns when the oldest still waiting was opened.
  navegador::Relogio::time_point retomar_entregas(navegador::Relogio::time_point agora);
  // The player's answer about a file (perguntar_item): a hand-off's id, 0 for
  // its own name, -1 to leave it.
  void escolher_item(const std::string& arquivo, int id);
  // Hand-offs older than 30 minutes end with a log line.
  void expirar_entregas(navegador::Relogio::time_point agora);
  // The status line while hand-offs wait.
  void mostrar_espera();
  // Watching the Downloads folder (UI thread): begins a watch, then each
  // check queues the complete files. `tudo`: install every game file that
  // lands, not only those a hand-off waits for.
  void vigiar_downloads(const std::filesystem::path& pasta, navegador::Relogio::time_point inicio);
  bool vigiando();
  void verificar_downloads(navegador::Relogio::time_point agora, bool tudo);
  // The watch the window runs: a thread of its own (never the UI thread: a
  // slow or odd Downloads folder must not freeze the window) finds the
  // Downloads folder, checks it and expires hand-offs once a second; `tudo`
  // is read at each check.
  void iniciar_vigia(std::function<bool()> tudo);
  // Any thread: the next check runs now (the folder changed).
  void acordar_vigia();
  // A complete file that landed in Downloads (written at `chegou`): matched
  // and queued, or asked about. False when it was left alone (it fits no
  // hand-off and `tudo` is off).
  bool arquivo_baixado(const std::filesystem::path& arquivo, bool tudo,
                       navegador::Relogio::time_point chegou = navegador::Relogio::now());
  // Logs one line; a line that begins with "ERRO" marks the running job as failed.
  void log(const std::string& linha);
  // The closing status: orange when anything failed or nothing was installed.
  void concluir(const InstallStats& st, const std::string& pronto = "Pronto. Instalação concluída!",
                bool deve_instalar = true);

 private:
  void _processar_fila();
  // Installs one downloaded or given file under `nome`; when it fails, what it
  // placed before the failure is recorded (so it can be uninstalled) and the
  // failure goes on.
  InstallStats instalar_registrando(const std::filesystem::path& arquivo, const std::string& nome);

  Ui& ui_;
  std::mutex _lock;
  std::deque<Job> fila_trabalho;
  bool trabalhando = false;
  std::condition_variable ocioso_;
  std::mutex thread_mx_;
  std::thread worker_;
  std::map<std::string, Corpo> corpos_;
  std::atomic<bool> houve_erro_{false};
  Andamento andamento_;
  std::string origem_;  // the running job's link (worker thread)
  navegador::Entregas entregas_;
  std::mutex salvar_entregas_mx_;
  navegador::Relogio::time_point vigia_desde_{};  // files written after this count
  std::mutex vigia_mx_;                           // vigia_ and the watch thread's wake-up
  std::condition_variable vigia_cv_;
  bool vigia_acordar_ = false;
  bool vigia_parar_ = false;
  std::unique_ptr<navegador::VigiaDownloads> vigia_;
  std::thread vigia_thread_;
};

}  // namespace lurvana
