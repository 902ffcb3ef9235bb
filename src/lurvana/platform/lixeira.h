// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system's recycle bin. The window gives the call that sends a file there
// (QFile::moveToTrash: the freedesktop trash on Linux, the shell on Windows);
// the core only asks through these functions. What the program did not place
// is never deleted for good: where the bin refuses or is missing, nothing is
// removed.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lurvana::platform {

// Where the file went, or nothing with the cause in `erro`.
using Lixeira =
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path&, std::string&)>;
void definir_lixeira(Lixeira l);
bool tem_lixeira();
// Sends `p` to the recycle bin and checks that it is there: a call that
// reports success while the file is gone for good (Windows deletes what it
// cannot recycle, a bin that only imitates) is a failure, said in `erro`.
std::optional<std::filesystem::path> para_lixeira(const std::filesystem::path& p,
                                                  std::string& erro);
// Before the first of the player's files is sent from `pasta`: a small file
// of the program's own goes to the bin, is checked there and removed from it
// again. False, with the cause, when the bin of that drive does not keep
// files (no bin, a drive without one, Wine).
bool lixeira_funciona(const std::filesystem::path& pasta, std::string& erro);
// Removes a file the program sent to the bin itself, with its record there
// (".trashinfo" beside the freedesktop trash, "$I…" beside Windows' "$R…").
void apagar_do_lixo(const std::filesystem::path& no_lixo);

}  // namespace lurvana::platform
