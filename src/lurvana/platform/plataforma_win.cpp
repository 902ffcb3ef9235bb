// SPDX-License-Identifier: GPL-3.0-or-later
// Windows side of the platform layer. Built only on Windows.
// windows.h must come before the other Windows headers.
// clang-format off
#include <algorithm>
#include <windows.h>
#include <shellapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <wincrypt.h>
// clang-format on

#include <fcntl.h>
#include <io.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "lurvana/erros.h"
#include "lurvana/limites.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/platform/plataforma_comum.h"
#include "lurvana/text/texto.h"

// Gives the rest of the program a single set of calls for Windows paths, processes, files, locks
// and certificate authorities. Most functions stand alone and report failure through an empty
// value, a bool or an error_code; starting a program, creating a unique folder and replacing a
// file throw instead. Some build on others here: the same-user test compares the SIDs of two
// processes, the folder listing takes its time from the file identity call, and the certificate
// bundle reads its optional file through the checked open. Windows keeps one last-error value per
// thread, so error codes are read before any further call can change them.
extern const char* const TERVALHO_AUTORIDADES_EMBUTIDAS[];
extern const std::size_t TERVALHO_AUTORIDADES_QUANTAS;

namespace lurvana::platform {

namespace fs = std::filesystem;

fs::path executavel_dir() {
  // 32768 wide characters hold the longest path Windows accepts, so the name is not cut short. The
  // call returns the length without the terminator, and 0 on failure, which leaves an empty path.
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  buf.resize(n);
  std::error_code ec;
  auto c = fs::weakly_canonical(fs::path(buf), ec);
  return (ec ? fs::path(buf) : c).parent_path();
}

fs::path documents_dir() {
  wchar_t buf[MAX_PATH] = {};
  // The result code is not examined: a non-empty buffer is the answer.
  SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, buf);
  if (buf[0] != L'\0') return fs::path(buf);
  wchar_t home[MAX_PATH] = {};
  DWORD n = GetEnvironmentVariableW(L"USERPROFILE", home, MAX_PATH);
  return fs::path(n ? std::wstring(home, n) : std::wstring(L"C:\\")) / L"Documents";
}

std::string agora_local(const char* formato) { return hora_local(std::time(nullptr), formato); }

std::string hora_local(std::time_t t, const char* formato) {
  std::tm tm{};
  localtime_s(&tm, &t);
  char buf[64];
  // strftime returns the number of characters written, or 0 when the text does not fit in 64
  // bytes; the result is then an empty string.
  return std::string(buf, std::strftime(buf, sizeof buf, formato, &tm));
}

LocaleUtf8::LocaleUtf8() { (void)loc_, (void)antigo_; }
LocaleUtf8::~LocaleUtf8() = default;

// No stop request is recorded on this side, so a loop that polls fim_pedido needs another way to
// end.
void fim_por_sinal() {}
bool fim_pedido() { return false; }

void terminar_ja(int status) {
  // Ends the process at once: no destructors, no atexit handlers, and no flush of buffered FILE
  // data. Whatever must reach the disk has to be written before this call.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ExitProcess(static_cast<UINT>(status));  // not reached
}

