// SPDX-License-Identifier: GPL-3.0-or-later
// The game's error reports and GameVersion.txt: never crash; every script
// named is a .ts4script path and the error line stays short, valid UTF-8.
#include "comum.h"
#include "lurvana/install/relatorio_jogo.h"
#include "lurvana/limites.h"
#include "lurvana/text/texto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::string bytes = fuzz::texto(dados, tamanho);
  const auto a = lurvana::diagnostico::analisar_relatorio(bytes);
  for (const auto& s : a.scripts)
    fuzz::exigir(lurvana::text::lower_ascii(s).ends_with(".ts4script"), "script sem .ts4script");
  fuzz::exigir(a.erro.size() <= lurvana::limites::RELATORIO_LINHA_MAX + 3, "linha de erro longa");
  fuzz::exigir(lurvana::text::utf8_valido(a.erro), "linha de erro sem UTF-8 válido");
  if (auto v = lurvana::diagnostico::versao_do_texto(bytes))
    fuzz::exigir(v->find_first_not_of("0123456789.") == std::string::npos, "versão com letras");
  return 0;
}
