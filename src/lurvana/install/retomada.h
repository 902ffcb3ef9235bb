// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// At start, the first job of the queue: every journal a kill left behind is
// finished or undone by its kind (Desativar/Ativar, an update, a health fix,
// an installation), each saying in the log what it did; then the temporary
// leftovers of killed installations go.
#include <cstddef>

#include "lurvana/log.h"

namespace lurvana::retomada {

struct Resumo {
  std::size_t falhas = 0;  // files left where they were (each said in the log)
};
Resumo retomar_tudo(const Log& log);

}  // namespace lurvana::retomada
