// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The game's own switches in Options.ini (game folder): after a patch the
// game turns custom content ("modsdisabled = 1") and script mods
// ("scriptmodsenabled = 0") off in its [options] section, the most common
// reason why new CC does not show.
#include <optional>
#include <string>

namespace lurvana::config {

struct OpcoesMods {
  bool cc_desligado = false;        // modsdisabled = 1
  bool scripts_desligados = false;  // scriptmodsenabled = 0
  bool desligados() const { return cc_desligado || scripts_desligados; }
};

// The game is running (one of ambiente().processos_jogo).
bool jogo_aberto();
// Throws InstallError "O The Sims 4 está aberto: feche o jogo antes de {acao}."
// while it runs: files it loaded must not move under it.
void exigir_jogo_fechado(const std::string& acao);

// What Options.ini of the game folder says; nothing when there is no file
// (the game was never opened there) or no game folder.
std::optional<OpcoesMods> ler_opcoes_mods();
// The same from the file's bytes (UTF-8, with or without its mark, or
// UTF-16 with its mark).
OpcoesMods ler_opcoes_mods_texto(const std::string& ini);

// The file's bytes with modsdisabled = 0 and scriptmodsenabled = 1 in
// [options] (added to the section when missing); every other character as
// it was, in the file's own encoding.
std::string ativar_mods_texto(const std::string& ini);
// Writes that to Options.ini (atomic replace). Throws InstallError while the
// game is running, when the file is read-only or cannot be written.
void ativar_mods_no_jogo();
// Deletes the game's thumbnail cache (localthumbcache.package), which keeps
// old pictures of replaced CC. False when there was none. Throws InstallError
// while the game is running.
bool limpar_cache_do_jogo();

}  // namespace lurvana::config
