// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The running program's core: the library model, the queue and its worker,
// and the Downloads watcher. `main` makes one and ends it in order: the
// watcher and the worker stop at their next safe point within a deadline. The caches the threads
// fill (the stores, the registry index, the package indexes) are statics of
// their own files, destroyed after `main` returns, when no thread is left.
#include <chrono>
#include <memory>

#include "lurvana/install/modelo.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/jobs/ui.h"
#include "lurvana/jobs/vigia.h"

namespace lurvana {

class Nucleo {
 public:
  // The library model is made here and becomes the program's.
  Nucleo();
  // encerrar() with its usual deadline.
  ~Nucleo();
  Nucleo(const Nucleo&) = delete;
  Nucleo& operator=(const Nucleo&) = delete;

  // The queue and the watcher, speaking to `ui` (the window), which must
  // outlive them (encerrar() before it goes). The watcher's thread starts
  // with Vigia::iniciar.
  void ligar(Ui& ui);
  bool ligado() const { return trabalhos_ != nullptr; }
  Trabalhos& trabalhos() { return *trabalhos_; }
  // The library: the jobs change it, the windows follow its announcements.
  biblioteca::Modelo& modelo() { return *modelo_; }
  Vigia& vigia() { return *vigia_; }

  // The running job is cancelled (what it placed stays recorded), the jobs
  // still waiting are dropped, the watcher stops; then both are destroyed.
  // False when a thread did not stop within `prazo`:
  // nothing is destroyed then (a thread still uses it), and the caller ends
  // the process without running the destructors.
  bool encerrar(std::chrono::milliseconds prazo);

 private:
  std::unique_ptr<biblioteca::Modelo> modelo_;
  std::unique_ptr<Trabalhos> trabalhos_;
  std::unique_ptr<Vigia> vigia_;
  bool preso_ = false;  // a thread missed its deadline: nothing may be destroyed
};

}  // namespace lurvana
