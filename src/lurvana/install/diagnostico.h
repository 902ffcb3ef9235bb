// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The evening after a patch: what the game's own files say. The version the
// game wrote (GameVersion.txt) against the one seen last, the script mods of
// the library older than the update, and the game's error reports with the
// library items they blame. Reads only; remembers what it saw in
// estado_do_jogo.json beside the other records.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lurvana/install/relatorio_jogo.h"

namespace lurvana::diagnostico {

struct MudancaDeVersao {
  std::string antes, agora;
  std::int64_t quando = 0;  // seconds since 1970: when GameVersion.txt changed
};

// Compares GameVersion.txt in `jogo` with the version seen last and
// remembers the new one. The change when there was one; nothing the first
// time, when it is the same, or without the file.
std::optional<MudancaDeVersao> verificar_versao(const std::filesystem::path& jogo);
// The last change remembered (for the library's marks).
std::optional<MudancaDeVersao> ultima_mudanca();

struct ScriptAnterior {
  std::string item, arquivo;  // the library entry and the file's name
};
// The library's script mods whose files are older than `quando`.
std::vector<ScriptAnterior> scripts_anteriores(std::int64_t quando);
// "dd/mm" of a moment, local time.
std::string dia_mes(std::int64_t quando);

struct Relatorio {
  std::filesystem::path arquivo;
  std::int64_t quando = 0;  // its modification time
  AnaliseRelatorio analise;
  std::vector<std::string> itens;  // the library entries of the scripts it names
};
// The newest error reports in `jogo`, newest first (at most `maximo`).
std::vector<Relatorio> relatorios(const std::filesystem::path& jogo, std::size_t maximo);
// The library entries each report's scripts belong to, as the library is
// now (the reports themselves are not read again).
void apontar(std::vector<Relatorio>& relatorios);
// The reports newer than the newest one seen at the last call; remembers it.
std::vector<Relatorio> relatorios_novos(const std::filesystem::path& jogo);
// Removes every report but the newest; returns how many went.
std::size_t apagar_relatorios_antigos(const std::filesystem::path& jogo);

}  // namespace lurvana::diagnostico
