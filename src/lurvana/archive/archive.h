// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Unpacking archives into a folder: ZIPs always with libarchive; 7z and RAR
// with 7-Zip, then UnRAR/WinRAR, and with libarchive when neither is
// installed. Every member name is checked before anything is written, and
// what an archive program wrote is checked again.
#include <filesystem>
#include <optional>
#include <string>

#include "lurvana/erros.h"
#include "lurvana/log.h"
#include "lurvana/stats.h"
#include "lurvana/text/extensoes.h"

namespace lurvana::archives {

inline constexpr auto ARCHIVE_EXTS = text::extensoes(".7z", ".rar", ".zip");

// Unpacks one archive into `dest`.
void _extract_archive(const std::filesystem::path& archive, const std::filesystem::path& dest);
// The same; every member it refuses is logged ("    ignorado: …") and counted
// in stats.ignorados.
void _extract_archive(const std::filesystem::path& archive, const std::filesystem::path& dest,
                      const Log& log, InstallStats& stats);

// Whether an archive holds a game file (or another archive), read from its
// headers alone; nothing when they cannot be read.
std::optional<bool> tem_arquivo_de_jogo(const std::filesystem::path& archive);

// The safe relative path for an archive member name, or nothing when the
// member must not be written (leaves the folder, absolute, drive letter...).
std::optional<std::filesystem::path> caminho_membro(const std::string& nome);

}  // namespace lurvana::archives
