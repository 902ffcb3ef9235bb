// SPDX-License-Identifier: GPL-3.0-or-later
// Any link that serves a file; a link that opens a page goes to the player's
// browser.
#include "lurvana/config/ambiente.h"
#include "lurvana/jobs/dicas.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/sites/direto.h"
#include "lurvana/text/texto.h"

namespace lurvana {

void Trabalhos::_trabalho_direto(const std::string& url) {
  ui_.set_status("Baixando do link…", COR_TRABALHANDO);
  origem_ = url;
  log("\n=== Download direto ===\n" + url);
  std::filesystem::path salvo;
  try {
    salvo = direto::download(url, config::downloads_dir(), log_fn());
  } catch (const direto::DiretoError& e) {
    if (e.codigo == CodigoSite::pagina || e.codigo == CodigoSite::desafio) {
      entregar_ao_navegador({.tipo = "direto",
                             .pagina = url,
                             .arquivo_esperado = dicas::arquivo_do_link(url),
                             .palavras = dicas::palavras_do_caminho(url)},
                            "AVISO: Esse link abre uma página, não um arquivo.");
      return;
    }
    log(std::string("AVISO: ") + e.what());
    ui_.set_status("Esse link precisa de download manual.", COR_AVISO);
    return;
  }
  std::string nome = text::sem_extensao(text::path_to_utf8(salvo.filename()));
  const InstallStats st = instalar_registrando(salvo, nome);
  registrar(nome, st, origem_);
  log(linha_conclusao(st));
  concluir(st);
}

}  // namespace lurvana
