// SPDX-License-Identifier: GPL-3.0-or-later
// A CurseForge project: its metadata (or, with the player's key, the official
// API), the file chosen, then the file host; a refusal or a challenge goes to
// the player's browser.
#include <tuple>

#include "lurvana/config/ambiente.h"
#include "lurvana/config/pasta_jogo.h"
#include "lurvana/jobs/corpos.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/sites/curseforge.h"
#include "lurvana/store/manifesto.h"
#include "lurvana/text/texto.h"

namespace lurvana {

void trabalho_curseforge(Contexto& c, const TrabalhoCurseForge& j) {
  const CurseForgeRef& dados = j.ref;
  c.ui.set_status("Consultando o CurseForge…", Tom::trabalhando);
  c.origem = origem_do_job(Job{TrabalhoCurseForge{dados}});
  const std::optional<std::string> chave_api = config::chave_curseforge();
  const std::string slug = dados.projeto.substr(dados.projeto.rfind('/') + 1);
  c.hosts_imagem = config::ambiente().imagens_curseforge;
  std::string nome;
  long long file_id = 0;
  std::string arquivo, versao, url_oficial;
  // The file's page in the browser, once the file is known.
  auto entregar_arquivo = [&](const std::string& motivo) {
    c.entregar_ao_navegador(
        {.tipo = "curseforge",
         .chave = store::chave_arquivo_curseforge(file_id),
         .nome = nome,
         .pagina = curseforge::pagina_do_projeto(dados.projeto, std::to_string(file_id)),
         .arquivo_esperado = arquivo,
         .palavras = navegador::palavras_de(slug)},
        motivo);
  };
  try {
    nlohmann::json proj = curseforge::fetch_project(dados.projeto);
    if (auto t = proj.find("title"); t != proj.end() && t->is_string())
      nome = t->get<std::string>();
    if (nome.empty()) nome = slug;
    c.imagem = curseforge::imagem_do_projeto(proj);
    c.log("\n=== CurseForge: " + nome + " ===");
    std::tie(file_id, arquivo) = curseforge::pick_file(proj, dados.file_id);
    if (auto d = proj.find("download"); d != proj.end() && d->is_object()) {
      if (auto v = d->find("display"); v != d->end() && v->is_string())
        versao = v->get<std::string>();
    }
  } catch (const curseforge::CurseForgeError& e) {
    if (!e.para_o_navegador()) throw;
    if (!chave_api) {
      c.entregar_ao_navegador(
          {.tipo = "curseforge",
           .chave = dados.file_id ? store::chave_arquivo_curseforge(*dados.file_id) : "",
           .nome = slug,
           .pagina = curseforge::pagina_do_projeto(dados.projeto, dados.file_id),
           .palavras = navegador::palavras_de(slug)},
          "O CurseForge pediu uma verificação anti-robô que só o seu navegador consegue fazer.");
      return;
    }
    // With the player's key, the official API says the same.
    auto oficial = curseforge::via_api_oficial(dados.projeto, dados.file_id, *chave_api);
    nome = oficial.titulo.empty() ? slug : oficial.titulo;
    c.imagem = oficial.imagem;
    c.log("\n=== CurseForge: " + nome + " ===");
    file_id = oficial.file_id;
    arquivo = oficial.nome;
    url_oficial = oficial.url;
    if (url_oficial.empty()) {
      entregar_arquivo("O criador deste mod só permite baixar pelo site do CurseForge.");
      return;
    }
  }
  if (versao.empty()) versao = arquivo;
  c.log("Versão: " + versao);
  c.ui.set_status("Baixando " + nome + "…", Tom::trabalhando);
  std::filesystem::path salvo;
  try {
    salvo = curseforge::download(file_id, arquivo, config::downloads_dir(), c.log_fn(), chave_api,
                                 url_oficial);
  } catch (const SiteError& e) {
    if (!e.para_o_navegador()) throw;
    // The file host serves only through CurseForge's own site, or asks for an
    // anti-robot check: the player's browser fetches it.
    entregar_arquivo(
        e.codigo == CodigoSite::desafio
            ? "    O CurseForge pediu uma verificação anti-robô para entregar o arquivo."
            : std::string("    ") + e.what());
    return;
  }
  c.procedencia.cf_projeto = dados.projeto;
  c.procedencia.cf_arquivo = file_id;
  const InstallStats st = c.instalar_registrando(salvo, nome);
  store::registrar_download(store::chave_arquivo_curseforge(file_id),
                            text::path_to_utf8(salvo.filename()));
  c.registrar(nome, st);
  c.log(linha_conclusao(st));
  c.concluir(st);
}

}  // namespace lurvana
