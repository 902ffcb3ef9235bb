// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What differs between Windows and the POSIX systems. One *_win.cpp and one
// *_posix.cpp implement it; everything else stays portable.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lurvana::platform {

// Folder of the running executable, absolute, links resolved.
std::filesystem::path executavel_dir();

// The user's Documents folder as the system reports it (Windows shell,
// XDG user dirs), else home + "Documents".
std::filesystem::path documents_dir();

// Declares system DPI awareness on Windows; does nothing elsewhere. Never fails.
void declarar_dpi();

// libarchive converts member names through the thread's locale. While one
// lives, this thread's locale is a UTF-8 one (POSIX), so the result is the
// same whatever locale the process runs in (or none at all). Nothing on
// Windows, where names come as wide text.
class LocaleUtf8 {
 public:
  LocaleUtf8();
  ~LocaleUtf8();
  LocaleUtf8(const LocaleUtf8&) = delete;
  LocaleUtf8& operator=(const LocaleUtf8&) = delete;

 private:
  void* loc_ = nullptr;     // locale_t
  void* antigo_ = nullptr;  // locale_t
};

// The local time now, formatted by strftime (e.g. "%Y-%m-%d").
std::string agora_local(const char* formato);
// The same for another moment.
std::string hora_local(std::time_t t, const char* formato);

// POSIX: SIGTERM, SIGINT and SIGHUP (the session ending, a `kill`) only ask
// the program to close, as closing its window does; fim_pedido() says whether
// one came. Windows asks through the window's own messages: nothing to do.
void fim_por_sinal();
bool fim_pedido();
// Ends the process at once with `status`, running no destructor: only for a
// thread that would not stop in time (it still uses what they would destroy).
[[noreturn]] void terminar_ja(int status);

// The system's temporary location.
std::filesystem::path pasta_temporaria_sistema();
// Creates a new empty folder below `base` whose name starts with `prefixo`.
std::filesystem::path criar_pasta_unica(const std::filesystem::path& base,
                                        const std::string& prefixo);

struct ResultadoProcesso {
  int status = -1;
  bool tempo_esgotado = false;  // ended by us when the bound was reached
  bool cancelado = false;       // ended by us when `parar` said so
};

// Runs a program with an argument vector (no shell, no console window),
// standard input empty, output thrown away so the child never blocks on it
// (or, with `saida`, written to that file: standard output and error).
// Ends the child (and what it started) when `limite` passes.
// Throws ProcessError when the program cannot be started.
ResultadoProcesso executar(const std::filesystem::path& programa,
                           const std::vector<std::string>& args, std::chrono::milliseconds limite,
                           const std::filesystem::path& saida = {},
                           const std::function<bool()>& parar = {});

// Where 7-Zip and WinRAR/UnRAR are looked for, in order.
std::vector<std::filesystem::path> candidatos_7zip();
std::vector<std::filesystem::path> candidatos_winrar();

// Replaces `destino` with `origem` atomically (rename over), flushing first
// where the system needs it; on Windows retries briefly while another handle
// blocks the rename. `duravel`: the rename itself is flushed to disk too.
// Throws std::filesystem::filesystem_error.
void substituir_arquivo(const std::filesystem::path& origem, const std::filesystem::path& destino,
                        bool duravel = true);
// Moves a file by rename on the same disk, never replacing what is at
// `destino` (file_exists then). Links are moved as links, never followed.
std::error_code mover_sem_substituir(const std::filesystem::path& origem,
                                     const std::filesystem::path& destino);
// Flushes an open file descriptor/handle's data to disk (by path).
void sincronizar_arquivo(const std::filesystem::path& p);

// Where the browser says a downloaded file came from: the address it was
// fetched from and the page that led there, as recorded by the browser
// (Linux: user.xdg.origin.url / user.xdg.referrer.url; Windows: the
// Zone.Identifier stream's HostUrl / ReferrerUrl). Empty when not recorded.
std::vector<std::string> origem_download(const std::filesystem::path& arquivo);

// Opens an address in the player's browser without Qt's help (its platform
// plug-in may not do it): the BROWSER variable's commands in order ("%s" is
// the address; otherwise it goes last), else the system's opener (xdg-open,
// open, the Windows shell). Does not wait. False when nothing could start.
bool abrir_no_navegador(const std::string& url);

// Is a process with one of these names running (Linux: also under Wine or
// Proton, where the name is the Windows program's)?
bool processo_rodando(const std::vector<std::string>& nomes);

// Deletes one file (never a folder: a folder gives is_a_directory), in one
// system call where the system allows it.
std::error_code apagar_arquivo(const std::filesystem::path& arquivo);

// A path as the system's file systems compare it, for use as a key: folded
// case on Windows and macOS (NTFS, APFS), the path itself elsewhere.
std::string chave_caminho(const std::string& utf8);

// This process's id.
unsigned long id_processo();

