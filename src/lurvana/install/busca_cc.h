// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Procurar CC com problema": the halving search players do by hand after a
// patch. Half of the suspects are turned off; the player tests the game and
// answers; each answer halves the suspects, until one item is left (kept
// off) or the problem is shown not to be in them. A half that did not make
// the problem go away stays off while the other half is searched, so with two
// broken items, one of them is still found. The state is kept on disk
// (busca_cc.json), so a restart of the program or of the computer continues
// at the same step. Only the rule and its state here; the moves are the
// library's own Desativar and Ativar.
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lurvana::busca {

struct Estado {
  std::string escopo;                   // what the player chose to search ("tudo", …)
  std::vector<std::string> suspeitos;   // one of them breaks the game
  std::vector<std::string> desligados;  // the suspects the search has turned off now
  std::vector<std::string> mantidos;    // no longer suspects, kept off while the search goes on
  int perguntas = 0;                    // answers given so far
  bool operator==(const Estado&) const = default;
};

enum class Resposta { continua, sumiu };

// The search's end: the item found (kept off), or none (the problem is not
// in these items); `reativar` is what the search still has off to turn on.
struct Fim {
  std::optional<std::string> culpado;
  std::vector<std::string> reativar;
  int perguntas = 0;
};

// The first step over `itens` (the active items in scope, none repeated):
// half of them off.
Estado comecar(std::vector<std::string> itens, std::string escopo);
// The step after an answer, or the end.
std::variant<Estado, Fim> responder(const Estado& e, Resposta r);

// What to turn off and on to go from one step to the next.
struct Passo {
  std::vector<std::string> desativar, ativar;
};
Passo passo(const Estado& de, const Estado& para);
// Everything the search has off now: what the first step turns off, and what
// a cancel turns on again.
std::vector<std::string> fora_do_jogo(const Estado& e);
// A search resumed after the program stopped: the step it saved, made true
// again (a kill may have undone its moves): what must be off goes off, the
// suspects that must be on come on. Items already so are left as they are.
Passo reaplicar(const Estado& e);

// With N items, at most ⌈log₂ N⌉ + 1 answers.
int perguntas_no_maximo(std::size_t n);

// The search in progress, kept beside the other records (busca_cc.json) and
// in memory: read once, written on each step.
std::optional<Estado> carregar();
void salvar(const Estado& e);
void esquecer();

// The active items of the library in a scope ("tudo", "scripts", "cc",
// "selecionados" — then those of `selecionados`), in the registry's order.
std::vector<std::string> itens_do_escopo(const std::string& escopo,
                                         const std::vector<std::string>& selecionados);

// What the search's window shows: the step (its files already where it
// says), how the last search ended, or why the last answer was not taken.
struct Situacao {
  std::optional<Estado> estado;
  std::optional<Fim> fim;  // the search just ended (nothing: none did)
  bool cancelada = false;
  std::string aviso;  // the last answer was not taken, and why
};
Situacao situacao();
// The search's job tells what happened (an end, a refusal) and the window
// is told (the library model announces it).
void anunciar(std::string aviso = {}, std::optional<Fim> fim = std::nullopt,
              bool cancelada = false);

}  // namespace lurvana::busca
