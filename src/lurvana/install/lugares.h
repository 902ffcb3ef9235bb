// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The only places a journal left behind may move, delete or adopt files in:
// the game folder (Mods, Tray, the folder of the disabled, an update's
// folders beside them) and the program's own folders (its records, its
// temporary folder). A journal is a file on the player's disk: damaged or
// edited, it must never reach a file elsewhere.
#include <filesystem>

namespace lurvana::installer {

// `p` is absolute, has no "." or ".." part, and lies below one of those
// folders, names compared as the file system compares them.
bool lugar_permitido(const std::filesystem::path& p);

}  // namespace lurvana::installer
