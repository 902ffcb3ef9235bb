// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The game's error reports (lastException*.txt, lastUIException*.txt) and its
// GameVersion.txt, read as text: bytes in, findings out (no files, no game
// folder), so the fuzz target can run them alone. Nothing in them is ever
// run.
#include <optional>
#include <string>
#include <vector>

namespace lurvana::diagnostico {

struct AnaliseRelatorio {
  std::string texto;  // the report as UTF-8, its character references decoded
  // The script mods it names, as paths below Mods with "/" ("Pasta/mod.ts4script"
  // or "mod.ts4script"), in the order first named, each once.
  std::vector<std::string> scripts;
  std::string erro;  // its first error line ("KeyError: 'x'"), or its first line
};

// UTF-8 or UTF-16 (with or without the byte-order mark), any size.
AnaliseRelatorio analisar_relatorio(const std::string& bytes);

// The version GameVersion.txt holds ("1.109.185.1030"): the first run of
// digits and dots with at least two dots; nothing when there is none.
std::optional<std::string> versao_do_texto(const std::string& bytes);

}  // namespace lurvana::diagnostico
