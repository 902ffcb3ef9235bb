// SPDX-License-Identifier: GPL-3.0-or-later
// An item of the EA Gallery: the Sim or lot itself comes inside the game; here
// the links in its creator's description are followed (TSR items now, other
// kinds as jobs of their own, the rest shown to the player).
#include <algorithm>

#include "lurvana/config/ambiente.h"
#include "lurvana/jobs/corpos.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/sites/direto.h"
#include "lurvana/sites/galeria.h"
#include "lurvana/sites/imagem.h"
#include "lurvana/sites/tsr.h"
#include "lurvana/text/texto.h"

namespace lurvana {

namespace {

const char* const INESPERADA_GALERIA = "Resposta inesperada da Galeria.";

// A member that is text, or nothing when missing or null; anything else is an
// answer we do not understand.
std::optional<std::string> texto_opcional(const nlohmann::json& o, const char* k,
                                          const char* erro) {
  auto it = o.find(k);
  if (it == o.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw galeria::GaleriaError(erro);
  return it->get<std::string>();
}

// The item's creator ("?" when unknown).
std::string criador_de(const nlohmann::json& item) {
  std::string criador;
  if (auto c = item.find("creator"); c != item.end() && !c->is_null()) {
    if (!c->is_object()) throw galeria::GaleriaError(INESPERADA_GALERIA);
    criador = texto_opcional(*c, "username", INESPERADA_GALERIA).value_or("");
  }
  return criador.empty() ? "?" : criador;
}

// The packs the item needs, by name, in the gallery's order; nothing when none.
std::optional<std::string> linha_de_pacotes(const nlohmann::json& item) {
  auto p = item.find("requiredPacks");
  if (p == item.end() || p->is_null()) return std::nullopt;
  if (!p->is_array()) throw galeria::GaleriaError(INESPERADA_GALERIA);
  if (p->empty()) return std::nullopt;
  std::string linha;
  bool primeiro = true;
  for (const auto& pack : *p) {
    if (!pack.is_object()) throw galeria::GaleriaError(INESPERADA_GALERIA);
    std::string mostra = "?";
    if (pack.contains("displayName"))
      mostra = texto_opcional(pack, "displayName", INESPERADA_GALERIA).value_or("");
    else if (pack.contains("packCode"))
      mostra = texto_opcional(pack, "packCode", INESPERADA_GALERIA).value_or("");
    // An empty name keeps its place in the list.
    linha += (primeiro ? "" : ", ") + mostra;
    primeiro = false;
  }
  return linha;
}

}  // namespace

void trabalho_galeria(Contexto& c, const TrabalhoGaleria& j) {
  const std::string& slug = j.slug;
  c.ui.set_status("Consultando a Galeria…", Tom::trabalhando);
  c.origem = origem_do_job(Job{TrabalhoGaleria{slug}});
  nlohmann::json item = galeria::fetch_item(slug);
  std::string nome = texto_opcional(item, "name", INESPERADA_GALERIA).value_or("");
  if (nome.empty()) nome = "Item da Galeria";
  c.imagem = sites::imagem_da_galeria(item);
  c.hosts_imagem = config::ambiente().imagens_galeria;
  c.log("\n=== Galeria: " + nome + " (por " + criador_de(item) + ") ===");
  if (auto pacotes = linha_de_pacotes(item)) c.log("Pacotes necessários: " + *pacotes);
  c.log(
      "Lembrete: o Sim/lote em si você baixa DENTRO do jogo, na Galeria. Aqui eu procuro na "
      "descrição "
      "do criador os links de CC citados.");
  std::string desc =
      text::trim_unicode(texto_opcional(item, "description", INESPERADA_GALERIA).value_or(""));
  if (desc.empty()) {
    c.log("Este item não tem descrição — nada de CC para buscar.");
    c.ui.set_status("Pronto.");
    return;
  }
  c.log("\nDescrição do criador:\n" + desc + "\n");
  auto links = galeria::extract_links(desc);
  if (links.empty()) {
    c.log(
        "Nenhum link encontrado na descrição. Se o criador citou nomes de CC (sem link), "
        "procure-os "
        "manualmente no Google/TSR.");
    c.ui.set_status("Pronto.");
    return;
  }
  std::vector<std::string> ids;
  std::size_t autos = 0;
  std::vector<ExternalLink> externos;
  using Site = sites::LinkLido::Site;
  for (const auto& link : links) {
    const sites::LinkLido l = sites::ler_link(link);
    if (l.site == Site::tsr) {
      // TSR items of the description are fetched here, each once.
      if (l.tsr_id && std::find(ids.begin(), ids.end(), *l.tsr_id) == ids.end())
        ids.push_back(*l.tsr_id);
      continue;
    }
    if (l.curseforge) {
      c.fila.enfileirar(Job{TrabalhoCurseForge{*l.curseforge}}, "mod do CurseForge (da descrição)");
      ++autos;
      continue;
    }
    if (direto::EXTS_CONHECIDAS.count(sites::extensao_do_link(link))) {
      c.fila.enfileirar(Job{TrabalhoDireto{link}}, "arquivo direto (da descrição)");
      ++autos;
      continue;
    }
    externos.push_back({link, link});
  }
  c.log("Encontrei " + std::to_string(links.size()) + " link(s): " + std::to_string(ids.size()) +
        " do TSR, " + std::to_string(autos) + " de download automático (entraram na fila) e " +
        std::to_string(externos.size()) + " que precisam de download manual.");
  InstallStats st;
  const std::string instalacao = "Galeria - " + nome;
  if (!ids.empty()) {
    c.ui.set_status("Conectando ao The Sims Resource…", Tom::trabalhando);
    auto s = tsr::new_session();
    st = baixar_ids_tsr(c, *s, ids, instalacao);
    c.registrar(instalacao, st);
  }
  c.log(linha_conclusao(st));
  if (!externos.empty()) {
    c.log("\nATENÇÃO: " + std::to_string(externos.size()) +
          " link(s) são de OUTROS sites e precisam ser baixados manualmente:");
    for (const auto& l : externos) c.log("  - " + l.url);
    c.ui.mostrar_externos(externos);
  }
  // What this job queued installs later: "nothing was installed" would be
  // said too soon.
  const bool nada = contagem(st.mods) + contagem(st.tray) == 0;
  if (autos > 0 && nada)
    c.log("Os " + std::to_string(autos) +
          " download(s) automático(s) da descrição seguem na fila e instalam a seguir.");
  c.concluir(st, "Pronto. Instalação concluída!", !ids.empty() && !(autos > 0 && nada));
}

}  // namespace lurvana
