// SPDX-License-Identifier: GPL-3.0-or-later
// Library jobs: turning items off and on.
#include "lurvana/install/biblioteca.h"
#include "lurvana/jobs/corpos.h"
#include "lurvana/jobs/trabalhos.h"

namespace lurvana {

void trabalho_desativar(Contexto& c, const TrabalhoDesativar& dados) {
  c.ui.set_status(dados.ativar ? "Ativando…" : "Desativando…", Tom::trabalhando);
  biblioteca::Mudanca m;
  try {
    m = dados.ativar ? biblioteca::ativar(dados.nomes, c.log_fn())
                     : biblioteca::desativar(dados.nomes, c.log_fn());
  } catch (const LurvanaError& e) {
    c.falha(e.what());
    c.concluir({}, "", false);
    return;
  }
  std::string linha = "\n" + std::to_string(m.itens) + " item(ns) " +
                      (dados.ativar ? "ativado(s)" : "desativado(s)") + ", " +
                      std::to_string(m.movidos) + " arquivo(s) movido(s).";
  if (m.faltando > 0) linha += " (" + std::to_string(m.faltando) + " já não existiam.)";
  c.log(linha);
  // Each refusal or failure was said above, file by file.
  if (m.falhas > 0) c.marcar_falha(std::to_string(m.falhas) + " arquivo(s) não foram movidos.");
  c.concluir({}, dados.ativar ? "Pronto. Itens ativados!" : "Pronto. Itens desativados!", false);
}

}  // namespace lurvana
