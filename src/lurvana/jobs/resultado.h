// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a job came to, as a value: the window and the tests read this, never
// the log's wording.
#include <string>

#include "lurvana/stats.h"

namespace lurvana {

enum class Desfecho {
  concluido,       // did its work (installed files, or removed, moved, switched)
  nada_instalado,  // ended well but placed no game file
  no_navegador,    // something waits for the player's browser (a hand-off)
  falhou,          // something failed; `causa` says the first thing
  cancelado,       // the player stopped it; what it placed stays recorded
};

struct Resultado {
  Desfecho desfecho = Desfecho::concluido;
  std::string causa;   // the first failure's Portuguese cause, when it failed
  InstallStats stats;  // what it placed (installing jobs)
  std::string job;     // the job's description ("tsr 123", "local …")
};

// "concluído", "nada instalado", …: for logs of tests and diagnostics.
const char* nome_do_desfecho(Desfecho d);

}  // namespace lurvana
