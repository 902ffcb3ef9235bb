// SPDX-License-Identifier: GPL-3.0-or-later
// What differs between systems, on the real system: files others may change
// are read without blocking or following links, the one-copy check's folder is
// private, and the other end of a local socket is known.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>

#include "lurvana/erros.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/platform/plataforma_comum.h"
#include "lurvana/text/texto.h"
#include "support/apoio.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace lurvana;
namespace fs = std::filesystem;

// Windows gives file times as FILETIME (100 ns since 1601): they reach the
// rest of the program as Unix nanoseconds, the unit every reader divides.
// A report written on 10/12/2026 read as Unix time said "05/04/1974".
TEST(Plataforma, HorasDoWindowsEmTempoUnix) {
  constexpr std::int64_t NS = 1'000'000'000;
  const struct {
    std::uint64_t filetime;
    std::int64_t unix_ns;
  } casos[] = {
      {116444736000000000ull, 0},                                     // 1970-01-01
      {134414118050000000ull, 1796938205 * NS},                       // 2026-12-10 21:30:05
      {134414118050000001ull, 1796938205 * NS + 100},                 // one tick later
      {116444735990000000ull, -1 * NS},                               // 1969-12-31 23:59:59
      {0ull, std::numeric_limits<std::int64_t>::min() / 100 * 100},   // 1601: clamped
      {~0ull, std::numeric_limits<std::int64_t>::max() / 100 * 100},  // far future: clamped
  };
  for (const auto& c : casos)
    EXPECT_EQ(platform::detail::filetime_para_unix_ns(c.filetime), c.unix_ns) << c.filetime;
  // The real system agrees: a file written now has now's time, in seconds
  // since 1970, on Linux and under Wine alike.
  apoio::PastaTemp pasta;
  apoio::escrever(pasta / "agora.txt", "x");
  const auto agora = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  const auto id = platform::identidade_arquivo(pasta / "agora.txt");
  ASSERT_TRUE(id.existe);
  EXPECT_NEAR(static_cast<double>(id.mtime_ns / NS), static_cast<double>(agora), 3600.0);
  std::vector<platform::EntradaPasta> lista;
  ASSERT_FALSE(platform::listar_pasta(pasta.path(), lista));
  ASSERT_EQ(lista.size(), 1u);
  EXPECT_EQ(lista[0].mtime_ns / NS, id.mtime_ns / NS);
}

TEST(Plataforma, LeituraSoDeArquivosComuns) {
  apoio::PastaTemp p;
  apoio::escrever(p / "comum.zip", "dados");
  fs::create_directories(p / "pasta.zip");
  struct Caso {
    fs::path caminho;
    bool abre;
    std::error_code esperado;
  };
  std::vector<Caso> casos = {
      {p / "comum.zip", true, {}},
      {p / "pasta.zip", false, erro_nao_regular()},
      {p / "sumiu.zip", false, std::make_error_code(std::errc::no_such_file_or_directory)},
  };
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((p / "fifo.zip").c_str(), 0600), 0);
  fs::create_symlink(p / "comum.zip", p / "link.zip");
  casos.push_back({p / "fifo.zip", false, erro_nao_regular()});  // no writer: must not wait
  casos.push_back({p / "link.zip", false, erro_nao_regular()});
#endif
  for (const auto& c : casos) {
    std::error_code ec;
    const auto inicio = std::chrono::steady_clock::now();
    std::FILE* f = platform::abrir_leitura(c.caminho, ec);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5));
    EXPECT_EQ(f != nullptr, c.abre) << c.caminho;
    if (f) {
      char buf[8] = {};
      EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 5u);
      std::fclose(f);
    } else {
      EXPECT_EQ(ec.default_error_condition(), c.esperado.default_error_condition()) << c.caminho;
      if (c.esperado == erro_nao_regular()) {
        EXPECT_EQ(causa_sistema(ec), "não é um arquivo comum");
      }
    }
  }
}

TEST(Plataforma, ProcessosVivos) {
  EXPECT_TRUE(platform::processo_existe(platform::id_processo()));
  EXPECT_FALSE(platform::processo_existe(4194303));
  EXPECT_FALSE(platform::id_usuario().empty());
}