void declarar_dpi() {
  // Looked up at run time, so the program still starts where the library or the function is
  // absent. It has to run before the first window exists, because the DPI mode is fixed by then.
  HMODULE shcore = LoadLibraryW(L"shcore.dll");
  if (!shcore) return;
  using Fn = HRESULT(WINAPI*)(int);
  // Through a generic function pointer: FARPROC's own type is not the function's.
  auto fn = reinterpret_cast<Fn>(
      reinterpret_cast<void (*)()>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
  if (fn) fn(1);  // system DPI aware; a refusal is ignored
}

fs::path pasta_temporaria_sistema() {
  std::error_code ec;
  auto p = fs::temp_directory_path(ec);
  return ec ? fs::path(L"C:\\Windows\\Temp") : p;
}

// Creating the folder is itself the test for a free name, so two processes that draw the same name
// cannot both get it. Only a name already taken leads to another draw, up to 100 times; any other
// error ends the loop and throws. The base folder must exist, since CreateDirectoryW makes no
// parents.
fs::path criar_pasta_unica(const fs::path& base, const std::string& prefixo) {
  std::random_device rd;
  std::mt19937_64 gen(rd());
  const char* alfabeto = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int tentativa = 0; tentativa < 100; ++tentativa) {
    std::string nome = prefixo;
    for (int i = 0; i < 10; ++i) nome.push_back(alfabeto[gen() % 36]);
    fs::path p = base / text::to_path(nome);
    if (CreateDirectoryW(p.c_str(), nullptr)) return p;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw fs::filesystem_error(
      "CreateDirectoryW", base,
      std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

// Runs a program to its end, its time limit or a cancel, with no input and with output and errors
// both sent to saida, or discarded when saida is empty. It throws only when the program cannot be
// started; a non-zero exit code is returned in status for the caller to judge.
ResultadoProcesso executar(const fs::path& programa, const std::vector<std::string>& args,
                           std::chrono::milliseconds limite, const fs::path& saida,
                           const std::function<bool()>& parar) {
  // Windows passes one command line string, not a list, so each part is quoted for the program to
  // split it back into the same arguments. The program's own path goes first, as argument zero.
  std::string linha = detail::citar_windows(text::path_to_utf8(programa));
  for (const auto& a : args) linha += " " + detail::citar_windows(a);
  std::wstring wlinha = text::to_path(linha).wstring();

  // TRUE makes the handles opened with this structure inheritable, which the handle list below
  // requires of its members.
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE nul_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                              OPEN_EXISTING, 0, nullptr);
  HANDLE nul_out =
      saida.empty() ? CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                  OPEN_EXISTING, 0, nullptr)
                    : CreateFileW(saida.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Only these two handles go to the program. Without the list it would get
  // every inheritable handle open in this process at that moment (a store
  // being written by another thread, an archive being read) and hold them
  // while it runs, so renaming or deleting those files fails meanwhile.
  std::vector<HANDLE> herdados;
  for (HANDLE h : {nul_in, nul_out})
    if (h != INVALID_HANDLE_VALUE) herdados.push_back(h);
  SIZE_T tam_lista = 0;
  // This first call is expected to fail; it only reports how many bytes the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &tam_lista);
  std::vector<unsigned char> lista(tam_lista);
  auto* atributos = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(lista.data());
  const bool iniciada = InitializeProcThreadAttributeList(atributos, 1, 0, &tam_lista);
  // The list keeps a pointer to herdados, not a copy, so that vector and lista must stay alive and
  // unchanged until CreateProcessW returns. com_lista is also passed as the inherit flag: when the
  // list cannot be built, nothing is inherited rather than everything.
  const bool com_lista =
      iniciada && !herdados.empty() &&
      UpdateProcThreadAttribute(atributos, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, herdados.data(),
                                herdados.size() * sizeof(HANDLE), nullptr, nullptr);
  STARTUPINFOEXW si{};
  // The size of the extended structure, not of the plain one inside it; it goes together with
  // EXTENDED_STARTUPINFO_PRESENT below.
  si.StartupInfo.cb = sizeof(si);
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = nul_in;
  si.StartupInfo.hStdOutput = nul_out;
  si.StartupInfo.hStdError = nul_out;
  si.lpAttributeList = com_lista ? atributos : nullptr;
  PROCESS_INFORMATION pi{};
  // A job object takes down whatever the tool starts when we end it.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION li{};
  li.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job) SetInformationJobObject(job, JobObjectExtendedLimitInformation, &li, sizeof(li));
  // Starts suspended so the program joins the job before it runs any code; otherwise a child it
  // started at once would be outside the job. The command line is passed as writable memory
  // because CreateProcessW may modify it.
  BOOL ok = CreateProcessW(programa.c_str(), wlinha.data(), nullptr, nullptr, com_lista,
                           CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT,
                           nullptr, nullptr, &si.StartupInfo, &pi);
  // Read before the clean-up calls, which may overwrite it.
  DWORD erro = GetLastError();
  if (iniciada) DeleteProcThreadAttributeList(atributos);
  // The program has its own copies by now; ours would only keep the output file open longer.
  CloseHandle(nul_in);
  CloseHandle(nul_out);
  if (!ok) {
    if (job) CloseHandle(job);
    throw ProcessError("Não consegui iniciar " + text::path_to_utf8(programa) + " (erro " +
                       std::to_string(erro) + ")");
  }
  if (job) AssignProcessToJobObject(job, pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  ResultadoProcesso r;
  // Waits in slices so a cancel is seen within a tenth of a second.
  auto fim = std::chrono::steady_clock::now() + limite;
  // Starting at WAIT_TIMEOUT lets the loop begin, and makes a limit of zero count as timed out
  // without any wait. The limit is checked between slices, so 250 ms ends after the third slice,
  // at about 300 ms.
  DWORD w = WAIT_TIMEOUT;
  bool cancelar = false;
  while (w == WAIT_TIMEOUT && std::chrono::steady_clock::now() < fim) {
    w = WaitForSingleObject(pi.hProcess, 100);
    if (w == WAIT_TIMEOUT && parar && parar()) {
      cancelar = true;
      break;
    }
  }
  if (w == WAIT_TIMEOUT) {
    if (job) TerminateJobObject(job, 1);
    TerminateProcess(pi.hProcess, 1);
    // Termination is asynchronous. Waiting up to five seconds lets the process release its files
    // before the caller touches them.
    WaitForSingleObject(pi.hProcess, 5000);
    (cancelar ? r.cancelado : r.tempo_esgotado) = true;
  } else {
    // Stays 1 if the code cannot be read. Codes above the int range turn negative: 0xC0000005, an
    // access violation, becomes -1073741819.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    r.status = static_cast<int>(code);
  }
  CloseHandle(pi.hProcess);
  // Closing the last handle of the job also ends any child still running after the program itself
  // finished normally.
  if (job) CloseHandle(job);
  return r;
}

// Fixed install locations, not checked for existence here; the caller has to test them.
std::vector<fs::path> candidatos_7zip() {
  return {L"C:\\Program Files\\7-Zip\\7z.exe", L"C:\\Program Files (x86)\\7-Zip\\7z.exe"};
}

std::vector<fs::path> candidatos_winrar() {
  return {L"C:\\Program Files\\WinRAR\\UnRAR.exe", L"C:\\Program Files\\WinRAR\\WinRAR.exe",
          L"C:\\Program Files (x86)\\WinRAR\\UnRAR.exe",
          L"C:\\Program Files (x86)\\WinRAR\\WinRAR.exe"};
}

void sincronizar_arquivo(const fs::path& p) {
  // FlushFileBuffers needs write access, even though nothing is written. This is best effort: a
  // file that cannot be opened is skipped without a report.
  HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  FlushFileBuffers(h);
  CloseHandle(h);
}

// Both paths must be on the same volume, since copying is not allowed by the flags. Only "access
// denied" and "sharing violation" are retried; other errors throw at once. If RENOMEAR_TENTATIVAS
// were 3, there would be up to four moves with three pauses between them. With duravel the call
// returns only after the move has reached the disk.
void substituir_arquivo(const fs::path& origem, const fs::path& destino, bool duravel) {
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (duravel ? MOVEFILE_WRITE_THROUGH : 0);
  // An antivirus or an editor holding the file blocks the rename for a moment.
  for (int tentativa = 0;; ++tentativa) {
    if (MoveFileExW(origem.c_str(), destino.c_str(), flags)) {
      return;
    }
    DWORD e = GetLastError();
    bool bloqueado = e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION;
    if (!bloqueado || tentativa >= limites::RENOMEAR_TENTATIVAS) {
      throw fs::filesystem_error("MoveFileExW", origem, destino,
                                 std::error_code(static_cast<int>(e), std::system_category()));
    }
    std::this_thread::sleep_for(limites::RENOMEAR_PAUSA);
  }
}

std::string citar_argumento_windows(const std::string& arg) { return detail::citar_windows(arg); }

namespace {

// The user a process runs as (its token's user SID), as text; empty when it
// cannot be read.
std::string sid_do_processo(HANDLE processo) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(processo, TOKEN_QUERY, &token)) return {};
  DWORD n = 0;
  // Asks only for the size, which varies with the length of the SID; the second call fills the
  // buffer.
  GetTokenInformation(token, TokenUser, nullptr, 0, &n);
  std::vector<unsigned char> buf(n ? n : 1);
  std::string r;
  if (GetTokenInformation(token, TokenUser, buf.data(), n, &n)) {
    wchar_t* texto = nullptr;
    // The SID pointer leads into buf, so buf must outlive this call. The text is allocated by
    // Windows and has to be released with LocalFree.
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &texto)) {
      r = text::path_to_utf8(fs::path(texto));
      LocalFree(texto);
    }
  }
  CloseHandle(token);
  return r;
}

}  // namespace

