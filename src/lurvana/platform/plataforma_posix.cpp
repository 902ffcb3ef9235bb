// SPDX-License-Identifier: GPL-3.0-or-later
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#include <xlocale.h>
#endif

#include "lurvana/erros.h"
#include "lurvana/limites.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/platform/plataforma_comum.h"
#include "lurvana/text/texto.h"

extern char** environ;

namespace lurvana::platform {

namespace fs = std::filesystem;

fs::path executavel_dir() {
#if defined(__APPLE__)
  char buf[4096];
  uint32_t size = sizeof(buf);
  if (_NSGetExecutablePath(buf, &size) == 0) {
    std::error_code ec;
    auto p = fs::canonical(buf, ec);
    if (!ec) return p.parent_path();
  }
  return fs::current_path();
#else
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path();
  auto c = fs::weakly_canonical(p, ec);
  return (ec ? p : c).parent_path();
#endif
}

namespace {

fs::path home_dir() {
  const char* h = std::getenv("HOME");
  return h ? fs::path(h) : fs::path("/");
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs, e.g. XDG_DOCUMENTS_DIR="$HOME/Documentos".
fs::path xdg_documents() {
  fs::path cfg;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
    cfg = x;
  else
    cfg = home_dir() / ".config";
  std::ifstream in(cfg / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    if (line.rfind(key, 0) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.rfind("$HOME", 0) == 0) return home_dir() / fs::path(v.substr(5)).relative_path();
    if (!v.empty() && v.front() == '/') return fs::path(v);
  }
  return {};
}

}  // namespace

fs::path documents_dir() {
  fs::path d = xdg_documents();
  if (!d.empty()) return d;
  return home_dir() / "Documents";
}

void declarar_dpi() {}

std::string agora_local(const char* formato) { return hora_local(std::time(nullptr), formato); }

std::string hora_local(std::time_t t, const char* formato) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  return std::string(buf, std::strftime(buf, sizeof buf, formato, &tm));
}

LocaleUtf8::LocaleUtf8() {
  locale_t loc = static_cast<locale_t>(nullptr);
  for (const char* nome : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "UTF-8"}) {
    loc = newlocale(LC_CTYPE_MASK, nome, static_cast<locale_t>(nullptr));
    if (loc) break;
  }
  if (!loc) return;
  loc_ = loc;
  antigo_ = uselocale(loc);
}

LocaleUtf8::~LocaleUtf8() {
  if (!loc_) return;
  uselocale(static_cast<locale_t>(antigo_));
  freelocale(static_cast<locale_t>(loc_));
}

namespace {
volatile std::sig_atomic_t fim_pedido_ = 0;
extern "C" void ao_sinal_de_fim(int) { fim_pedido_ = 1; }
}  // namespace

void fim_por_sinal() {
  struct sigaction sa {};
  sa.sa_handler = ao_sinal_de_fim;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
}

bool fim_pedido() { return fim_pedido_ != 0; }

void terminar_ja(int status) { ::_exit(status); }

fs::path pasta_temporaria_sistema() {
  std::error_code ec;
  auto p = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : p;
}

fs::path criar_pasta_unica(const fs::path& base, const std::string& prefixo) {
  std::string modelo = (base / (prefixo + "XXXXXX")).string();
  if (::mkdtemp(modelo.data()) == nullptr) {
    throw fs::filesystem_error("mkdtemp", base, std::error_code(errno, std::generic_category()));
  }
  return fs::path(modelo);
}

ResultadoProcesso executar(const fs::path& programa, const std::vector<std::string>& args,
                           std::chrono::milliseconds limite, const fs::path& saida,
                           const std::function<bool()>& parar) {
  std::vector<std::string> todos;
  todos.push_back(programa.string());
  todos.insert(todos.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : todos) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  // Empty stdin makes a password prompt fail at once instead of hanging.
  posix_spawn_file_actions_addopen(&acoes, 0, "/dev/null", O_RDONLY, 0);
  if (saida.empty()) {
    posix_spawn_file_actions_addopen(&acoes, 1, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&acoes, 1, saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawn_file_actions_adddup2(&acoes, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so a time-out ends whatever it started too.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, argv[0], &acoes, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acoes);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    throw ProcessError("Não consegui iniciar " + programa.string() + ": " + std::strerror(rc));
  }

  auto fim = std::chrono::steady_clock::now() + limite;
  auto pausa = limites::TRAVA_PRIMEIRA_PAUSA;
  ResultadoProcesso r;
  for (;;) {
    int st = 0;
    pid_t w = ::waitpid(pid, &st, WNOHANG);
    if (w == pid) {
      r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
      return r;
    }
    if (w < 0 && errno != EINTR) return r;
    const bool cancelar = parar && parar();
    if (cancelar || std::chrono::steady_clock::now() >= fim) {
      // The whole process group: whatever the program started ends too.
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &st, 0);
      (cancelar ? r.cancelado : r.tempo_esgotado) = true;
      return r;
    }
    std::this_thread::sleep_for(pausa);
    if (pausa < limites::TRAVA_MAIOR_PAUSA) pausa *= 2;
  }
}

