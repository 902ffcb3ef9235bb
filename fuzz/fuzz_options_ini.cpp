// SPDX-License-Identifier: GPL-3.0-or-later
// The game's Options.ini editor: never crashes; after "Ativar mods no jogo"
// the text says mods are on, and doing it again changes nothing.
#include "comum.h"
#include "lurvana/config/opcoes_jogo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::string ini = fuzz::texto(dados, tamanho);
  (void)lurvana::config::ler_opcoes_mods_texto(ini);
  const std::string ativado = lurvana::config::ativar_mods_texto(ini);
  fuzz::exigir(!lurvana::config::ler_opcoes_mods_texto(ativado).desligados(),
               "depois de ativar, os mods ainda estão desligados");
  fuzz::exigir(lurvana::config::ativar_mods_texto(ativado) == ativado,
               "ativar de novo mudou o arquivo");
  return 0;
}