// Only builds the path: the system folder is created if needed, but the program's own subfolder is
// not. Empty when Windows gives no location.
fs::path pasta_de_dados_do_usuario() {
  wchar_t buf[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, buf)) ||
      buf[0] == L'\0')
    return {};
  return fs::path(buf) / L"Tervalho e CC";
}

fs::path pasta_privada(const fs::path& temp) {
  (void)temp;
  // The user's local application data: only this user (and administrators) may enter it.
  const fs::path p = pasta_de_dados_do_usuario();
  if (p.empty()) return {};
  std::error_code ec;
  fs::create_directories(p, ec);
  // The final state decides, not the result of the creation: a folder that was already there is
  // fine, while a plain file of that name gives an empty path.
  return fs::is_directory(p, ec) ? p : fs::path();
}

std::string id_usuario() { return sid_do_processo(GetCurrentProcess()); }

// descritor is a named pipe handle. Each end asks for the process at the other one: the server
// side for the client's id, the client side for the server's. A step that fails counts as a
// different user, and the empty check keeps two unreadable SIDs from comparing equal.
bool par_do_mesmo_usuario(std::intptr_t descritor, bool lado_servidor) {
  HANDLE pipe = reinterpret_cast<HANDLE>(descritor);
  ULONG pid = 0;
  const BOOL ok = lado_servidor ? GetNamedPipeClientProcessId(pipe, &pid)
                                : GetNamedPipeServerProcessId(pipe, &pid);
  if (!ok || pid == 0) return false;
  HANDLE outro = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!outro) return false;  // a process of another user hides its token from us
  const std::string dele = sid_do_processo(outro);
  CloseHandle(outro);
  return !dele.empty() && dele == id_usuario();
}

