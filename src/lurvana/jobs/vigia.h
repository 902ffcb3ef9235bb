// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Downloads watcher: its own object on its own thread (never the UI
// thread: a slow or odd Downloads folder must not freeze the window). It finds
// the Downloads folder, checks it and expires hand-offs once a second, and
// only ever queues jobs.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "lurvana/browser/entregas.h"
#include "lurvana/browser/vigia.h"
#include "lurvana/jobs/ui.h"

namespace lurvana {

class Trabalhos;

class Vigia {
 public:
  Vigia(Trabalhos& fila, Ui& ui) : fila_(fila), ui_(ui) {}
  // Stops the thread (waiting for it without a deadline).
  ~Vigia();
  Vigia(const Vigia&) = delete;
  Vigia& operator=(const Vigia&) = delete;

  // The watch the window runs: resumes the hand-offs saved at the last close,
  // then checks on its thread; `tudo` (install every game file that lands,
  // not only those a hand-off waits for) is read at each check.
  void iniciar(std::function<bool()> tudo);
  // Any thread: the next check runs now (the folder changed).
  void acordar();
  // Any thread: the thread ends at its next check; false when it had not
  // ended within `prazo`.
  bool parar(std::chrono::milliseconds prazo);

  // Begins watching `pasta` (files written after `inicio` count).
  void vigiar_downloads(const std::filesystem::path& pasta, navegador::Relogio::time_point inicio);
  bool vigiando();
  // One check: the complete files are queued or asked about.
  void verificar_downloads(navegador::Relogio::time_point agora, bool tudo);
  // A complete file that landed in Downloads (written at `chegou`): matched
  // and queued, or asked about. False when it was left alone (it fits no
  // hand-off and `tudo` is off, or it holds no game file); a file left for
  // fitting no hand-off is looked at again (`de_novo`, silently) when the
  // hand-offs waited for change.
  bool arquivo_baixado(const std::filesystem::path& arquivo, bool tudo,
                       navegador::Relogio::time_point chegou = navegador::Relogio::now(),
                       bool de_novo = false);
  // The files left behind, again, once the hand-offs changed.
  void reexaminar_deixados(bool tudo);

 private:
  Trabalhos& fila_;
  Ui& ui_;
  navegador::Relogio::time_point desde_{};  // files written after this count
  std::mutex mx_;                           // vigia_, the wake-up, the stop and the thread's end
  std::condition_variable cv_;
  bool acordar_ = false;
  bool parar_ = false;
  bool terminou_ = false;  // the thread left its loop
  std::unique_ptr<navegador::VigiaDownloads> vigia_;
  std::thread thread_;
  std::mutex deixados_mx_;  // deixados_, versao_deixados_, adiados_
  std::vector<std::pair<std::filesystem::path, navegador::Relogio::time_point>> deixados_;
  unsigned long versao_deixados_ = 0;
  std::vector<std::filesystem::path> adiados_;  // questions closed unanswered
};

}  // namespace lurvana
