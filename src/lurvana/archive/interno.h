// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the archive readers share; not for use outside src/lurvana/archive.
#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>

#include "lurvana/erros.h"
#include "lurvana/log.h"
#include "lurvana/stats.h"

namespace lurvana::archives::detail {

// A libarchive reader and the file it reads, opened by us.
struct ArquivoLibarchive {
  ::archive* a = archive_read_new();
  std::FILE* f = nullptr;
  ArquivoLibarchive() = default;
  ~ArquivoLibarchive() {
    archive_read_free(a);
    if (f) std::fclose(f);
  }
  ArquivoLibarchive(const ArquivoLibarchive&) = delete;
  ArquivoLibarchive& operator=(const ArquivoLibarchive&) = delete;
};

// Raw names of the members stored without the UTF-8 mark, from the central
// directory. On Windows libarchive gives names only as wide text decoded in
// some code page; read in ISO-8859-1 (one character per byte), these names
// give back their bytes, and the rule used everywhere applies to them.
using NomesSemMarca = std::unordered_set<std::string>;
NomesSemMarca nomes_sem_marca(const std::filesystem::path& zip);
// A member's name as UTF-8; nothing when it cannot be read at all.
std::optional<std::string> nome_do_membro(archive_entry* e, const NomesSemMarca& sem_marca);

// The archive formats read with libarchive: ZIPs always; 7z and RAR when no
// archive program is installed.
enum class Formato { zip, sete, rar };
// Opens the file for libarchive only when it is a regular file (a FIFO put
// in its place would block the reader for good); `ec` says why not.
int abrir_formato(ArquivoLibarchive& z, const std::filesystem::path& arquivo, Formato formato,
                  std::error_code& ec);
// "o ZIP Casa.zip" / "o arquivo Casa.7z", as messages name an archive.
std::string rotulo(Formato formato, const std::string& nome);
// A failure of the archive itself: ZIP errors are their own kind (they end
// the job); 7z and RAR errors are the installer's, as from an archive program.
[[noreturn]] void falhar(Formato formato, const std::string& msg);
// The message for an archive with a password.
std::string mensagem_senha(const std::string& nome);
// libarchive lacks what a 7z or RAR archive needs (a compression method, a
// filter): an archive program may still read it.
class SemSuporteError : public InstallError {
 public:
  using InstallError::InstallError;
};
// A 7z or RAR archive libarchive could not read: encryption and missing
// support are told apart from damage by libarchive's own description.
void erro_de_leitura(::archive* a, Formato formato, const std::string& nome);

// Free bytes on the disk that holds `p` (or its nearest existing parent).
std::optional<std::uint64_t> espaco_livre(std::filesystem::path p);
// The disk that holds `dest` has less than limites::MARGEM_DISCO_BYTES free.
bool disco_quase_cheio(const std::filesystem::path& dest);
// Stops an extraction whose disk filled, naming the archive.
[[noreturn]] void parar_disco_cheio(const std::string& nome, const std::filesystem::path& dest);
// Both: stops the extraction when its disk is nearly full.
void conferir_margem(const std::string& nome, const std::filesystem::path& dest);

// Logs and counts a member that is not written.
void recusar(const Log& log, InstallStats& stats, const std::string& nome, const char* motivo);

// Unpacks with libarchive: ZIPs (checked for space first, large ones on every
// core), and 7z and RAR when no archive program is installed.
void extrair_libarchive(const std::filesystem::path& archive, Formato formato,
                        const std::filesystem::path& dest, const Log& log, InstallStats& stats);
// With 7-Zip, UnRAR or WinRAR; false when none is installed.
bool extrair_com_programa(const std::filesystem::path& archive, const std::filesystem::path& dest,
                          const Log& log, InstallStats& stats);

}  // namespace lurvana::archives::detail