std::vector<fs::path> candidatos_7zip() {
  return {"/usr/bin/7z", "/usr/bin/7zz", "/usr/local/bin/7z", "/usr/local/bin/7zz"};
}

std::vector<fs::path> candidatos_winrar() { return {"/usr/bin/unrar", "/usr/local/bin/unrar"}; }

void sincronizar_arquivo(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void substituir_arquivo(const fs::path& origem, const fs::path& destino, bool duravel) {
  fs::rename(origem, destino);
  if (!duravel) return;
  // Make the rename itself durable.
  int fd = ::open(destino.parent_path().empty() ? "." : destino.parent_path().c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

std::string chave_caminho(const std::string& utf8) {
#if defined(__APPLE__)
  return text::dobrar_caixa(utf8);
#else
  return utf8;
#endif
}

std::error_code mover_sem_substituir(const fs::path& origem, const fs::path& destino) {
#if defined(__linux__) && defined(SYS_renameat2)
  constexpr unsigned SEM_SUBSTITUIR = 1;  // RENAME_NOREPLACE
  if (::syscall(SYS_renameat2, AT_FDCWD, origem.c_str(), AT_FDCWD, destino.c_str(),
                SEM_SUBSTITUIR) == 0)
    return {};
  if (errno != EINVAL && errno != ENOSYS) return erro_errno(errno);
#elif defined(__APPLE__)
  if (::renamex_np(origem.c_str(), destino.c_str(), RENAME_EXCL) == 0) return {};
  if (errno != ENOTSUP) return erro_errno(errno);
#endif
  // A file system without the flag: a second name, then the first goes (a
  // link never replaces); without links either, a look before the rename.
  if (::link(origem.c_str(), destino.c_str()) == 0) {
    ::unlink(origem.c_str());
    return {};
  }
  if (errno == EEXIST) return erro_errno(errno);
  struct stat st {};
  if (::lstat(destino.c_str(), &st) == 0) return std::make_error_code(std::errc::file_exists);
  if (::rename(origem.c_str(), destino.c_str()) == 0) return {};
  return erro_errno(errno);
}

std::vector<std::string> origem_download(const fs::path& arquivo) {
  std::vector<std::string> r;
#if defined(__linux__)
  for (const char* atributo : {"user.xdg.origin.url", "user.xdg.referrer.url"}) {
    char buf[8192];
    ssize_t n = ::getxattr(arquivo.c_str(), atributo, buf, sizeof buf);
    if (n > 0) r.emplace_back(buf, static_cast<std::size_t>(n));
  }
#else
  (void)arquivo;
#endif
  return r;
}

namespace {

// Starts a program with arguments, no shell; a thread reaps it.
bool iniciar_solto(const std::vector<std::string>& cmd) {
  if (cmd.empty()) return false;
  std::vector<std::string> c = cmd;
  std::vector<char*> argv;
  for (auto& a : c) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  std::thread([pid] {
    int st = 0;
    ::waitpid(pid, &st, 0);
  }).detach();
  return true;
}

}  // namespace

bool abrir_no_navegador(const std::string& url) {
  if (const char* b = std::getenv("BROWSER"); b && *b) {
    std::string lista = b;
    std::size_t i = 0;
    while (i <= lista.size()) {
      std::size_t fim = lista.find(':', i);
      if (fim == std::string::npos) fim = lista.size();
      std::string comando = lista.substr(i, fim - i);
      i = fim + 1;
      std::vector<std::string> partes;
      std::size_t k = 0;
      bool com_url = false;
      while (k < comando.size()) {
        std::size_t e = comando.find(' ', k);
        if (e == std::string::npos) e = comando.size();
        std::string parte = comando.substr(k, e - k);
        k = e + 1;
        if (parte.empty()) continue;
        if (auto s = parte.find("%s"); s != std::string::npos) {
          parte.replace(s, 2, url);
          com_url = true;
        }
        partes.push_back(parte);
      }
      if (partes.empty()) continue;
      if (!com_url) partes.push_back(url);
      if (iniciar_solto(partes)) return true;
    }
  }
#if defined(__APPLE__)
  return iniciar_solto({"open", url});
#else
  return iniciar_solto({"xdg-open", url});
#endif
}

bool processo_rodando(const std::vector<std::string>& nomes) {
#if defined(__linux__)
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc", ec); !ec && it != fs::end(it); it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(it->path() / "comm");
    std::string c;
    std::getline(comm, c);
    // Wine shows the Windows program as the command line's first word.
    std::ifstream cmd(it->path() / "cmdline", std::ios::binary);
    std::string primeiro;
    std::getline(cmd, primeiro, '\0');
    std::string base = primeiro.substr(primeiro.find_last_of("/\\") + 1);
    for (const auto& n : nomes) {
      // /proc/*/comm keeps 15 characters.
      if (c == n || c == n.substr(0, 15) || base == n) return true;
    }
  }
  return false;
#else
  // macOS: no cheap, permission-free listing here; the warning is left out.
  (void)nomes;
  return false;
#endif
}

std::error_code apagar_arquivo(const fs::path& arquivo) {
  if (::unlink(arquivo.c_str()) == 0) return {};
  // Linux says EISDIR for a folder; POSIX allows EPERM.
  int e = errno;
  if (e == EPERM) {
    struct stat st {};
    if (::lstat(arquivo.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) e = EISDIR;
  }
  return std::error_code(e, std::generic_category());
}

unsigned long id_processo() { return static_cast<unsigned long>(::getpid()); }

std::FILE* abrir_arquivo(const fs::path& p, const char* modo) {
  return std::fopen(p.c_str(), modo);
}

int posicionar(std::FILE* f, std::uint64_t posicao) {
  return fseeko(f, static_cast<off_t>(posicao), SEEK_SET);
}

std::FILE* abrir_leitura(const fs::path& p, std::error_code& ec) {
  ec.clear();
  // Non-blocking: opening a FIFO with no writer would wait forever.
  const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    ec = errno == ELOOP ? erro_nao_regular() : std::error_code(errno, std::generic_category());
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    ec = erro_nao_regular();
    return nullptr;
  }
  // O_NONBLOCK stays: it changes nothing for a regular file, and the two
  // calls to clear it cost as much as the read of a small package's index.
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    ec = std::error_code(errno, std::generic_category());
    ::close(fd);
  }
  return f;
}

IdentidadeArquivo identidade_arquivo(const fs::path& p) {
  struct stat st {};
  IdentidadeArquivo id;
  if (::stat(p.c_str(), &st) != 0) return id;
  id.existe = true;
  id.dispositivo = static_cast<std::uint64_t>(st.st_dev);
  id.indice = static_cast<std::uint64_t>(st.st_ino);
  id.tamanho = static_cast<std::uint64_t>(st.st_size);
#if defined(__APPLE__)
  id.mtime_ns =
      static_cast<std::int64_t>(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#else
  id.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
  return id;
}

std::error_code listar_pasta(const fs::path& pasta, std::vector<EntradaPasta>& saida,
                             std::int64_t* mtime_pasta) {
  saida.clear();
  const int fd = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {errno, std::generic_category()};
  if (mtime_pasta) {
    struct stat st {};
    *mtime_pasta = 0;
    if (::fstat(fd, &st) == 0) {
#if defined(__APPLE__)
      *mtime_pasta =
          static_cast<std::int64_t>(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#else
      *mtime_pasta = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
    }
  }
  using Tipo = EntradaPasta::Tipo;
  auto tipo_de = [](mode_t m) {
    return S_ISREG(m)   ? Tipo::arquivo
           : S_ISDIR(m) ? Tipo::pasta
           : S_ISLNK(m) ? Tipo::link
                        : Tipo::outro;
  };
  // One entry: its type from the listing, size and time from one look
  // relative to the open folder (files, and entries of unknown type).
  auto juntar = [&](const char* n, unsigned char t) {
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) return;
    EntradaPasta x;
    x.nome = n;
    if (t == DT_DIR) {
      x.tipo = Tipo::pasta;
    } else if (t == DT_LNK) {
      x.tipo = Tipo::link;
    } else if (t == DT_REG || t == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        x.tipo = Tipo::sumiu;
      } else {
        x.tipo = tipo_de(st.st_mode);
        x.tamanho = static_cast<std::uint64_t>(st.st_size);
#if defined(__APPLE__)
        x.mtime_ns = static_cast<std::int64_t>(st.st_mtimespec.tv_sec) * 1000000000 +
                     st.st_mtimespec.tv_nsec;
#else
        x.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
      }
    }
    saida.push_back(std::move(x));
  };
  std::error_code ec;
#if defined(__linux__) && defined(SYS_getdents64)
  // The kernel's listing straight into a buffer kept per thread: no
  // allocation per folder (a collection has thousands of them).
  struct Dirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
  };
  thread_local std::vector<char> buf(std::size_t{64} * 1024);
  for (;;) {
    const long n = ::syscall(SYS_getdents64, fd, buf.data(), buf.size());
    if (n < 0) {
      ec = {errno, std::generic_category()};
      break;
    }
    if (n == 0) break;
    for (long pos = 0; pos < n;) {
      const auto* e = reinterpret_cast<const Dirent64*>(buf.data() + pos);
      juntar(e->d_name, e->d_type);
      pos += e->d_reclen;
    }
  }
  ::close(fd);
#else
  DIR* d = ::fdopendir(fd);
  if (!d) {
    const int e = errno;
    ::close(fd);
    return {e, std::generic_category()};
  }
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) {
      if (errno) ec = {errno, std::generic_category()};
      break;
    }
    juntar(e->d_name, e->d_type);
  }
  ::closedir(d);
