// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's JSON files: written atomically (a temporary name of their own
// beside them, flushed, then renamed over the old file) under a lock file, so
// a crash or a second program never leaves half a file or loses an entry.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lurvana/platform/plataforma.h"
#include "lurvana/store/json_linear.h"

namespace lurvana::store {

// The exact bytes a store is written as: two-space indent, UTF-8 as itself,
// the platform's line breaks, no break after the last bracket.
std::string serializar_store(const Json& mapa);
// A dump's "\n" as the platform writes line breaks (CR LF on Windows).
std::string quebras_do_sistema(std::string s);
// Writes a store atomically (a temporary name of its own beside it, then a
// rename); an existing file that cannot be used is first set aside as
// {name}.corrompido-{YYYYMMDD-HHMMSS}. Holds the store's lock file meanwhile.
void salvar_store(const std::filesystem::path& arquivo, const Json& mapa);

// Replaces `arquivo` with `bytes` atomically: a temporary name of its own
// beside it, flushed, then renamed over it; on any failure the old file is
// as it was and nothing is left behind. Throws ArquivoError.
// Without `duravel` the bytes are not forced to the disk before the rename:
// for a cache that may be lost (a crash then leaves the old file or a
// short one, which its reader discards).
void gravar_atomico(const std::filesystem::path& arquivo, const std::string& bytes,
                    bool duravel = true);

// Removes the temporary files ({store}.tmp-{pid}-{n}) that saves of programs
// no longer running left beside the program's stores (a program killed
// mid-save).
void limpar_temporarios();
// The same in `pasta` for the files `arquivos` (the game's Options.ini).
void limpar_temporarios_de(const std::filesystem::path& pasta,
                           const std::vector<std::filesystem::path>& arquivos);

// One store kept in memory: read once, and again only when the file changed
// on disk (another copy of the program may have saved it). Any thread.
class StoreEmMemoria {  // NOLINT(bugprone-exception-escape): as the JSON reader
 public:
  Json carregar(const std::filesystem::path& arquivo);
  void salvar(const std::filesystem::path& arquivo, const Json& mapa);
  // Read-modify-write under the store's lock file ({store}.lock), so two
  // programs writing the same folder never lose each other's entries.
  void atualizar(const std::filesystem::path& arquivo, const std::function<void(Json&)>& mudar);

 private:
  // Called with mx_ held.
  void atualizar_de_disco(const std::filesystem::path& a);
  std::mutex mx_;
  std::filesystem::path arquivo_;
  platform::IdentidadeArquivo id_;
  Json dados_;
  bool inutil_ = false;  // the file exists but cannot be used
  bool valido_ = false;
};

namespace detail {
// Tests: runs between writing the temporary file and the rename.
extern std::function<void()> antes_de_substituir;
}  // namespace detail

}  // namespace lurvana::store
