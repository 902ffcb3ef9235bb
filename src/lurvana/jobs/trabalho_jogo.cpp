// SPDX-License-Identifier: GPL-3.0-or-later
// The game's own switches: custom content and script mods in Options.ini,
// and its thumbnail cache; what the program left halfway at its last close.
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "lurvana/config/opcoes_jogo.h"
#include "lurvana/config/pasta_jogo.h"
#include "lurvana/erros.h"
#include "lurvana/install/diagnostico.h"
#include "lurvana/install/retomada.h"
#include "lurvana/jobs/corpos.h"
#include "lurvana/text/texto.h"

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

void trabalho_retomar(Contexto& c) {
  const auto r = retomada::retomar_tudo(c.log_fn());
  // Each file that stayed was said in the log: orange, with the count.
  if (r.falhas)
    c.marcar_falha(std::to_string(r.falhas) +
                   " arquivo(s) de uma operação interrompida continuam onde estavam.");
  c.concluir({}, "", false);
}

void trabalho_verificar_jogo(Contexto& c) {
  // The game may have switched mods off at its last update: said at once.
  avisar_mods_desligados(c.ui, true);
  const auto jogo = config::ts4_dir();
  if (!jogo) return;
  if (auto m = diagnostico::verificar_versao(*jogo)) {
    c.log("O jogo foi atualizado (" + m->antes + " → " + m->agora +
          "). Mods de script costumam quebrar depois de uma atualização:");
    const auto antigos = diagnostico::scripts_anteriores(m->quando);
    if (antigos.empty()) c.log("    nenhum mod de script da biblioteca é anterior à atualização.");
    // One line per item, its scripts named after it.
    std::vector<std::pair<std::string, std::vector<std::string>>> por_item;
    for (const auto& s : antigos) {
      auto it = std::find_if(por_item.begin(), por_item.end(),
                             [&](const auto& p) { return p.first == s.item; });
      if (it == por_item.end()) it = por_item.insert(por_item.end(), {s.item, {}});
      it->second.push_back(text::para_log(s.arquivo));
    }
    for (const auto& [item, arquivos] : por_item) {
      std::string lista;
      for (std::size_t i = 0; i < arquivos.size() && i < 3; ++i)
        lista += (i ? ", " : "") + arquivos[i];
      if (arquivos.size() > 3) lista += " e mais " + std::to_string(arquivos.size() - 3);
      c.log("    " + item + " (" + lista + "), de antes de " + diagnostico::dia_mes(m->quando));
    }
  }
  const auto novos = diagnostico::relatorios_novos(*jogo);
  for (std::size_t i = 0; i < novos.size() && i < 3; ++i) {
    const auto& r = novos[i];
    std::string quem;
    for (const auto& item : r.itens) quem += (quem.empty() ? "" : ", ") + item;
    c.log("O jogo registrou um erro (" + text::para_log(text::path_to_utf8(r.arquivo.filename())) +
          ", " + diagnostico::dia_mes(r.quando) + "): " +
          (quem.empty() ? "nenhum mod identificado: pode ser do próprio jogo."
                        : "aponta para " + quem + ".") +
          " Veja “Diagnóstico” em “Instalados…”.");
  }
  if (novos.size() > 3)
    c.log("    e mais " + std::to_string(novos.size() - 3) +
          " relatório(s) de erro novos — veja “Diagnóstico”.");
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