bool processo_existe(unsigned long pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!h) return GetLastError() == ERROR_ACCESS_DENIED;  // it exists, as someone else
  DWORD codigo = 0;
  // A finished process can still be opened while someone holds a handle to it, so opening it
  // proves nothing; its exit code must still be STILL_ACTIVE.
  const bool vivo = GetExitCodeProcess(h, &codigo) && codigo == STILL_ACTIVE;
  CloseHandle(h);
  return vivo;
}

// Returns the download address first and the page that led to it second, leaving out those that
// are missing. A file without the stream gives an empty list, and if a key repeats the last line
// wins.
std::vector<std::string> origem_download(const fs::path& arquivo) {
  std::vector<std::string> r;
  // The "Mark of the Web" stream the browser writes beside the file.
  std::ifstream in(fs::path(arquivo.wstring() + L":Zone.Identifier"));
  std::string linha;
  std::string host, referrer;
  while (std::getline(in, linha)) {
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    // rfind with position 0 tests only the start of the line; 8 is the length of "HostUrl=", as 12
    // is that of "ReferrerUrl=" below.
    if (linha.rfind("HostUrl=", 0) == 0) host = linha.substr(8);
    if (linha.rfind("ReferrerUrl=", 0) == 0) referrer = linha.substr(12);
  }
  if (!host.empty()) r.push_back(host);
  if (!referrer.empty()) r.push_back(referrer);
  return r;
}

bool abrir_no_navegador(const std::string& url) {
  std::wstring w = text::to_path(url).wstring();
  auto r = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", w.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success with a value above 32; lower values are error codes.
  return r > 32;
}