#ifndef _WIN32
// The private folder: never one that someone else made first or opened up.
TEST(Plataforma, PastaPrivadaSoDoUsuario) {
  apoio::PastaTemp base, home;
  apoio::VariavelDeAmbiente sem_xdg("XDG_RUNTIME_DIR", "");
  apoio::VariavelDeAmbiente casa("HOME", home.path().string());
  const fs::path esperada = base.path() / ("tervalho-" + platform::id_usuario());
  EXPECT_EQ(platform::pasta_privada(base.path()), esperada);
  EXPECT_EQ(fs::status(esperada).permissions() & fs::perms::all, fs::perms::owner_all);
  // Opened to others: not used.
  fs::permissions(esperada, fs::perms::all);
  const fs::path outra = platform::pasta_privada(base.path());
  EXPECT_NE(outra, esperada);
  EXPECT_FALSE(outra.empty());
  EXPECT_EQ(fs::status(outra).permissions() & fs::perms::all, fs::perms::owner_all);
  // A link standing where it goes: not used either.
  apoio::PastaTemp base2, alvo;
  fs::create_directory_symlink(alvo.path(), base2.path() / ("tervalho-" + platform::id_usuario()));
  EXPECT_NE(platform::pasta_privada(base2.path()).parent_path(), base2.path());
}

// The other end of a connected socket: this user's own, or someone else's
// (a process that drops to another user, when the tests run as root).
TEST(Plataforma, OutroLadoDoSocket) {
  int par[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, par), 0);
  EXPECT_TRUE(platform::par_do_mesmo_usuario(par[0], true));
  EXPECT_TRUE(platform::par_do_mesmo_usuario(par[1], false));
  ::close(par[0]);
  ::close(par[1]);
  if (::geteuid() != 0) GTEST_SKIP() << "só como root dá para ter um processo de outro usuário";
  apoio::PastaTemp p;
  fs::permissions(p.path(), fs::perms::all);
  const std::string caminho = (p.path() / "s.sock").string();
  int srv = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un end{};
  end.sun_family = AF_UNIX;
  std::snprintf(end.sun_path, sizeof end.sun_path, "%s", caminho.c_str());
  ASSERT_EQ(::bind(srv, reinterpret_cast<sockaddr*>(&end), sizeof end), 0);
  ::chmod(caminho.c_str(), 0777);
  ASSERT_EQ(::listen(srv, 1), 0);
  pid_t filho = ::fork();
  if (filho == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    int c = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(c, reinterpret_cast<sockaddr*>(&end), sizeof end) != 0) ::_exit(3);
    char b;
    (void)::read(c, &b, 1);
    ::_exit(0);
  }
  int cli = ::accept(srv, nullptr, nullptr);
  ASSERT_GE(cli, 0);
  EXPECT_FALSE(platform::par_do_mesmo_usuario(cli, true));
  ::close(cli);
  ::close(srv);
  int st = 0;
  ::waitpid(filho, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

// Files of the PC that turn out to be FIFOs never hold the worker: each ends
// at once with its own line, and the queue goes on.
TEST(Fifos, ArquivosDoPcQueSaoFifos) {
  apoio::Ambiente amb;
  apoio::PastaTemp pc;
  for (const char* n : {"a.zip", "b.7z", "c.package"})
    ASSERT_EQ(::mkfifo((pc / n).c_str(), 0600), 0);
  apoio::escrever(pc / "d.package", "d");
  apoio::UiGravador ui;
  Trabalhos t(ui);
  std::vector<std::string> arquivos;
  for (const char* n : {"a.zip", "b.7z", "c.package", "d.package"})
    arquivos.push_back(text::path_to_utf8(pc / n));
  t.enfileirar(Job{TrabalhoLocal{arquivos}}, "pc");
  bool terminou = false;
  for (int i = 0; i < 200 && !terminou; ++i) {
    terminou = !t.ocupado();
    if (!terminou) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!terminou) {
    // Let the stuck reader go before failing, so the test can end.
    for (const char* n : {"a.zip", "b.7z", "c.package"}) {
      int fd = ::open((pc / n).c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
  }
  ASSERT_TRUE(terminou) << ui.texto();
  const std::string log = ui.texto();
  EXPECT_THAT(log, ::testing::HasSubstr("Não consegui abrir o ZIP a.zip: não é um arquivo comum."));
  EXPECT_THAT(log, ::testing::HasSubstr("Não consegui abrir b.7z: não é um arquivo comum."));
  EXPECT_THAT(log, ::testing::HasSubstr("    ignorado: c.package (não é um arquivo comum)"));
  EXPECT_THAT(log, ::testing::HasSubstr("    instalado: d.package"));
}
#endif
