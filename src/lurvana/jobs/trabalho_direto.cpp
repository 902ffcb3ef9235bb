// SPDX-License-Identifier: GPL-3.0-or-later
// Any link that serves a file; a link that opens a page goes to the player's
// browser.
#include "lurvana/config/ambiente.h"
#include "lurvana/jobs/corpos.h"
#include "lurvana/jobs/dicas.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/sites/direto.h"
#include "lurvana/text/texto.h"

namespace lurvana {

void trabalho_direto(Contexto& c, const TrabalhoDireto& j) {
  const std::string& url = j.url;
  c.ui.set_status("Baixando do link…", Tom::trabalhando);
  c.origem = url;
  c.log("\n=== Download direto ===\n" + url);
  std::filesystem::path salvo;
  try {
    const direto::Baixado b = direto::baixar(url, config::downloads_dir(), c.log_fn());
    salvo = b.arquivo;
    c.procedencia.url_final = b.url_final;
    c.procedencia.etag = b.etag;
    c.procedencia.last_modified = b.last_modified;
  } catch (const direto::DiretoError& e) {
    if (e.para_o_navegador()) {
      c.entregar_ao_navegador({.tipo = "direto",
                               .pagina = url,
                               .arquivo_esperado = dicas::arquivo_do_link(url),
                               .palavras = dicas::palavras_do_caminho(url)},
                              "AVISO: Esse link abre uma página, não um arquivo.");
      return;
    }
    // Nothing came of the link (a 404, a page): the outcome says so, not "done".
    c.log(std::string("AVISO: ") + e.what());
    c.marcar_falha(e.what());
    c.ui.set_status("Esse link precisa de download manual.", Tom::aviso);
    return;
  }
  std::string nome = text::sem_extensao(text::path_to_utf8(salvo.filename()));
  const InstallStats st = c.instalar_registrando(salvo, nome);
  c.registrar(nome, st);
  c.log(linha_conclusao(st));
  c.concluir(st);
}

}  // namespace lurvana
