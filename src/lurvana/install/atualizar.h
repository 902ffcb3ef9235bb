// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Replacing an installed item's files with a newer version's, as one
// transaction: the new version is unpacked into a folder of the program's
// own inside the game folder first; then, with every move written down
// before the first one, the old files the new version also has are set
// aside, the new files take their places, and the registry is saved; only
// then are the old files the new version no longer has removed. A failure
// before the registry is saved puts every file back: the old version stays
// whole. A disabled item is updated in its folder of the disabled and stays
// disabled.
#include <filesystem>
#include <functional>
#include <string>

#include "lurvana/log.h"
#include "lurvana/stats.h"
#include "lurvana/store/registro.h"

namespace lurvana::atualizar {

struct Feito {
  InstallStats stats;       // the new version's files (their places in the game)
  long long removidos = 0;  // old files the new version no longer has
};

// Throws InstallError (nothing changed) when the entry is unknown, the game
// is running, there is no game folder, the new version brings no game file,
// or a file could not move; the log says which.
Feito aplicar(const std::string& nome, const std::filesystem::path& arquivo,
              const store::Procedencia& procedencia, const Log& log = {});

// An update a kill interrupted is finished (the registry already lists the
// new files) or undone; leftover folders of the program's are removed. The
// start of the program and every update call it.
// Returns 1 when the update could not be undone (tried again at the next
// start), else 0.
std::size_t retomar(const Log& log = {});

}  // namespace lurvana::atualizar
