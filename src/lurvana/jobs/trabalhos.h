// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The job queue and its single worker thread: jobs run one after another,
// first in, first out, while the window stays responsive. No UI here: the
// window is reached only through the Ui interface. The job bodies live one
// per file (trabalho_*.cpp); the browser hand-offs in entregas.cpp.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lurvana/andamento.h"
#include "lurvana/browser/entregas.h"
#include "lurvana/browser/vigia.h"
#include "lurvana/jobs/contexto.h"
#include "lurvana/jobs/job.h"
#include "lurvana/jobs/ui.h"

namespace lurvana {

class Trabalhos {
 public:
  explicit Trabalhos(Ui& ui);
  // Waits for the worker; the product never gets here (it exits at once).
  ~Trabalhos();
  Trabalhos(const Trabalhos&) = delete;
  Trabalhos& operator=(const Trabalhos&) = delete;

  // Any thread.
  void enfileirar(Job job, const std::string& descricao);

  // Tests: sees each job before it runs; true takes it (its body is not run).
  std::function<bool(const Job&)> interceptar;

  // Any thread: stops the running job at its next safe point.
  void cancelar_atual();
  // Any thread: drops the jobs still waiting; returns how many.
  std::size_t limpar_fila();

  // Tests: blocks until the queue is idle.
  void esperar_ocioso();
  bool ocupado();

  // Jobs waiting (not the running one).
  std::size_t na_fila();
  // Logs one line (any thread).
  void log(const std::string& linha);

  // Hand-offs to the player's browser (any thread).
  navegador::Entregas& entregas() { return entregas_; }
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
  // Watching the Downloads folder: begins a watch, then each check queues
  // the complete files. `tudo`: install every game file that lands, not only
  // those a hand-off waits for.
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
  // hand-off and `tudo` is off, or it holds no game file); a file left for
  // fitting no hand-off is looked at again (`de_novo`, silently) when the
  // hand-offs waited for change.
  bool arquivo_baixado(const std::filesystem::path& arquivo, bool tudo,
                       navegador::Relogio::time_point chegou = navegador::Relogio::now(),
                       bool de_novo = false);
  // Any thread: the files left behind, again, once the hand-offs changed.
  void reexaminar_deixados(bool tudo);

 private:
  friend struct Despacho;
  void processar_fila();
  void rodar(Contexto& c, const Job& job);
  // Logs a warning when the game is running (it reads new mods only after a restart).
  void avisar_jogo_aberto();

 public:
  // The status line while hand-offs wait (any thread).
  void mostrar_espera();

 private:
  Ui& ui_;
  std::mutex lock_;  // the job list and the busy flag, always together
  std::deque<Job> fila_trabalho_;
  bool trabalhando_ = false;  // a worker exists (it takes jobs until the list is empty)
  bool rodando_ = false;      // the worker has taken a job off the list
  std::condition_variable ocioso_;
  std::mutex thread_mx_;
  std::thread worker_;
  Andamento andamento_;
  navegador::Entregas entregas_;
  std::mutex salvar_entregas_mx_;
  navegador::Relogio::time_point vigia_desde_{};  // files written after this count
  std::mutex vigia_mx_;                           // vigia_ and the watch thread's wake-up
  std::condition_variable vigia_cv_;
  bool vigia_acordar_ = false;
  bool vigia_parar_ = false;
  std::unique_ptr<navegador::VigiaDownloads> vigia_;
  std::thread vigia_thread_;
  std::mutex deixados_mx_;  // deixados_, versao_deixados_
  std::vector<std::pair<std::filesystem::path, navegador::Relogio::time_point>> deixados_;
  unsigned long versao_deixados_ = 0;
};

}  // namespace lurvana
