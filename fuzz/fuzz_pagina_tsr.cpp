// SPDX-License-Identifier: GPL-3.0-or-later
// The TSR page reader on any page text: it finds what it finds or reports the
// page as unexpected, never crashes; every id it lists is digits.
#include "comum.h"
#include "lurvana/erros.h"
#include "lurvana/sites/tsr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  try {
    const auto info = lurvana::tsr::ler_pagina(fuzz::texto(dados, tamanho), "1234567");
    for (const auto& id : info.required_ids) {
      fuzz::exigir(!id.empty() && id.find_first_not_of("0123456789") == std::string::npos,
                   "id de item que não é número");
    }
  } catch (const lurvana::LurvanaError&) {
  }
  return 0;
}
