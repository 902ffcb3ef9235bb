// SPDX-License-Identifier: GPL-3.0-or-later
// A TSR item: its page (title, required items, links to other sites), then
// each file through the visitor download flow; a challenge goes to the
// player's browser.
#include <unordered_set>

#include "lurvana/config/ambiente.h"
#include "lurvana/erros.h"
#include "lurvana/install/installer.h"
#include "lurvana/jobs/dicas.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/net/http.h"
#include "lurvana/sites/tsr.h"
#include "lurvana/store/manifesto.h"
#include "lurvana/text/texto.h"

namespace lurvana {

void Trabalhos::_trabalho_tsr(const std::string& item_id, const std::string& link) {
  ui_.set_status("Conectando ao The Sims Resource…", COR_TRABALHANDO);
  origem_ = origem_do_job(Job{TrabalhoTsr{item_id, {}}});
  std::unique_ptr<net::Sessao> s;
  tsr::ItemInfo info;
  try {
    s = tsr::new_session();
    info = tsr::fetch_item_info(*s, item_id);
  } catch (const tsr::TsrError& e) {
    if (e.codigo != CodigoSite::nao_encontrado) throw;
    // A removed item or a wrong number: said under the item's own header,
    // with what the player can do.
    log("\n=== Item " + item_id + " ===");
    erro("ERRO: O The Sims Resource não tem o item " + item_id + " (a página respondeu 404).");
    log("Confira o link: o criador pode ter removido o item, ou o número no link está errado. "
        "Abra a página no navegador para ver: " +
        tsr::pagina_do_item(item_id));
    status_final("Item não encontrado — veja o registro abaixo.", COR_ERRO);
    return;
  } catch (const net::TransporteError& e) {
    if (e.codigo != CodigoSite::desafio) throw;
    entregar_ao_navegador({.tipo = "tsr",
                           .chave = item_id,
                           .nome = "Item " + item_id,
                           .pagina = tsr::pagina_do_item(item_id),
                           .palavras = dicas::palavras_tsr(item_id, link)},
                          "O The Sims Resource pediu uma verificação anti-robô que só o seu "
                          "navegador consegue fazer.");
    // The page could not be read, so neither could its list of required items.
    log("Este item pode precisar de outros itens: veja “Itens necessários” na página que abri e "
        "baixe-os por lá também. O que você baixar pelo navegador enquanto eu espero, eu "
        "instalo; com a opção “Instalar o que eu baixar no navegador”, instalo tudo o que "
        "chegar.");
    return;
  }
  std::string nome = info.title.empty() ? "Item " + item_id : info.title;
  log("\n=== " + nome + " ===");
  std::vector<std::string> ids{item_id};
  // Read once, after the page: the player may change it while the page loads.
  if (ui_.baixar_requeridos() && !info.required_ids.empty()) {
    log("Este item precisa de " + std::to_string(info.required_ids.size()) + " itens de CC.");
    for (const auto& r : info.required_ids) {
      if (r != item_id) ids.push_back(r);
    }
  }
  InstallStats st = _baixar_ids_tsr(*s, ids, nome, item_id);
  registrar(nome, st, origem_);
  log(linha_conclusao(st));
  if (!info.external_links.empty()) {
    log("\nATENÇÃO: " + std::to_string(info.external_links.size()) +
        " item(ns) são de OUTROS sites e precisam ser baixados manualmente:");
    for (const auto& l : info.external_links) log("  - " + l.title + ": " + l.url);
    ui_.mostrar_externos(info.external_links);
  }
  concluir(st);
}

InstallStats Trabalhos::_baixar_ids_tsr(net::Sessao& s, const std::vector<std::string>& ids,
                                        const std::string& nome,
                                        const std::optional<std::string>& item_principal) {
  InstallStats total;
  std::unordered_set<std::string> ja_baixados;
  {
    const store::Json manifesto = store::load_manifest();
    for (const auto& [k, v] : manifesto.items()) ja_baixados.insert(k);
  }
  const std::string tot = std::to_string(ids.size());
  Log log = log_fn();
  try {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const std::string& iid = ids[i];
      const std::size_t n = i + 1;
      const bool principal = item_principal && iid == *item_principal;
      std::string rotulo = principal
                               ? "item principal"
                               : "CC necessário " + std::to_string(item_principal ? n - 1 : n);
      ui_.set_status("Baixando " + std::to_string(n) + " de " + tot + " (" + rotulo + ")…",
                     COR_TRABALHANDO);
      log("[" + std::to_string(n) + "/" + tot + "] Baixando item " + iid + "…");
      if (!principal && ja_baixados.count(iid)) {
        log("    já foi baixado antes — pulando.");
        continue;
      }
      std::filesystem::path arquivo;
      try {
        arquivo = tsr::download_item(s, iid, config::downloads_dir(), log);
      } catch (const tsr::TsrError& e) {
        erro("    ERRO: " + mensagem_de(e));
        continue;
      } catch (const net::TransporteError& e) {
        if (e.codigo != CodigoSite::desafio) throw;
        entregar_ao_navegador(
            {.tipo = "tsr",
             .chave = iid,
             .nome = nome,
             .pagina = tsr::pagina_do_item(iid),
             .palavras = {iid}},
            "    O The Sims Resource pediu uma verificação anti-robô para o item " + iid + ".");
        continue;
      }
      InstallStats st;
      try {
        installer::install_path(arquivo, nome, log, st);
      } catch (const InstallError& e) {
        somar_stats(total, st);
        erro("    ERRO ao instalar: " + mensagem_de(e));
        continue;
      } catch (...) {
        somar_stats(total, st);
        throw;
      }
      somar_stats(total, st);
      const std::string salvo = text::path_to_utf8(arquivo.filename());
      store::registrar_download(iid, salvo);
      ja_baixados.insert(iid);
    }
  } catch (...) {
    // The job ends here, but what was placed so far can still be uninstalled.
    registrar(nome, total, origem_);
    throw;
  }
  return total;
}

}  // namespace lurvana
