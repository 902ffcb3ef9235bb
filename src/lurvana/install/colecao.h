// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The player's whole collection: what sits in Mods and Tray, found by a walk
// of the game folder (links never followed), recorded as library entries
// when no entry lists it, and checked for the problems players meet most
// (the same file twice, packages overriding each other, damaged packages,
// files too deep for the game, archives left unextracted, tray files and
// packages in each other's folder, a changed Resource.cfg). The exam only
// reads: it never moves or deletes a file. What it saw (sizes, times,
// hashes, package indexes) is kept in colecao.bin, so the next exam reads
// only the files that changed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "lurvana/install/dbpf.h"

namespace lurvana::colecao {

enum class Problema {
  duplicado,       // the same bytes twice or more in Mods
  conflito,        // two entries' packages override the same resources
  defeituoso,      // a .package that the game cannot read (not DBPF, damaged, 0 bytes)
  fundo_demais,    // a script more than one folder below Mods, a package more than five
  compactado,      // a .zip, .rar or .7z in Mods
  tray_em_mods,    // Sims and houses in Mods
  pacote_em_tray,  // a .package or .ts4script in Tray
  resource_cfg,    // Mods/Resource.cfg missing or changed (information only)
};

struct Achado {
  Problema problema = Problema::duplicado;
  std::string texto;                  // the report's line
  std::vector<std::string> arquivos;  // the files it names, below the game folder with "/"
  std::string acao;                   // the button ("Manter uma", …); empty: information only
  bool operator==(const Achado&) const = default;
};

// The button of each problem ("" for information only).
const char* acao_de(Problema p);

struct Exame {
  std::vector<Achado> achados;
  std::vector<std::string> avisos;  // bad input met on the way, one line each
  std::size_t arquivos = 0;         // files seen in Mods and Tray
  std::size_t novos = 0;            // files recorded as found this time
  std::size_t entradas_novas = 0;   // entries made for them
  std::size_t sumidos = 0;          // found files gone from the game folder
  std::size_t entradas_removidas = 0;
  std::uint64_t bytes_lidos = 0;  // read to tell duplicates apart and to index packages
  std::size_t nao_lidos = 0;      // files and folders that could not be read (in `avisos`)
  std::uint64_t selo = 0;         // what colecao.bin holds after it (selo_do_exame)
};

// Walks Mods and Tray below `jogo`, records the game files no entry lists
// (unless `registrar` is false), drops found files that are gone, and finds
// the problems. Progress and cancel through the running job. Without
// `pacotes` the packages' indexes are not read (no conflicts, no damaged
// packages): the walk and the duplicate search alone, as the benchmark
// compares them with other duplicate finders.
Exame examinar(const std::filesystem::path& jogo, bool registrar = true, bool pacotes = true);

// At start: the last exam was of another game folder, or never made, or a
// folder of Mods or Tray changed since (a file added, removed or renamed).
bool precisa_examinar(const std::filesystem::path& jogo);
// At start, when no exam is needed: what the last one saw (colecao.bin) is
// read once into memory, and each package's keys and picture go to the
// index cache, so the library's conflicts and pictures read no package.
void carregar_ultimo_exame(const std::filesystem::path& jogo);
// A hash of what the last exam wrote down (colecao.bin), 0 when nothing is:
// the report kept with it carries the same seal.
std::uint64_t selo_do_exame();

// The folders below Mods (paths as walked, "Mods/A/B") that hold a game file
// themselves, not only in folders below them.
using PastasComJogo = std::unordered_set<std::string>;
// The group a game file belongs to when no entry lists it (its path below
// the game folder, "/"): below Mods, the first folder on its way down that
// holds game files itself — "Mods/Pasta", or "Mods/CAS/Cabelos/Criador" when
// "Mods/CAS" and "Mods/CAS/Cabelos" only sort folders (without `com_jogo`,
// the folder just below Mods); "Mods/x.package" for a file loose in Mods,
// "Tray/!0x…" for tray files sharing an instance, else the file itself.
// Nothing for what is no game file.
std::optional<std::string> grupo_de(const std::string& relativo,
                                    const PastasComJogo* com_jogo = nullptr);

}  // namespace lurvana::colecao
