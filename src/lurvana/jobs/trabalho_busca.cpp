// SPDX-License-Identifier: GPL-3.0-or-later
// "Procurar CC com problema": each step of the halving search is one job.
// It moves the step's items first and saves the step only once they all
// moved, then tells the window, which only then asks its question: the
// files are always where the question says. With the game open (it reads
// mods only when it starts) the step is not taken, and the window says so.
#include <algorithm>

#include "lurvana/config/opcoes_jogo.h"
#include "lurvana/erros.h"
#include "lurvana/install/biblioteca.h"
#include "lurvana/install/busca_cc.h"
#include "lurvana/jobs/corpos.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/store/registro.h"

namespace lurvana {

namespace {

std::string lista_curta(const std::vector<std::string>& nomes) {
  std::string s;
  for (std::size_t i = 0; i < nomes.size() && i < 5; ++i) s += (i ? ", " : "") + nomes[i];
  if (nomes.size() > 5) s += " e mais " + std::to_string(nomes.size() - 5);
  return s;
}

// Of `nomes`, those whose state is not `desativado` now.
std::vector<std::string> fora_do_estado(const std::vector<std::string>& nomes, bool desativado) {
  std::vector<std::string> r;
  store::registro().ler([&](const store::Registro& reg, const store::IndiceRegistro&) {
    for (const auto& n : nomes) {
      const auto* e = reg.achar(n);
      if (e && e->desativado != desativado) r.push_back(n);
    }
  });
  return r;
}

// The step's moves, all of them or none: what moved is put back when one
// could not. Empty when they all moved, else why not.
std::string mover(Contexto& c, const std::vector<std::string>& desativar,
                  const std::vector<std::string>& ativar) {
  std::string erro;
  try {
    if (!desativar.empty()) biblioteca::desativar(desativar, c.log_fn());
    if (!ativar.empty()) biblioteca::ativar(ativar, c.log_fn());
  } catch (const CanceladoError&) {
    throw;
  } catch (const std::exception& e) {
    erro = mensagem_de(e);
  }
  const auto nao_desligados = fora_do_estado(desativar, true);
  const auto nao_ligados = fora_do_estado(ativar, false);
  if (erro.empty() && nao_desligados.empty() && nao_ligados.empty()) return {};
  // Back as the saved step says.
  const auto voltar_a_ligar = fora_do_estado(desativar, false);
  const auto voltar_a_desligar = fora_do_estado(ativar, true);
  try {
    if (!voltar_a_ligar.empty()) biblioteca::ativar(voltar_a_ligar, c.log_fn());
    if (!voltar_a_desligar.empty()) biblioteca::desativar(voltar_a_desligar, c.log_fn());
  } catch (const std::exception&) {
    // Said in the log; the library says where each file is.
  }
  if (!erro.empty()) return erro;
  return std::to_string(nao_desligados.size() + nao_ligados.size()) +
         " item(ns) desta etapa não puderam mudar (veja o registro)";
}

// The game is open: nothing moves (the step would be tested with the old mods).
bool jogo_aberto(Contexto& c) {
  if (!config::jogo_aberto()) return false;
  const std::string aviso =
      "O jogo está aberto: feche o jogo e responda de novo. Nada mudou nesta etapa.";
  c.falha(aviso, "AVISO: ");
  busca::anunciar(aviso);
  return true;
}

void recusar(Contexto& c, const std::string& erro) {
  const std::string aviso = "Não consegui mudar os itens desta etapa: " + erro +
                            ". Nada mudou na busca; responda de novo.";
  c.falha(aviso);
  busca::anunciar(aviso);
}

void comecar(Contexto& c, const TrabalhoBusca& j) {
  auto itens = busca::itens_do_escopo(j.escopo, j.selecionados);
  if (itens.empty()) {
    const std::string aviso = "Não há itens ativos nesse grupo para procurar.";
    c.falha(aviso, "AVISO: ");
    busca::anunciar(aviso);
    return;
  }
  const auto e = busca::comecar(std::move(itens), j.escopo);
  if (auto erro = mover(c, e.desligados, {}); !erro.empty()) return recusar(c, erro);
  busca::salvar(e);
  c.log("\nProcurar CC com problema: " + std::to_string(e.suspeitos.size()) +
        " item(ns) suspeito(s). Desativei " + std::to_string(e.desligados.size()) + ": " +
        lista_curta(e.desligados) + ".");
  busca::anunciar();
}

void responder(Contexto& c, const busca::Estado& e, busca::Resposta r) {
  auto proximo = busca::responder(e, r);
  if (auto* fim = std::get_if<busca::Fim>(&proximo)) {
    // The search is over whatever moves: what it kept off comes back.
    const std::string erro = mover(c, {}, fim->reativar);
    busca::esquecer();
    if (fim->culpado) {
      c.log("\nAchei: " + *fim->culpado +
            ". Ele ficou desativado; os outros itens da busca estão ativos de novo (" +
            std::to_string(fim->perguntas) + " resposta(s)).");
    } else {
      c.log(
          "\nO problema continuou com todos os suspeitos desativados: não está nesses itens. "
          "Reativei tudo o que a busca tinha desativado.");
    }
    if (!erro.empty()) c.falha("nem todos os itens voltaram ao jogo: " + erro);
    busca::anunciar({}, *fim);
    return;
  }
  const auto& n = std::get<busca::Estado>(proximo);
  const auto p = busca::passo(e, n);
  if (auto erro = mover(c, p.desativar, p.ativar); !erro.empty()) return recusar(c, erro);
  busca::salvar(n);
  c.log("Procurar CC com problema: restam " + std::to_string(n.suspeitos.size()) +
        " suspeito(s); desativei " + lista_curta(n.desligados) + ".");
  busca::anunciar();
}

}  // namespace

void trabalho_busca(Contexto& c, const TrabalhoBusca& j) {
  c.ui.set_status("Procurar CC com problema…", Tom::trabalhando);
  const auto e = busca::carregar();
  if (j.acao != TrabalhoBusca::Acao::comecar && !e) {
    busca::anunciar();
    c.concluir({}, "", false);
    return;
  }
  if (!jogo_aberto(c)) {
    switch (j.acao) {
      case TrabalhoBusca::Acao::comecar:
        if (e) {
          busca::anunciar();  // one search at a time: the window shows it
        } else {
          comecar(c, j);
        }
        break;
      case TrabalhoBusca::Acao::responder:
        responder(c, *e, j.resposta);
        break;
      case TrabalhoBusca::Acao::cancelar: {
        const std::string erro = mover(c, {}, busca::fora_do_jogo(*e));
        busca::esquecer();
        c.log("\nBusca cancelada: reativei os itens que a busca tinha desativado.");
        if (!erro.empty()) c.falha("nem todos os itens voltaram ao jogo: " + erro);
        busca::anunciar({}, std::nullopt, true);
        break;
      }
      case TrabalhoBusca::Acao::retomar: {
        // A kill may have undone the step's moves: made true again first.
        const auto p = busca::reaplicar(*e);
        c.log("\nProcurar CC com problema continua de onde parou (" + std::to_string(e->perguntas) +
              " resposta(s) dada(s)): confiro que os " + std::to_string(e->desligados.size()) +
              " item(ns) desta etapa estão desativados e os outros suspeitos ativos.");
        if (auto erro = mover(c, p.desativar, p.ativar); !erro.empty()) {
          recusar(c, erro);
        } else {
          busca::anunciar();
        }
        break;
      }
    }
  }
  c.concluir({}, "", false);
}

}  // namespace lurvana