// Compares bare file names without regard to ASCII case, so the names given need their extension
// and no folder. If the process list cannot be read, the answer is the same as for "not running".
bool processo_rodando(const std::vector<std::string>& nomes) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W pe{};
  // Process32FirstW fails unless the size is filled in first.
  pe.dwSize = sizeof pe;
  bool achou = false;
  for (BOOL ok = Process32FirstW(snap, &pe); ok && !achou; ok = Process32NextW(snap, &pe)) {
    std::string nome = text::path_to_utf8(fs::path(pe.szExeFile));
    for (const auto& n : nomes) {
      if (text::lower_ascii(nome) == text::lower_ascii(n)) achou = true;
    }
  }
  CloseHandle(snap);
  return achou;
}

// A key for comparing paths, not for opening them: C:/a and C:\a give the same text. It works on
// the text alone, so links, relative parts and short names are not resolved.
std::string chave_caminho(const std::string& utf8) {
  std::string r = text::dobrar_caixa(utf8);
  std::replace(r.begin(), r.end(), '/', '\\');
  return r;
}

// An occupied target comes back as the portable file_exists, so callers need not know the two
// Windows codes for it. A file is not moved to another volume either, since the flags do not allow
// a copy.
std::error_code mover_sem_substituir(const fs::path& origem, const fs::path& destino) {
  // Without MOVEFILE_REPLACE_EXISTING a file at the target stops the move.
  if (MoveFileExW(origem.c_str(), destino.c_str(), 0)) return {};
  const DWORD e = GetLastError();
  if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS)
    return std::make_error_code(std::errc::file_exists);
  return std::error_code(static_cast<int>(e), std::system_category());
}

// Refines "access denied" before returning it: a folder becomes is_a_directory, a file held open
// becomes a sharing violation, and a read-only file keeps the original code. Callers can then tell
// a passing block from a lasting one.
std::error_code apagar_arquivo(const fs::path& arquivo) {
  if (DeleteFileW(arquivo.c_str())) return {};
  DWORD e = GetLastError();
  if (e == ERROR_ACCESS_DENIED) {
    DWORD a = GetFileAttributesW(arquivo.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY))
      return std::make_error_code(std::errc::is_a_directory);
    // "Access denied" also answers for a file another program holds open
    // (Wine, a mapped file): asking for the right to delete tells them apart.
    if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_READONLY)) {
      // Only the right to delete is requested and all sharing is allowed, so a sharing violation
      // here means another handle does not permit deletion. Nothing is deleted by this open.
      HANDLE h = CreateFileW(arquivo.c_str(), DELETE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_SHARING_VIOLATION) e = ERROR_SHARING_VIOLATION;
      } else {
        CloseHandle(h);
      }
    }
  }
  return std::error_code(static_cast<int>(e), std::system_category());
}

unsigned long id_processo() { return GetCurrentProcessId(); }

std::FILE* abrir_arquivo(const fs::path& p, const char* modo) {
  // Widens character by character, which is enough because fopen modes are plain ASCII.
  std::wstring m(modo, modo + std::strlen(modo));
  m += L'N';  // never inherited by a program started meanwhile
  return _wfopen(p.c_str(), m.c_str());
}

int posicionar(std::FILE* f, std::uint64_t posicao) {
  // long has 32 bits on Windows, so plain fseek could not reach positions past 2 GiB. Returns 0 on
  // success.
  return _fseeki64(f, static_cast<__int64>(posicao), SEEK_SET);
}

