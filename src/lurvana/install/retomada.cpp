// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/install/retomada.h"

#include "lurvana/config/pasta_jogo.h"
#include "lurvana/install/atualizar.h"
#include "lurvana/install/biblioteca.h"
#include "lurvana/install/colocacoes.h"
#include "lurvana/install/saude.h"
#include "lurvana/store/store.h"

namespace lurvana::retomada {

Resumo retomar_tudo(const Log& log) {
  Resumo r;
  r.falhas += biblioteca::retomar_movimentos(log);
  r.falhas += atualizar::retomar(log);
  r.falhas += saude::retomar(log);
  installer::adotar_colocacoes(log);
  installer::limpar_sobras();
  // The game's Options.ini copies a killed save left beside it.
  if (auto jogo = config::ts4_dir()) store::limpar_temporarios_de(*jogo, {*jogo / "Options.ini"});
  return r;
}

}  // namespace lurvana::retomada
