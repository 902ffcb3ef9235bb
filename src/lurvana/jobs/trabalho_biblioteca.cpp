// SPDX-License-Identifier: GPL-3.0-or-later
// Library jobs: turning items off and on, and the conflicts an installation
// brings (packages that override another item's resources).
#include <algorithm>

#include "lurvana/install/biblioteca.h"
#include "lurvana/install/dbpf.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/text/texto.h"

namespace lurvana {

void Trabalhos::_trabalho_desativar(const TrabalhoDesativar& dados) {
  ui_.set_status(dados.ativar ? "Ativando…" : "Desativando…", COR_TRABALHANDO);
  biblioteca::Mudanca m;
  try {
    m = dados.ativar ? biblioteca::ativar(dados.nomes, log_fn())
                     : biblioteca::desativar(dados.nomes, log_fn());
  } catch (const LurvanaError& e) {
    erro(std::string("ERRO: ") + e.what());
    concluir({}, "", false);
    return;
  }
  std::string linha = "\n" + std::to_string(m.itens) + " item(ns) " +
                      (dados.ativar ? "ativado(s)" : "desativado(s)") + ", " +
                      std::to_string(m.movidos) + " arquivo(s) movido(s).";
  if (m.faltando > 0) linha += " (" + std::to_string(m.faltando) + " já não existiam.)";
  log(linha);
  if (m.falhas > 0) houve_erro_ = true;  // each refusal or failure said so above
  concluir({}, dados.ativar ? "Pronto. Itens ativados!" : "Pronto. Itens desativados!", false);
}

void Trabalhos::avisar_conflitos(const std::string& nome, const InstallStats& stats) {
  if (!stats.arquivos) return;
  const bool tem_pacote =
      std::any_of(stats.arquivos->begin(), stats.arquivos->end(),
                  [](const std::string& a) { return text::extensao(a) == ".package"; });
  if (!tem_pacote) return;
  for (const auto& a : *stats.arquivos) {
    if (text::extensao(a) != ".package") continue;
    std::string motivo;
    if (!dbpf::indice_em_cache(text::to_path(a), &motivo))
      log("    aviso: não li o índice de " + text::nome_arquivo(a) + " (" + motivo +
          "); ele fica fora da verificação de conflitos.");
  }
  const auto c = biblioteca::conflitos().de(nome);
  if (!c.empty())
    log("    " + biblioteca::texto_conflitos(c) + " — recursos iguais; o jogo usa só um.");
}

}  // namespace lurvana
