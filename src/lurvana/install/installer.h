// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Placing game files into Mods and Tray (archives unpacked first, nested ones
// too), and removing recorded installations.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lurvana/erros.h"
#include "lurvana/log.h"
#include "lurvana/stats.h"

namespace lurvana::installer {

std::string _sanitize(const std::string& name);

// The game's Mods and Tray folders, read once for a whole installation.
struct PastasDoJogo {
  std::filesystem::path mods, tray;
  // A folder of the program's own standing in for the game's (an update is
  // unpacked there first): what is placed there is not written down in the
  // installation journal.
  bool provisorias = false;
};
// The game folder as the configuration names it; InstallError when there is none.
PastasDoJogo ler_pastas_do_jogo();

// Where a file goes, by its name alone: Tray for the tray files, the Mods
// subfolder for script mods (the game reads them only one folder deep), the
// item's own folder below it for packages; nowhere for anything else.
struct Destino {
  enum class Lugar { tray, mods, ignorado } lugar = Lugar::ignorado;
  std::filesystem::path pasta;  // empty when ignored
  bool pasta_do_item = false;   // packages: the item's own folder goes below `pasta`
};
Destino destino_de(std::string_view nome, const PastasDoJogo& pastas);

// Places one (non-archive) file. `pode_mover` is set only for files taken
// out of our own temporary folders; a player's own file is always copied.
void _place(const std::filesystem::path& file, const std::string& subfolder_name, const Log& log,
            InstallStats& stats, const PastasDoJogo& pastas, bool pode_mover = false);

// What an installation may place. A file the browser says came from a site
// the program does not know places no script mod (code the game runs): each
// is left out with a line naming the site, for the player to decide.
// site_sem_scripts for a file whose site the browser did not record.
inline constexpr const char* SITE_NAO_REGISTRADO = "?";
struct Restricoes {
  // Script mods are held back: the file came from this site, one the
  // program does not know (SITE_NAO_REGISTRADO: from a site nobody recorded).
  std::string site_sem_scripts;
  // Where the files go instead of the game's Mods and Tray.
  std::optional<PastasDoJogo> pastas;
};

InstallStats& install_path(const std::filesystem::path& path, const std::string& subfolder_name,
                           const Log& log, InstallStats& stats, const Restricoes& restricoes = {});
InstallStats install_path(const std::filesystem::path& path, const std::string& subfolder_name,
                          const Log& log = {});

// XXH64 over a file's bytes, piece after piece (0 when it cannot be read).
std::uint64_t hash_arquivo(const std::filesystem::path& p);

UninstallStats uninstall(const std::vector<std::string>& nomes, const Log& log = {});
void _remove_empty_dirs(const std::filesystem::path& base);

}  // namespace lurvana::installer
