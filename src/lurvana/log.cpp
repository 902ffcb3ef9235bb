// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/log.h"

#include <iostream>

namespace lurvana {

void log_linha(const Log& log, const std::string& linha) {
  if (log)
    log(linha);
  else
    std::cout << linha << std::endl;
}

}  // namespace lurvana