// Opens only regular disk files. Ownership moves from the handle to the descriptor and then to the
// FILE, so at each failure just the current owner is closed; on success the caller's fclose
// releases all three.
std::FILE* abrir_leitura(const fs::path& p, std::error_code& ec) {
  ec.clear();
  // A link or junction is opened as itself (and refused), never followed.
  HANDLE h = CreateFileW(
      p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    const DWORD a = GetFileAttributesW(p.c_str());
    // Opening a folder this way fails with "access denied", so the attributes are checked to
    // report it as not regular instead of as a permission problem.
    ec = e == ERROR_ACCESS_DENIED && a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)
             ? erro_nao_regular()
             : std::error_code(static_cast<int>(e), std::system_category());
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // The checks use the open handle, not the path, so they describe the very file that will be read
  // even if the name is replaced meanwhile. The disk test comes first and rules out pipes and
  // devices.
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    CloseHandle(h);
    ec = erro_nao_regular();
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    ec = std::make_error_code(std::errc::too_many_files_open);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "rb");
  if (!f) {
    ec = std::make_error_code(std::errc::too_many_files_open);
    // The descriptor owns the handle from here on, so _close releases both; a CloseHandle as well
    // would close it twice.
    _close(fd);
  }
  return f;
}

IdentidadeArquivo identidade_arquivo(const fs::path& p) {
  IdentidadeArquivo id;
  // Access 0 asks for metadata only, so the open succeeds even where reading would be refused. The
  // backup flag is needed to open folders. Links are followed here, unlike in abrir_leitura, so
  // the identity is that of the target.
  HANDLE h = CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return id;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(h, &info)) {
    id.existe = true;
    id.dispositivo = info.dwVolumeSerialNumber;
    // Together with the volume number this identifies the file itself, so two hard links give the
    // same pair. Windows splits 64-bit values in two halves: a size with high 1 and low 5 is
    // 4294967301 bytes.
    id.indice = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.tamanho = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    id.mtime_ns = detail::filetime_para_unix_ns(
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime);
  }
  CloseHandle(h);
  return id;
}

// Replaces the contents of saida with the direct entries of the folder, without entering
// subfolders. If reading stops halfway, the entries found so far stay in saida and the error is
// returned, so callers must check it before taking the list as complete.
std::error_code listar_pasta(const fs::path& pasta, std::vector<EntradaPasta>& saida,
                             std::int64_t* mtime_pasta) {
  saida.clear();
  // Taken before the entries are read, so that a change made during the listing leaves the folder
  // newer than the time returned, not hidden behind it.
  if (mtime_pasta) *mtime_pasta = identidade_arquivo(pasta).mtime_ns;
  WIN32_FIND_DATAW f{};
  const std::wstring padrao = (pasta / L"*").wstring();
  // The basic level leaves out the short 8.3 names, and the large fetch reads more entries per
  // request; both save time on big folders.
  HANDLE h = FindFirstFileExW(padrao.c_str(), FindExInfoBasic, &f, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND) return {};  // an empty drive root
    return {static_cast<int>(e), std::system_category()};
  }
  using Tipo = EntradaPasta::Tipo;
  std::error_code ec;
  do {
    const wchar_t* n = f.cFileName;
    // Skips just "." and "..", so a name such as ".a" is kept. In a do-while, continue still
    // evaluates the condition, so the search moves on.
    if (n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0))) continue;
    EntradaPasta x;
    x.nome = fs::path(n);
    // Tested before the folder flag because a junction carries both; in the other order it would
    // be listed as a folder.
    if (f.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      x.tipo = Tipo::link;  // symbolic links and junctions alike: never followed
    } else if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      x.tipo = Tipo::pasta;
    } else {
      x.tipo = Tipo::arquivo;
      x.tamanho = (static_cast<std::uint64_t>(f.nFileSizeHigh) << 32) | f.nFileSizeLow;
      x.mtime_ns = detail::filetime_para_unix_ns(
          (static_cast<std::uint64_t>(f.ftLastWriteTime.dwHighDateTime) << 32) |
          f.ftLastWriteTime.dwLowDateTime);
    }
    saida.push_back(std::move(x));
  } while (FindNextFileW(h, &f));
  // Must be read before FindClose. Reaching the end of the folder is also reported as an error
  // code, the only one that means success.
  if (const DWORD e = GetLastError(); e != ERROR_NO_MORE_FILES)
    ec = {static_cast<int>(e), std::system_category()};
  FindClose(h);
  return ec;
}

