// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Placing game files into Mods and Tray (archives unpacked first, nested ones
// too), and removing recorded installations.
#include <filesystem>
#include <string>
#include <vector>

#include "lurvana/erros.h"
#include "lurvana/log.h"
#include "lurvana/stats.h"

namespace lurvana::installer {

std::string _sanitize(const std::string& name);

// Places one (non-archive) file. `pode_mover` is set only for files taken
// out of our own temporary folders; a player's own file is always copied.
void _place(const std::filesystem::path& file, const std::string& subfolder_name, const Log& log,
            InstallStats& stats, bool pode_mover = false);

// What an installation may place. A file the browser says came from a site
// the program does not know places no script mod (code the game runs): each
// is left out with a line naming the site, for the player to decide.
struct Restricoes {
  std::string site_sem_scripts;
};

InstallStats& install_path(const std::filesystem::path& path, const std::string& subfolder_name,
                           const Log& log, InstallStats& stats, const Restricoes& restricoes = {});
InstallStats install_path(const std::filesystem::path& path, const std::string& subfolder_name,
                          const Log& log = {});

UninstallStats uninstall(const std::vector<std::string>& nomes, const Log& log = {});
void _remove_empty_dirs(const std::filesystem::path& base);

}  // namespace lurvana::installer
