// SPDX-License-Identifier: GPL-3.0-or-later
// A TSR item: its page (title, required items, links to other sites), then
// each file through the visitor download flow; a challenge goes to the
// player's browser.
#include <unordered_set>

#include "lurvana/config/ambiente.h"
#include "lurvana/erros.h"
#include "lurvana/install/installer.h"
#include "lurvana/jobs/corpos.h"
#include "lurvana/jobs/dicas.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/net/http.h"
#include "lurvana/sites/tsr.h"
#include "lurvana/store/manifesto.h"
#include "lurvana/text/texto.h"

namespace lurvana {

void trabalho_tsr(Contexto& c, const TrabalhoTsr& j) {
  const std::string& item_id = j.item_id;
  const std::string& link = j.link;
  c.ui.set_status("Conectando ao The Sims Resource…", Tom::trabalhando);
  c.origem = origem_do_job(Job{TrabalhoTsr{item_id, {}}});
  std::unique_ptr<net::Sessao> s;
  tsr::ItemInfo info;
  try {
    s = tsr::new_session();
    info = tsr::fetch_item_info(*s, item_id);
  } catch (const tsr::TsrError& e) {
    if (e.codigo != CodigoSite::nao_encontrado) throw;
    // A removed item or a wrong number: said under the item's own header,
    // with what the player can do.
    c.log("\n=== Item " + item_id + " ===");
    c.falha("O The Sims Resource não tem o item " + item_id + " (a página respondeu 404).");
    c.log(
        "Confira o link: o criador pode ter removido o item, ou o número no link está errado. "
        "Abra a página no navegador para ver: " +
        tsr::pagina_do_item(item_id));
    c.status_final("Item não encontrado — veja o registro abaixo.", Tom::erro);
    return;
  } catch (const net::TransporteError& e) {
    if (!e.para_o_navegador()) throw;
    c.entregar_ao_navegador({.tipo = "tsr",
                             .chave = item_id,
                             .nome = "Item " + item_id,
                             .pagina = tsr::pagina_do_item(item_id),
                             .palavras = dicas::palavras_tsr(item_id, link)},
                            "O The Sims Resource pediu uma verificação anti-robô que só o seu "
                            "navegador consegue fazer.");
    // The page could not be read, so neither could its list of required items.
    c.log(
        "Este item pode precisar de outros itens: veja “Itens necessários” na página que abri e "
        "baixe-os por lá também. O que você baixar pelo navegador enquanto eu espero, eu "
        "instalo; com a opção “Instalar o que eu baixar no navegador”, instalo tudo o que "
        "chegar.");
    return;
  }
  std::string nome = info.title.empty() ? "Item " + item_id : info.title;
  c.imagem = info.imagem;
  c.hosts_imagem = config::ambiente().imagens_tsr;
  c.log("\n=== " + nome + " ===");
  std::vector<std::string> ids{item_id};
  // Read once, after the page: the player may change it while the page loads.
  if (c.ui.baixar_requeridos() && !info.required_ids.empty()) {
    c.log("Este item precisa de " + std::to_string(info.required_ids.size()) + " itens de CC.");
    for (const auto& r : info.required_ids) {
      if (r != item_id) ids.push_back(r);
    }
  }
  InstallStats st = baixar_ids_tsr(c, *s, ids, nome, item_id);
  c.registrar(nome, st);
  c.log(linha_conclusao(st));
  if (!info.external_links.empty()) {
    c.log("\nATENÇÃO: " + std::to_string(info.external_links.size()) +
          " item(ns) são de OUTROS sites e precisam ser baixados manualmente:");
    for (const auto& l : info.external_links) c.log("  - " + l.title + ": " + l.url);
    c.ui.mostrar_externos(info.external_links);
  }
  c.concluir(st);
}

InstallStats baixar_ids_tsr(Contexto& c, net::Sessao& s, const std::vector<std::string>& ids,
                            const std::string& nome,
                            const std::optional<std::string>& item_principal) {
  InstallStats total;
  std::unordered_set<std::string> ja_baixados;
  {
    const store::Json manifesto = store::load_manifest();
    for (const auto& [k, v] : manifesto.items()) ja_baixados.insert(k);
  }
  const std::string tot = std::to_string(ids.size());
  Log log = c.log_fn();
  try {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const std::string& iid = ids[i];
      const std::size_t n = i + 1;
      const bool principal = item_principal && iid == *item_principal;
      std::string rotulo = principal
                               ? "item principal"
                               : "CC necessário " + std::to_string(item_principal ? n - 1 : n);
      c.ui.set_status("Baixando " + std::to_string(n) + " de " + tot + " (" + rotulo + ")…",
                      Tom::trabalhando);
      c.log("[" + std::to_string(n) + "/" + tot + "] Baixando item " + iid + "…");
      if (!principal && ja_baixados.count(iid)) {
        c.log("    já foi baixado antes — pulando.");
        continue;
      }
      std::filesystem::path arquivo;
      try {
        arquivo = tsr::download_item(s, iid, config::downloads_dir(), log);
      } catch (const tsr::TsrError& e) {
        c.falha(mensagem_de(e), "    ERRO: ");
        continue;
      } catch (const net::TransporteError& e) {
        if (!e.para_o_navegador()) throw;
        c.entregar_ao_navegador(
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
        c.falha(mensagem_de(e), "    ERRO ao instalar: ");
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
    c.registrar(nome, total);
    throw;
  }
  return total;
}

}  // namespace lurvana