TravaArquivo::TravaArquivo(const fs::path& arquivo_trava) {
  // Creates the file if needed and leaves it there afterwards. Full sharing lets other processes
  // open it too, so they wait at the lock instead of failing here.
  HANDLE h = CreateFileW(arquivo_trava.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  OVERLAPPED ov{};
  // Without the fail-immediately flag this blocks until the current holder lets go. The zeroed
  // offset and the two maximum lengths cover the whole file.
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &ov)) {
    CloseHandle(h);
    return;
  }
  // Set only once the lock is held; on the failed paths above there is nothing for the destructor
  // to close.
  h_ = reinterpret_cast<std::intptr_t>(h);
}

TravaArquivo::~TravaArquivo() {
  if (h_ != -1) CloseHandle(reinterpret_cast<HANDLE>(h_));  // closing releases the lock
}

namespace {

// Every certificate of the system's root store, as PEM.
std::string raizes_do_sistema() {
  std::string pem;
  HCERTSTORE loja = CertOpenSystemStoreW(0, L"ROOT");
  if (!loja) return pem;
  // Each call releases the certificate passed to it, so running to the end leaks nothing. Leaving
  // the loop early would require freeing the current one by hand.
  for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(loja, nullptr); c;
       c = CertEnumCertificatesInStore(loja, c)) {
    DWORD n = 0;
    if (!CryptBinaryToStringA(c->pbCertEncoded, c->cbCertEncoded, CRYPT_STRING_BASE64HEADER,
                              nullptr, &n) ||
        n == 0)
      continue;
    std::string t(n, '\0');
    if (!CryptBinaryToStringA(c->pbCertEncoded, c->cbCertEncoded, CRYPT_STRING_BASE64HEADER,
                              t.data(), &n))
      continue;
    // The first call counted the terminating zero and the second one does not, so this drops it
    // from the text.
    t.resize(n);
    pem += t;
  }
  CertCloseStore(loja, 0);
  return pem;
}

// The file SSL_CERT_FILE names, when it holds certificates (bounded: a
// bundle is a few hundred kilobytes).
std::string autoridades_da_variavel() {
  const wchar_t* v = _wgetenv(L"SSL_CERT_FILE");
  if (!v || !*v) return {};
  std::error_code ec;
  // Goes through the checked open, so a folder, link or pipe named by the variable is ignored.
  std::FILE* f = abrir_leitura(fs::path(v), ec);
  if (!f) return {};
  std::string t;
  char buf[65536];
  // Reads in blocks of 64 KiB and stops once 8 MiB are held, that is after 128 full blocks;
  // anything beyond is dropped.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0 && t.size() < 8u * 1024 * 1024;)
    t.append(buf, n);
  std::fclose(f);
  if (t.find("-----BEGIN CERTIFICATE-----") == std::string::npos) return {};
  return t;
}

}  // namespace

const std::string& autoridades_certificadoras() {
  // Built once, on the first call, and safe against several threads making that call together.
  // Later changes to the system store or the variable are seen only after a restart. The reference
  // stays valid while the program runs.
  static const std::string todas = [] {
    std::string pem;
    for (std::size_t i = 0; i < TERVALHO_AUTORIDADES_QUANTAS; ++i) {
      pem += TERVALHO_AUTORIDADES_EMBUTIDAS[i];
      // The line breaks between sources keep an END line from running into the next BEGIN line,
      // which would spoil both certificates.
      pem += '\n';
    }
    pem += raizes_do_sistema();
    pem += '\n';
    pem += autoridades_da_variavel();
    return pem;
  }();
  return todas;
}

std::string plataforma_qt() { return "windows:fontengine=directwrite"; }

// Tries a real write, since attributes and permissions alone do not tell whether one would
// succeed. The process id keeps two running copies from colliding, and CREATE_NEW never touches an
// existing file.
bool pasta_gravavel(const fs::path& pasta) {
  const fs::path teste = pasta / (L".tervalho-escrita-" + std::to_wstring(GetCurrentProcessId()));
  HANDLE h = CreateFileW(teste.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // The delete-on-close flag removes the test file here, and Windows does the same if the process
  // dies before this line.
  CloseHandle(h);
  return true;
}

}  // namespace lurvana::platform
