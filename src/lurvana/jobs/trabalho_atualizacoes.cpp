// SPDX-License-Identifier: GPL-3.0-or-later
// Newer versions: the check of every installed item whose site allows it,
// and Atualizar, which replaces an item's files with the new version's.
#include "lurvana/config/ambiente.h"
#include "lurvana/config/pasta_jogo.h"
#include "lurvana/install/atualizar.h"
#include "lurvana/install/modelo.h"
#include "lurvana/jobs/corpos.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/limites.h"
#include "lurvana/sites/atualizacoes.h"
#include "lurvana/sites/curseforge.h"
#include "lurvana/sites/direto.h"
#include "lurvana/store/atualizacoes.h"
#include "lurvana/store/manifesto.h"
#include "lurvana/text/texto.h"

namespace lurvana {

using Situacao = store::Novidade::Situacao;

void trabalho_procurar_atualizacoes(Contexto& c, const TrabalhoProcurarAtualizacoes& j) {
  c.ui.set_status("Procurando atualizações…", Tom::trabalhando);
  atualizacoes::Entradas entradas;
  store::registro().ler([&](const store::Registro& reg, const store::IndiceRegistro&) {
    entradas.reserve(reg.size());
    reg.para_cada([&](const std::string& nome, const store::EntradaRegistro& e) {
      entradas.emplace_back(nome, e);
    });
  });
  c.log("\n=== Procurando atualizações (" + std::to_string(entradas.size()) + " item(ns)) ===");
  const auto feitas = atualizacoes::verificar_todas(entradas, config::chave_curseforge(),
                                                    limites::ATUALIZACOES_SIMULTANEAS);
  // A direct link's ETag or date, learned at its first check.
  store::registro().mudar([&](store::Registro& r) {
    for (const auto& [nome, v] : feitas) {
      const auto* atual = r.achar(nome);
      if (!v.procedencia || !atual || atual->procedencia == *v.procedencia) continue;
      auto e = *atual;
      e.procedencia = *v.procedencia;
      r.definir(nome, std::move(e));
    }
  });
  store::Novidades n;
  n.verificado_em = store::hoje_iso();
  std::size_t novas = 0, falhas = 0, verificaveis = 0;
  for (const auto& [nome, v] : feitas) {
    n.itens.emplace(nome, v.novidade);
    if (v.novidade.situacao != Situacao::nao_verificavel) ++verificaveis;
    if (v.novidade.situacao == Situacao::nova_versao) ++novas;
    if (v.novidade.situacao == Situacao::falhou) ++falhas;
    if (v.novidade.situacao == Situacao::nova_versao || v.novidade.situacao == Situacao::falhou)
      c.log("    " + nome + ": " + v.novidade.texto);
  }
  store::salvar_novidades(n);
  // The library's column says what was found.
  std::vector<std::string> verificados;
  verificados.reserve(feitas.size());
  for (const auto& [nome, v] : feitas) verificados.push_back(nome);
  biblioteca::modelo().reler(verificados);
  c.log(std::to_string(verificaveis) + " item(ns) verificado(s), " +
        std::to_string(feitas.size() - verificaveis) + " não verificável(is) (TSR, Galeria, " +
        "arquivos do PC).");
  if (falhas > 0) {
    c.marcar_falha(std::to_string(falhas) + " item(ns) não puderam ser verificados.");
  }
  const std::string pronto = novas == 0
                                 ? std::string("Nenhuma atualização encontrada.")
                                 : std::to_string(novas) + " atualização(ões) encontrada(s)" +
                                       " — veja a lista de instalados.";
  if (novas == 0 && !j.ao_abrir) c.log(pronto);
  c.concluir({}, pronto, false);
}

void trabalho_atualizar(Contexto& c, const TrabalhoAtualizar& j) {
  c.ui.set_status("Atualizando…", Tom::trabalhando);
  store::Novidades n = store::ler_novidades();
  std::vector<std::string> nomes = j.nomes;
  if (nomes.empty()) {
    for (const auto& [nome, v] : n.itens) {
      if (v.situacao == Situacao::nova_versao) nomes.push_back(nome);
    }
  }
  const std::optional<std::string> chave = config::chave_curseforge();
  InstallStats total;
  std::size_t feitos = 0;
  for (const auto& nome : nomes) {
    verificar_cancelamento();
    auto it = n.itens.find(nome);
    if (it == n.itens.end() || it->second.situacao != Situacao::nova_versao) {
      c.log("\n" + nome + ": nenhuma nova versão conhecida — use “Procurar atualizações” antes.");
      continue;
    }
    const store::Novidade nova = it->second;
    const auto achada =
        store::registro().ler([&](const store::Registro& reg, const store::IndiceRegistro&) {
          const auto* e = reg.achar(nome);
          return e ? std::optional<store::EntradaRegistro>(*e) : std::nullopt;
        });
    if (!achada) continue;
    const store::EntradaRegistro& e = *achada;
    const atualizacoes::Alvo alvo = atualizacoes::alvo_de(e);
    c.log("\n=== Atualizando: " + nome + " ===");
    c.ui.set_status("Atualizando " + nome + "…", Tom::trabalhando);
    try {
      std::filesystem::path salvo;
      store::Procedencia procedencia = e.procedencia;
      if (alvo.tipo == atualizacoes::Alvo::Tipo::curseforge) {
        c.log("Nova versão: " + nova.versao);
        salvo = curseforge::download(nova.cf_arquivo, nova.arquivo, config::downloads_dir(),
                                     c.log_fn(), chave, nova.url);
        store::registrar_download(store::chave_arquivo_curseforge(nova.cf_arquivo),
                                  text::path_to_utf8(salvo.filename()));
        procedencia.cf_projeto = alvo.projeto;
        procedencia.cf_arquivo = nova.cf_arquivo;
      } else if (alvo.tipo == atualizacoes::Alvo::Tipo::direto) {
        const direto::Baixado b = direto::baixar(nova.url, config::downloads_dir(), c.log_fn());
        salvo = b.arquivo;
        procedencia.url_final = b.url_final;
        procedencia.etag = b.etag;
        procedencia.last_modified = b.last_modified;
      } else {
        c.log(nome + " não é verificável: não há como atualizar pelo programa.");
        continue;
      }
      const atualizar::Feito f = atualizar::aplicar(nome, salvo, procedencia, c.log_fn());
      c.log("    " + nome + " atualizado: " + std::to_string(f.stats.arquivos->size()) +
            " arquivo(s) da nova versão" +
            (f.removidos
                 ? ", " + std::to_string(f.removidos) + " arquivo(s) da versão anterior removido(s)"
                 : std::string()) +
            ".");
      c.avisar_conflitos(nome, f.stats);
      somar_stats(total, f.stats);
      ++feitos;
      n.itens.erase(nome);
      store::salvar_novidades(n);
      biblioteca::modelo().reler({nome});
    } catch (const CanceladoError&) {
      throw;
    } catch (const LurvanaError& ex) {
      c.falha(nome + " não foi atualizado: " + ex.what() + " A versão instalada ficou como está.");
    } catch (const std::exception& ex) {
      c.falha(nome + " não foi atualizado: " + ex.what() + " A versão instalada ficou como está.");
    }
  }
  c.concluir(total, "Pronto. " + std::to_string(feitos) + " item(ns) atualizado(s)!", false);
}

}  // namespace lurvana
