// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/sites/links.h"

#include "lurvana/config/ambiente.h"
#include "lurvana/sites/curseforge.h"
#include "lurvana/sites/galeria.h"
#include "lurvana/sites/tsr.h"
#include "lurvana/text/texto.h"

namespace lurvana::sites {

LinkLido ler_link(const std::string& texto) {
  const auto& amb = config::ambiente();
  const std::string baixo = text::lower_ascii(texto);
  LinkLido r;
  r.endereco = text::parece_endereco(texto);
  if (baixo.find(amb.tsr_domain) != std::string::npos) {
    r.site = LinkLido::Site::tsr;
    r.tsr_id = tsr::parse_item_id(texto);
    return r;
  }
  if (auto slug = galeria::parse_gallery_slug(texto)) {
    r.site = LinkLido::Site::galeria;
    r.slug_galeria = slug;
    return r;
  }
  if (baixo.find(amb.cf_domain) != std::string::npos) {
    r.site = LinkLido::Site::curseforge;
    if (auto ref = curseforge::parse_url(texto))
      r.curseforge = CurseForgeRef{ref->first, ref->second};
  }
  return r;
}

std::string extensao_do_link(const std::string& link) {
  std::string t = link.substr(0, link.find('?'));
  while (!t.empty() && (t.back() == '/' || t.back() == '\\')) t.pop_back();
  return text::extensao(t);
}

std::string mensagem_link_desconhecido() {
  const auto& amb = config::ambiente();
  return "Não reconheci esse link.\n\nFunciona com: página de item do " + amb.tsr_domain +
         ", item da Galeria em " + amb.ea_domain + ", mod do " + amb.cf_domain +
         ", ou qualquer link que baixe um arquivo direto.";
}

}  // namespace lurvana::sites