#endif
  return ec;
}

TravaArquivo::TravaArquivo(const fs::path& arquivo_trava) {
  int fd = ::open(arquivo_trava.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return;
    }
  }
  h_ = fd;
}

TravaArquivo::~TravaArquivo() {
  if (h_ >= 0) ::close(static_cast<int>(h_));  // closing releases the lock
}

namespace {

// A folder that is this user's alone: a real folder (not a link), owned by
// us, with no access for group or others. Made when missing.
bool pasta_so_minha(const fs::path& p) {
  if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

fs::path pasta_privada(const fs::path& temp) {
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x == '/') {
    struct stat st {};
    if (::lstat(x, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) == 0) {
      fs::path p = fs::path(x) / "tervalho";
      if (pasta_so_minha(p)) return p;
    }
  }
  const std::string uid = id_usuario();
  fs::path base = temp.empty() ? pasta_temporaria_sistema() : temp;
  if (fs::path p = base / ("tervalho-" + uid); pasta_so_minha(p)) return p;
  // Someone else made that name first: a folder in the home instead.
  fs::path cache = home_dir() / ".cache";
  ::mkdir(cache.c_str(), 0700);
  if (fs::path p = cache / "tervalho-run"; pasta_so_minha(p)) return p;
  return {};
}

std::string id_usuario() { return std::to_string(static_cast<unsigned long>(::geteuid())); }

bool par_do_mesmo_usuario(std::intptr_t descritor, bool lado_servidor) {
  (void)lado_servidor;  // a socket's peer is read the same way from either side
  const int fd = static_cast<int>(descritor);
#if defined(__linux__)
  struct ucred cred {};
  socklen_t n = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &n) != 0 || n != sizeof cred) return false;
  return cred.uid == ::geteuid();
#else
  uid_t uid = 0;
  gid_t gid = 0;
  if (::getpeereid(fd, &uid, &gid) != 0) return false;
  return uid == ::geteuid();
#endif
}

bool processo_existe(unsigned long pid) {
  if (pid == 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string citar_argumento_windows(const std::string& arg) { return detail::citar_windows(arg); }

const std::string& autoridades_certificadoras() {
  static const std::string nenhuma;
  return nenhuma;
}

std::string plataforma_qt() { return {}; }

fs::path pasta_de_dados_do_usuario() {
#if defined(__APPLE__)
  return home_dir() / "Library" / "Application Support" / "Tervalho e CC";
#else
  return detail::pasta_de_dados_xdg(std::getenv("XDG_DATA_HOME"), home_dir());
#endif
}

bool pasta_gravavel(const fs::path& pasta) {
  const fs::path teste = pasta / (".tervalho-escrita-" + std::to_string(::getpid()));
  const int fd = ::open(teste.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(teste.c_str());
  return true;
}

}  // namespace lurvana::platform
