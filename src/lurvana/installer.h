#pragma once
// Unpacking archives, placing game files into Mods and Tray, and removing
// recorded installations.
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lurvana/erros.h"
#include "lurvana/text/extensoes.h"

namespace lurvana {

// The log callback: one line of text; callable from any thread.
using Log = std::function<void(const std::string&)>;
// Writes to standard output when no callback was given.
void log_linha(const Log& log, const std::string& linha);

// What one installation did. A member exists once it was first counted.
struct InstallStats {
  std::optional<long long> mods, tray, ignorados;
  std::optional<std::vector<std::string>> arquivos;
  // Files placed over a file another installation had put there: (path, its
  // installation). The registry moves them to the new one.
  std::optional<std::vector<std::pair<std::string, std::string>>> substituidos;

  bool operator==(const InstallStats&) const = default;
};
inline long long contagem(const std::optional<long long>& c) { return c.value_or(0); }

struct UninstallStats {
  long long removidos = 0;
  long long faltando = 0;
};

}  // namespace lurvana

namespace lurvana::installer {

inline constexpr auto ARCHIVE_EXTS = text::extensoes(".7z", ".rar", ".zip");

// Unpacks one archive into `dest`. ZIPs are read here; everything else goes
// to 7-Zip, then UnRAR/WinRAR.
void _extract_archive(const std::filesystem::path& archive, const std::filesystem::path& dest);
// The same; every member it refuses is logged ("    ignorado: …") and counted
// in stats.ignorados.
void _extract_archive(const std::filesystem::path& archive, const std::filesystem::path& dest,
                      const Log& log, InstallStats& stats);

std::string _sanitize(const std::string& name);

// Places one (non-archive) file. `pode_mover` is set only for files taken
// out of our own temporary folders; a player's own file is always copied.
void _place(const std::filesystem::path& file, const std::string& subfolder_name, const Log& log,
            InstallStats& stats, bool pode_mover = false);

InstallStats& install_path(const std::filesystem::path& path, const std::string& subfolder_name,
                           const Log& log, InstallStats& stats);
InstallStats install_path(const std::filesystem::path& path, const std::string& subfolder_name,
                          const Log& log = {});

UninstallStats uninstall(const std::vector<std::string>& nomes, const Log& log = {});
void _remove_empty_dirs(const std::filesystem::path& base);

// The safe relative path for an archive member name, or nothing when the
// member must not be written (leaves the folder, absolute, drive letter...).
std::optional<std::filesystem::path> caminho_membro(const std::string& nome);

}  // namespace lurvana::installer
