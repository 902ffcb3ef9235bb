// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one journal of file moves. Every operation that moves the player's
// files (Desativar and Ativar, an installation, a health fix, an update)
// writes its plan down, flushed to the disk, before the first file moves,
// marks each step as it is done, and closes the journal once the records
// say where every file is. A program killed in between finds the journal at
// its next start, and the operation's kind finishes it or undoes it (the
// registry says which: it is saved once the moves are done). A journal is a
// file on the player's disk: damaged or edited, it never moves a file outside
// the game folder and the program's own folders.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lurvana/log.h"
#include "lurvana/store/json_linear.h"

namespace lurvana::diario {

// What wrote a journal; at the next start each kind is finished or undone
// its own way.
enum class Tipo { desativar, ativar, atualizar, saude, instalar };
const char* nome_de(Tipo t);

// One step: the file at `de` goes to `para` (absolute paths). To the recycle
// bin when `lixeira` (its place there is learnt when it is done). `info`: what
// the kind keeps of the step.
struct Passo {
  std::string de, para;
  bool lixeira = false;
  bool feito = false;
  store::Json info = store::Json::object();
};

class Diario {
 public:
  // Writes the plan down (flushed to the disk) before the first move. A
  // journal of that kind left open is replaced: call retomar first.
  static Diario abrir(Tipo tipo, store::Json dados, std::vector<Passo> passos);
  // A step learnt as the operation goes (an installation's next file):
  // written down before the file is placed. Returns its number.
  std::size_t acrescentar(Passo p);
  // Step `i` is done; `para` (when not empty) is where it went, `info` what
  // the kind keeps of it. Appended to the journal, not flushed: a kill of
  // the program does not lose it.
  void feito(std::size_t i, const std::string& para = {},
             const store::Json& info = store::Json::object());
  // The records now say where every file is: the journal goes.
  void fechar();

  Tipo tipo() const { return tipo_; }
  const store::Json& dados() const { return dados_; }
  const std::vector<Passo>& passos() const { return passos_; }
  std::vector<Passo>& passos() { return passos_; }
  const std::filesystem::path& arquivo() const { return arquivo_; }

  // The journal of a kind left behind, if any (damaged lines are skipped:
  // a line cut by a kill was never acted on).
  static std::optional<Diario> deixado(Tipo tipo);
  // One an earlier version wrote in its own file, read by its kind (fechar
  // removes that file).
  static Diario antigo(Tipo tipo, store::Json dados, std::vector<Passo> passos,
                       std::filesystem::path arquivo);

 private:
  void anexar(const store::Json& linha);
  Tipo tipo_ = Tipo::desativar;
  store::Json dados_ = store::Json::object();
  std::vector<Passo> passos_;
  std::filesystem::path arquivo_;
};

// The journal of a kind goes (nothing left to do, or a plan never begun).
void esquecer(Tipo tipo);

// Moves one file for the program: same disk, never over a file, never
// through a link below the game folder. Empty when done, else the cause.
std::string mover(const std::filesystem::path& de, const std::filesystem::path& para);

// What going over a journal's steps did.
struct Contas {
  std::size_t refeitos = 0;   // moves made now
  std::size_t desfeitos = 0;  // files put back
  std::size_t falhas = 0;     // moves that failed (each said in the log)
  std::size_t fora = 0;       // steps naming a place outside the allowed ones, left alone
};
// The steps not done yet (the file still where it was, nothing where it
// goes) are made, in order.
Contas refazer(const std::vector<Passo>& passos, const Log& log);
// The steps done (the file where it went, nothing where it was) are put
// back, last first.
Contas desfazer(const std::vector<Passo>& passos, const Log& log);
// A step's paths both lie where a journal may move files.
bool permitido(const Passo& p);

namespace detail {
// Tests: called after each step of every journalled operation ("arquivo"
// after each file, "registro" once the registry is saved, "reserva" and
// "novo" in an update); throwing there stops the operation as a kill would.
extern std::function<void(const char* passo)> apos_passo;
}  // namespace detail
void passo(const char* qual);

}  // namespace lurvana::diario
