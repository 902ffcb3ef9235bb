// SPDX-License-Identifier: GPL-3.0-or-later
// The game's own switches: custom content and script mods in Options.ini,
// and its thumbnail cache.
#include <optional>

#include "lurvana/config/opcoes_jogo.h"
#include "lurvana/erros.h"
#include "lurvana/jobs/corpos.h"

namespace lurvana {

void avisar_mods_desligados(Ui& ui, bool ao_abrir) {
  std::optional<config::OpcoesMods> o;
  try {
    o = config::ler_opcoes_mods();
  } catch (const std::exception&) {
    return;  // an unreadable Options.ini says nothing about the mods
  }
  if (!o || !o->desligados()) return;
  const std::string o_que = o->cc_desligado && o->scripts_desligados
                                ? "o conteúdo personalizado e os mods de script desligados"
                            : o->cc_desligado ? "o conteúdo personalizado desligado"
                                              : "os mods de script desligados";
  ui.log("ATENÇÃO: o jogo está com " + o_que + " (Options.ini), então " +
         (ao_abrir ? "o que está em Mods não aparece no jogo" : "o que instalei não aparece") +
         ". Clique em “Ativar mods no jogo” (com o jogo fechado) ou, no jogo, ative em Opções do "
         "Jogo → Outros.");
  ui.mods_desligados();
}

void trabalho_ativar_mods(Contexto& c) {
  try {
    config::ativar_mods_no_jogo();
  } catch (const LurvanaError& e) {
    c.falha(e.what());
    c.status_final("Não ativei os mods — veja o registro abaixo.", Tom::erro);
    c.ui.mods_desligados();  // still off: the button stays for the next try
    return;
  }
  c.log(
      "Ativei o conteúdo personalizado e os mods de script no Options.ini do jogo. Abra o jogo "
      "para ver os itens.");
  c.status_final("Pronto. Mods ativados no jogo.", Tom::pronto);
}

void trabalho_limpar_cache(Contexto& c) {
  bool apagado = false;
  try {
    apagado = config::limpar_cache_do_jogo();
  } catch (const LurvanaError& e) {
    c.falha(e.what());
    c.status_final("Não limpei o cache — veja o registro abaixo.", Tom::erro);
    return;
  }
  c.log(apagado ? "Apaguei o cache de miniaturas do jogo (localthumbcache.package); o jogo cria "
                  "outro ao abrir."
                : "O jogo não tem cache de miniaturas para apagar.");
  c.status_final("Pronto.", Tom::pronto);
}

}  // namespace lurvana
