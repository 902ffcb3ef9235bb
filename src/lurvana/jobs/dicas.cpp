// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/jobs/dicas.h"

#include "lurvana/browser/entregas.h"
#include "lurvana/sites/direto.h"
#include "lurvana/text/texto.h"
#include "lurvana/text/web.h"

namespace lurvana::dicas {

// What a file's name may have of a TSR item: its id and the slug of its link
// ("…/title/casa-da-praia/id/1000001/").
std::vector<std::string> palavras_tsr(const std::string& item_id, const std::string& link) {
  std::vector<std::string> p{item_id};
  const std::string baixo = text::lower_ascii(link);
  if (auto t = baixo.find("/title/"); t != std::string::npos) {
    const auto fim = baixo.find('/', t + 7);
    for (auto& w : navegador::palavras_de(
             link.substr(t + 7, fim == std::string::npos ? std::string::npos : fim - t - 7)))
      p.push_back(std::move(w));
  }
  return p;
}

// The words of a link's path (a shop's page often names the item there).
std::vector<std::string> palavras_do_caminho(const std::string& url) {
  std::string t = url.substr(0, url.find_first_of("?#"));
  const auto esquema = t.find("://");
  const auto barra = t.find('/', esquema == std::string::npos ? 0 : esquema + 3);
  if (barra == std::string::npos) return {};
  std::string caminho = text::percent_decode(t.substr(barra));
  caminho.resize(caminho.size() - text::extensao(text::nome_arquivo(caminho)).size());
  return navegador::palavras_de(caminho);
}

// The name of the file a link points at, when it names a game file.
std::string arquivo_do_link(const std::string& url) {
  std::string t = url.substr(0, url.find_first_of("?#"));
  const std::string nome = text::nome_arquivo(t);
  return direto::EXTS_CONHECIDAS.count(text::extensao(nome)) ? text::percent_decode(nome)
                                                             : std::string();
}

}  // namespace lurvana::dicas
