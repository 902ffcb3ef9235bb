// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/jobs/job.h"

#include "lurvana/config/ambiente.h"
#include "lurvana/sites/tsr.h"
#include "lurvana/text/texto.h"
#include "lurvana/visitante.h"

namespace lurvana {

namespace {

std::string juntar(const std::vector<std::string>& v) {
  std::string r;
  for (const auto& x : v) r += (r.empty() ? "" : " ") + x;
  return r;
}

}  // namespace

std::string descrever(const Job& job) {
  return std::visit(
      Visitante{
          [](const TrabalhoTsr& j) { return "tsr " + j.item_id; },
          [](const TrabalhoGaleria& j) { return "galeria " + j.slug; },
          [](const TrabalhoCurseForge& j) {
            return "curseforge " + j.ref.projeto + (j.ref.file_id ? " " + *j.ref.file_id : "");
          },
          [](const TrabalhoDireto& j) { return "direto " + j.url; },
          [](const TrabalhoLocal& j) { return "local " + juntar(j.caminhos); },
          [](const TrabalhoDesinstalar& j) { return "desinstalar " + juntar(j.nomes); },
          [](const TrabalhoBaixado& j) { return "baixado " + j.caminho; },
          [](const TrabalhoFuncao& j) { return j.nome; },
          [](const TrabalhoDesativar& j) {
            return std::string(j.ativar ? "ativar " : "desativar ") + juntar(j.nomes);
          },
          [](const TrabalhoProcurarAtualizacoes&) { return std::string("procurar atualizações"); },
          [](const TrabalhoAtualizar& j) { return "atualizar " + juntar(j.nomes); },
          [](const TrabalhoExaminar&) { return std::string("examinar a pasta do jogo"); },
          [](const TrabalhoSaude& j) {
            return j.desfazer ? "desfazer " + std::to_string(j.desfazer)
                              : "corrigir " + j.achado.texto;
          },
          [](const TrabalhoBusca& j) {
            switch (j.acao) {
              case TrabalhoBusca::Acao::comecar:
                return "busca: começar " + j.escopo;
              case TrabalhoBusca::Acao::responder:
                return std::string(j.resposta == busca::Resposta::continua ? "busca: continua"
                                                                           : "busca: sumiu");
              case TrabalhoBusca::Acao::cancelar:
                return std::string("busca: cancelar");
              case TrabalhoBusca::Acao::retomar:
                break;
            }
            return std::string("busca: retomar");
          },
      },
      job);
}

std::string origem_do_job(const Job& job) {
  if (const auto* j = std::get_if<TrabalhoTsr>(&job)) return tsr::pagina_do_item(j->item_id);
  if (const auto* j = std::get_if<TrabalhoGaleria>(&job))
    return "https://www." + config::ambiente().ea_domain +
           "/games/the-sims/the-sims-4/gallery/item/" + j->slug;
  if (const auto* j = std::get_if<TrabalhoCurseForge>(&job))
    return config::ambiente().cf_site + "/" + j->ref.projeto;
  if (const auto* j = std::get_if<TrabalhoDireto>(&job)) return j->url;
  return {};
}

std::optional<std::pair<Job, std::string>> classificar_link(const std::string& texto) {
  using Site = sites::LinkLido::Site;
  const sites::LinkLido l = sites::ler_link(texto);
  switch (l.site) {
    case Site::tsr:  // never tried as any other kind
      if (!l.tsr_id) return std::nullopt;
      return std::make_pair(Job{TrabalhoTsr{*l.tsr_id, texto}}, "item " + *l.tsr_id + " do TSR");
    case Site::galeria:
      return std::make_pair(Job{TrabalhoGaleria{*l.slug_galeria}}, std::string("item da Galeria"));
    case Site::curseforge:
      if (!l.curseforge) return std::nullopt;
      return std::make_pair(Job{TrabalhoCurseForge{*l.curseforge}},
                            std::string("mod do CurseForge"));
    case Site::outro:
      break;
  }
  if (!l.endereco) return std::nullopt;
  return std::make_pair(
      Job{TrabalhoDireto{text::tem_esquema_web(texto) ? texto : "https://" + texto}},
      std::string("download direto"));
}

}  // namespace lurvana
