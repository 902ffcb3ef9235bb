// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the game's folder is: config.json's ts4_dir, else Documents'
// "Electronic Arts/The Sims 4"; the folders found on this computer; the
// player's choice. Nothing is cached: every lookup reads the disk again.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lurvana/store/json_linear.h"

namespace lurvana::config {

using Json = store::Json;

// config.json, with the default game folder filled in when it exists.
Json load_config();
// config.json's ts4_dir; one that names Mods, Tray or a folder inside them
// is taken as the game folder that holds it (pasta_jogo_de).
std::optional<std::filesystem::path> ts4_dir();
// The line that says so when config.json's ts4_dir was taken that way ("": it
// was not).
std::string aviso_ts4_dir();
std::optional<std::filesystem::path> mods_dir();
std::optional<std::filesystem::path> tray_dir();
// Where disabled items wait, beside Mods and Tray:
// "The Sims 4/Tervalho e CC - desativados".
std::optional<std::filesystem::path> pasta_desativados();
// A game folder found on this computer.
struct PastaCandidata {
  std::filesystem::path caminho;
  std::string onde;          // where it was found ("Documentos", "Steam (Proton)"…)
  bool parece_jogo = false;  // holds Options.ini or Mods (the game makes them on its first start)
};
// Every game folder that exists: the Documents folder's (also under the
// game's localised names) and, on Linux, the Proton prefix of every Steam
// library (native and Flatpak Steam). No duplicates.
std::vector<PastaCandidata> candidatos_pasta_jogo();
// A chosen folder that is the game's Mods or Tray folder, or lies inside one,
// stands for the game folder that holds it (the nearest such ancestor's
// parent); any other folder is itself. Lots would otherwise land in
// Mods/Tray and scripts in Mods/Mods, where the game never looks.
std::filesystem::path pasta_jogo_de(const std::filesystem::path& escolhida);
// Writes ts4_dir into config.json, atomically, keeping every other member.
void definir_pasta_jogo(const std::filesystem::path& pasta);
// A game folder that exists is configured (or found by default).
bool pasta_jogo_utilizavel();

// At start, when config.json names no game folder: the Documents one is used
// when the game has been there (✔: Options.ini or Mods) or no other folder
// has; a single ✔ folder elsewhere (the Steam/Proton one) is chosen and
// saved; with several ✔ folders and none in Documents the player chooses.
struct EscolhaInicial {
  enum class Como { configurada, documentos, escolhida, perguntar } como = Como::configurada;
  std::filesystem::path pasta;  // escolhida
  std::string onde;             // escolhida: where it was found
};
EscolhaInicial escolher_pasta_inicial();

// The folder the browser saves to: "pasta_downloads" of config.json, else the
// system's (Ambiente::downloads_do_sistema).
std::filesystem::path pasta_downloads();
// The player's own CurseForge API key ("curseforge_api_key"), never logged.
std::optional<std::string> chave_curseforge();

}  // namespace lurvana::config