// fopen with a path (wide on Windows).
std::FILE* abrir_arquivo(const std::filesystem::path& p, const char* modo);
// Opens a file that others may change (Downloads, the player's files, what
// an archive program wrote) for reading, without ever blocking or following
// a link: a FIFO, a device, a folder or a link gives erro_nao_regular() in
// `ec` (also when it replaced the file since it was listed), never a handle.
std::FILE* abrir_leitura(const std::filesystem::path& p, std::error_code& ec);
// fseek to a 64-bit offset from the start; 0 when done.
int posicionar(std::FILE* f, std::uint64_t posicao);

// What tells one version of a file from another: a store rewritten by another
// program (always through a rename) gets a new identity.
struct IdentidadeArquivo {
  bool existe = false;
  std::uint64_t dispositivo = 0, indice = 0, tamanho = 0;
  std::int64_t mtime_ns = 0;  // nanoseconds since 1970-01-01 UTC on every system
  bool operator==(const IdentidadeArquivo&) const = default;
};
IdentidadeArquivo identidade_arquivo(const std::filesystem::path& p);

// One entry of a folder as the listing gives it, links never followed.
struct EntradaPasta {
  std::filesystem::path nome;  // the name alone
  enum class Tipo { arquivo, pasta, link, outro, sumiu } tipo = Tipo::outro;
  std::uint64_t tamanho = 0;  // files: size and time as identidade_arquivo gives them
  std::int64_t mtime_ns = 0;
};
// Lists `pasta`: each entry's type and, for files, size and time (on
// Windows from the listing itself; elsewhere one look per file, relative to
// the open folder). With `mtime_pasta`, the folder's own time as
// identidade_arquivo gives it. The error when the folder cannot be read.
std::error_code listar_pasta(const std::filesystem::path& pasta, std::vector<EntradaPasta>& saida,
                             std::int64_t* mtime_pasta = nullptr);

// An exclusive lock on a lock file, held for the object's life (waits for
// another program that holds it). Nothing is locked when the file cannot be
// opened (a read-only folder): the save that follows reports that.
class TravaArquivo {
 public:
  explicit TravaArquivo(const std::filesystem::path& arquivo_trava);
  ~TravaArquivo();
  TravaArquivo(const TravaArquivo&) = delete;
  TravaArquivo& operator=(const TravaArquivo&) = delete;

 private:
  std::intptr_t h_ = -1;
};

// A folder only this user can enter (the one-copy check's socket and lock
// live there, so another user of the computer cannot stand in for it):
// Linux and macOS: $XDG_RUNTIME_DIR/tervalho when that is this user's 0700
// folder, else {temp}/tervalho-{uid} made 0700 (refused when it exists and is
// not this user's own private folder), else ~/.cache/tervalho-run. Windows:
// the user's local application data. Empty when none can be made.
std::filesystem::path pasta_privada(const std::filesystem::path& temp);
// This user's identity as text: the SID on Windows, the numeric uid elsewhere.
std::string id_usuario();
// Does the process at the other end of a connected local socket (its
// descriptor on POSIX, the pipe's handle on Windows) run as this user?
// `lado_servidor`: the handle is the listening side's.
bool par_do_mesmo_usuario(std::intptr_t descritor, bool lado_servidor);
// Is a process with this id still running?
bool processo_existe(unsigned long pid);

// The Qt platform the window asks for when the player names none
// (QT_QPA_PLATFORM), or empty for Qt's own choice. Windows: DirectWrite's
// fonts. Qt's older GDI engine crashed drawing an emoji or a CJK name when
// its fallback font came from a collection (Wine, and systems with extra
// fonts), and drew the emoji of "💚 Apoiar" as nothing.
std::string plataforma_qt();

// The player's own folder for this program's records: Linux
// $XDG_DATA_HOME/tervalho-e-cc (else ~/.local/share/tervalho-e-cc), macOS
// ~/Library/Application Support/Tervalho e CC, Windows %LOCALAPPDATA%\Tervalho
// e CC. Not created here.
std::filesystem::path pasta_de_dados_do_usuario();
// Can this process create files in the folder? Tried for real (a file made and
// removed): permissions, ACLs and read-only disks all answer.
bool pasta_gravavel(const std::filesystem::path& pasta);

// Quotes one argument so the Microsoft C runtime parses it back unchanged.
std::string citar_argumento_windows(const std::string& arg);

// The certificate authorities HTTPS trusts, as PEM text, where the TLS that
// libcurl uses would not check a site's certificate well by itself; empty
// where libcurl's own choice is right (Linux and macOS read the system's).
// Windows: the authorities shipped in the program (Mozilla's list, as Debian
// carries it), those in the system's root store (a company that inspects TLS
// adds its own there) and, when set, the file SSL_CERT_FILE names. Schannel
// alone left verification to the system, which under Wine accepted any
// certificate. Built once; lives as long as the program.
const std::string& autoridades_certificadoras();

}  // namespace lurvana::platform
