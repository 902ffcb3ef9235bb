// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The kinds of work the queue runs, one type each; the worker dispatches on
// the type (std::visit), never on a name looked up at run time.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lurvana/browser/entregas.h"
#include "lurvana/install/busca_cc.h"
#include "lurvana/install/colecao.h"
#include "lurvana/sites/links.h"

namespace lurvana {

class Contexto;

// A TSR item page (and, when the option is on, every item it requires).
struct TrabalhoTsr {
  std::string item_id;
  std::string link;  // as the player pasted it (its slug names the item's file)
};
// An item of the EA Gallery: the links in its creator's description.
struct TrabalhoGaleria {
  std::string slug;
};
// A CurseForge project's file.
struct TrabalhoCurseForge {
  CurseForgeRef ref;
};
// Any link that serves a file.
struct TrabalhoDireto {
  std::string url;
};
// Files already on the PC.
struct TrabalhoLocal {
  std::vector<std::string> caminhos;
};
// Recorded installations to remove.
struct TrabalhoDesinstalar {
  std::vector<std::string> nomes;
};
// A file the player's browser saved, with the hand-off it belongs to.
struct TrabalhoBaixado {
  std::string caminho;
  std::optional<navegador::Entrega> entrega;
  // The site the browser recorded, when it is none the program knows: its
  // script mods (code the game runs) are not placed without the player.
  std::string site_desconhecido = {};
};
// Any other piece of work on the worker (tests, later features).
struct TrabalhoFuncao {
  std::string nome;
  std::function<void(Contexto&)> corpo;
};

// Library jobs: turning recorded installations off (files out of the game)
// or back on.
struct TrabalhoDesativar {
  std::vector<std::string> nomes;
  bool ativar = false;
  // Desativar todos / Ativar todos: what the first takes out is written
  // down, and the second brings back exactly that (an item kept off by the
  // search for a broken item, or by the player before, stays off).
  bool todos = false;
};

// Checks the installed items for newer versions (CurseForge, direct links).
struct TrabalhoProcurarAtualizacoes {
  bool ao_abrir = false;  // the daily check at start: quiet when nothing is new
};
// Replaces installed items with the newer versions the last check found.
struct TrabalhoAtualizar {
  std::vector<std::string> nomes;
};
// Walks Mods and Tray: what no entry lists joins the library as "Já estava
// na pasta", and the health report is made.
struct TrabalhoExaminar {
  bool ao_abrir = false;  // at start: only when a folder changed, quiet when nothing is new
};
// A fix from the health report (an archive is installed first), or the
// undo of fix `desfazer`.
struct TrabalhoSaude {
  colecao::Achado achado;
  int desfazer = 0;
  // One button for a kind ("Manter uma de cada"): these findings fixed one
  // after another, then one exam.
  std::vector<colecao::Achado> varios = {};
  std::string acao_varios = {};
};
// One step of the search for a broken item: its start, an answer, its
// cancel, or its step made true again after the program stopped. The step's
// moves are made first; the step is saved only once they all are; the
// window asks its next question when the job announces it.
struct TrabalhoBusca {
  enum class Acao { comecar, responder, cancelar, retomar };
  Acao acao = Acao::responder;
  busca::Resposta resposta = busca::Resposta::continua;
  std::string escopo = {};                     // comecar
  std::vector<std::string> selecionados = {};  // comecar, escopo "selecionados"
};
using Job = std::variant<TrabalhoTsr, TrabalhoGaleria, TrabalhoCurseForge, TrabalhoDireto,
                         TrabalhoLocal, TrabalhoDesinstalar, TrabalhoBaixado, TrabalhoFuncao,
                         TrabalhoDesativar, TrabalhoProcurarAtualizacoes, TrabalhoAtualizar,
                         TrabalhoExaminar, TrabalhoSaude, TrabalhoBusca>;

// The job's kind in a word ("tsr", "local", …) and its value, for logs and tests.
std::string descrever(const Job& job);

// Where a site job's item comes from, as the registry records it ("origem"):
// the item's page for TSR and the Gallery, the project for CurseForge, the
// link itself for a direct download; empty for the other kinds.
std::string origem_do_job(const Job& job);

// Which job a pasted link becomes, with its description; nothing when refused.
std::optional<std::pair<Job, std::string>> classificar_link(const std::string& texto);

}  // namespace lurvana
