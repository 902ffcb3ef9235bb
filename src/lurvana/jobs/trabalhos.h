// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The job queue and its single worker thread: jobs run one after another,
// first in, first out, while the window stays responsive. No UI here: the
// window is reached only through the Ui interface. The job bodies live one
// per file (trabalho_*.cpp); the browser hand-offs in entregas.cpp.
#include <atomic>
#include <chrono>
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
#include "lurvana/jobs/contexto.h"
#include "lurvana/jobs/job.h"
#include "lurvana/jobs/ui.h"

namespace lurvana {

class Trabalhos {
 public:
  explicit Trabalhos(Ui& ui);
  // Stops the running job at its next safe point, drops the jobs still
  // waiting and waits for the worker.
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
  // Any thread: the program is closing. The jobs waiting are dropped, the
  // running one is cancelled, and no job is taken any more.
  void encerrar();

  // Blocks until the queue is idle; with a deadline, false when it was not.
  void esperar_ocioso();
  bool esperar_ocioso(std::chrono::milliseconds prazo);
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
  // its own name, -1 to leave it, SEM_RESPOSTA when the question was closed
  // unanswered (asked again when the items waited for change).
  static constexpr int SEM_RESPOSTA = -2;
  void escolher_item(const std::string& arquivo, int id);
  // Hand-offs older than 30 minutes end with a log line.
  void expirar_entregas(navegador::Relogio::time_point agora);

 private:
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
  bool encerrando_ = false;   // closing: nothing is queued or taken any more
  std::condition_variable ocioso_;
  std::mutex thread_mx_;
  std::thread worker_;
  Andamento andamento_;
  navegador::Entregas entregas_;
  std::mutex salvar_entregas_mx_;
};

}  // namespace lurvana
