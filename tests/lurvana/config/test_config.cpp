// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

#include "lurvana/config/ambiente.h"
#include "lurvana/config/config.h"
#include "lurvana/config/opcoes_jogo.h"
#include "lurvana/platform/plataforma_comum.h"
#include "lurvana/text/texto.h"
#include "support/apoio.h"

using namespace lurvana;
namespace fs = std::filesystem;

TEST(Config, PastaDoJogoPadraoEConfigJson) {
  apoio::Ambiente amb(/*com_jogo=*/false);
  auto cfg = amb.app_dir / "config.json";
  // No config.json, no default folder.
  EXPECT_FALSE(config::ts4_dir());
  EXPECT_FALSE(config::mods_dir());
  EXPECT_FALSE(config::tray_dir());
  // The default folder appears: Mods and Tray need not exist.
  fs::create_directories(amb.jogo);
  EXPECT_EQ(config::ts4_dir(), amb.jogo);
  EXPECT_EQ(config::mods_dir(), amb.jogo / "Mods");
  EXPECT_EQ(config::tray_dir(), amb.jogo / "Tray");

  struct Caso {
    const char* nome;
    std::string conteudo;
    std::optional<fs::path> esperado;
  } casos[] = {
      {"pasta que não existe", R"({"ts4_dir": "/nao/existe/Sims"})", fs::path("/nao/existe/Sims")},
      {"ts4_dir vazio", R"({"ts4_dir": ""})", std::nullopt},
      {"erro de sintaxe", R"({"ts4_dir": "/x",})", amb.jogo},
      {"marca BOM", "\xEF\xBB\xBF{\"ts4_dir\": \"/x\"}", amb.jogo},
      {"outras chaves", R"({"tema": "escuro"})", amb.jogo},
      {"não é objeto", R"(["/x"])", amb.jogo},
      {"ts4_dir não é texto", R"({"ts4_dir": 5})", amb.jogo},
      {"UTF-8 inválido", "{\"ts4_dir\": \"/x\xFF\"}", amb.jogo},
      {"acentos", R"({"ts4_dir": "/home/joão/Jogos/Sims"})",
       lurvana::text::to_path("/home/joão/Jogos/Sims")},
  };
  for (const auto& c : casos) {
    apoio::escrever(cfg, c.conteudo);
    EXPECT_EQ(config::ts4_dir(), c.esperado) << c.nome;
  }
  // A change between two lookups takes effect at once.
  apoio::escrever(cfg, R"({"ts4_dir": "/a"})");
  EXPECT_EQ(config::mods_dir(), fs::path("/a/Mods"));
  apoio::escrever(cfg, R"({"ts4_dir": "/b"})");
  EXPECT_EQ(config::mods_dir(), fs::path("/b/Mods"));
  // The default is never written to the file.
  fs::remove(cfg);
  EXPECT_EQ(config::ts4_dir(), amb.jogo);
  EXPECT_FALSE(fs::exists(cfg));
}

TEST(Config, DocumentosMovidos) {
  apoio::Ambiente amb(false);
  auto movido = amb.raiz.path() / "D" / "Meus Documentos";
  fs::create_directories(movido / "Electronic Arts" / "The Sims 4");
  config::ambiente().documents_dir = [movido] { return movido; };
  EXPECT_EQ(config::ts4_dir(), movido / "Electronic Arts" / "The Sims 4");
}

// A Mods or Tray folder, or one inside them, stands for the game folder.
TEST(Config, PastaDoJogoDeUmaPastaEscolhida) {
  const fs::path jogo = fs::path("base") / "Electronic Arts" / "The Sims 4";
  const std::vector<std::pair<fs::path, fs::path>> casos = {
      {jogo, jogo},
      {jogo / "Mods", jogo},
      {jogo / "mods" / "Baixados Automaticamente" / "Casa", jogo},
      {jogo / "Tray", jogo},

      {fs::path("base") / "Modsx", fs::path("base") / "Modsx"},
      {fs::path("base") / "Outra", fs::path("base") / "Outra"},
  };
  for (const auto& [escolhida, esperada] : casos)
    EXPECT_EQ(config::pasta_jogo_de(escolhida), esperada) << escolhida;
}

// A hand-written ts4_dir naming Mods, Tray or a folder inside them is the game
// folder that holds them (files would otherwise go to Mods/Mods and Mods/Tray);
// a game folder below a folder called "Mods" stays itself. The log says once
// which folder is used.
TEST(Config, Ts4DirQueNomeiaModsOuTray) {
  apoio::Ambiente amb(/*com_jogo=*/false);
  const fs::path jogo = amb.raiz.path() / "Documentos" / "Electronic Arts" / "The Sims 4";
  const fs::path sob_mods = amb.raiz.path() / "mods" / "The Sims 4";
  fs::create_directories(jogo / "Mods" / "Pasta de Criador");
  fs::create_directories(jogo / "Tray");
  fs::create_directories(sob_mods / "Mods");
  struct Caso {
    fs::path escrito, usado;
    bool avisa;
  } casos[] = {
      {jogo, jogo, false},         {jogo / "Mods", jogo, true},
      {jogo / "Tray", jogo, true}, {jogo / "Mods" / "Pasta de Criador", jogo, true},
      {sob_mods, sob_mods, false}, {sob_mods / "Mods", sob_mods, true},
  };
  for (const auto& c : casos) {
    store::Json cfg = {{"ts4_dir", text::path_to_utf8(c.escrito)}};
    apoio::escrever(amb.app_dir / "config.json", cfg.dump());
    EXPECT_EQ(config::ts4_dir(), c.usado) << c.escrito;
    EXPECT_EQ(config::mods_dir(), c.usado / "Mods") << c.escrito;
    EXPECT_EQ(config::tray_dir(), c.usado / "Tray") << c.escrito;
    const std::string aviso = config::aviso_ts4_dir();
    EXPECT_EQ(!aviso.empty(), c.avisa) << c.escrito << ": " << aviso;
    if (c.avisa) {
      EXPECT_NE(aviso.find(text::path_to_utf8(c.usado)), std::string::npos) << aviso;
    }
  }
}

// The game's switches: read from [options] only, set with every other byte
// kept (line endings, spacing, other sections), added when missing.
TEST(OpcoesJogo, LerEAtivarMantendoORestante) {
  struct Caso {
    std::string ini;
    bool cc_desligado, scripts_desligados;
    std::string ativado;
  };
  const std::vector<Caso> casos = {
      {"[options]\r\nversion = 5\r\nmodsdisabled = 1\r\nscriptmodsenabled = 0\r\nlastdevice = "
       "1\r\n",
       true, true,
       "[options]\r\nversion = 5\r\nmodsdisabled = 0\r\nscriptmodsenabled = 1\r\nlastdevice = "
       "1\r\n"},
      {"[options]\nmodsdisabled=0\nscriptmodsenabled=1\n", false, false,
       "[options]\nmodsdisabled=0\nscriptmodsenabled=1\n"},
      // Another section's keys are not the game's switches.
      {"[outra]\nmodsdisabled = 1\n\n[options]\nversion = 5\n\n[mais]\nx = 1\n", false, false,
       "[outra]\nmodsdisabled = 1\n\n[options]\nversion = 5\nmodsdisabled = 0\nscriptmodsenabled = "
       "1\n\n[mais]\nx = 1\n"},
      {"[Options]\n  ModsDisabled =  1\n", true, false,
       "[Options]\n  ModsDisabled =  0\nscriptmodsenabled = 1\n"},
      {"", false, false, "[options]\nmodsdisabled = 0\nscriptmodsenabled = 1\n"},
  };
  for (const auto& c : casos) {
    const auto o = config::ler_opcoes_mods_texto(c.ini);
    EXPECT_EQ(o.cc_desligado, c.cc_desligado) << c.ini;
    EXPECT_EQ(o.scripts_desligados, c.scripts_desligados) << c.ini;
    EXPECT_EQ(config::ativar_mods_texto(c.ini), c.ativado) << c.ini;
    EXPECT_FALSE(config::ler_opcoes_mods_texto(config::ativar_mods_texto(c.ini)).desligados());
  }
}

namespace {
// The text in UTF-16 with its mark, as some editors save it.
std::string utf16(const std::string& utf8, bool le) {
  std::string r = le ? "\xFF\xFE" : "\xFE\xFF";
  for (char32_t c : text::utf8_to_u32(utf8)) {
    const char a = static_cast<char>(c >> 8), b = static_cast<char>(c & 0xFF);
    r += le ? b : a;
    r += le ? a : b;
  }
  return r;
}
}  // namespace

// Options.ini saved with a UTF-8 mark or in UTF-16: its [options] is read,
// and it is written back in its own encoding with one [options] only.
TEST(OpcoesJogo, MarcaUtf8EUtf16) {
  const std::string ini =
      "[options]\r\nmodsdisabled = 1\r\nscriptmodsenabled = 0\r\nnome = Jo\xC3\xA3o\r\n";
  const std::string ok =
      "[options]\r\nmodsdisabled = 0\r\nscriptmodsenabled = 1\r\nnome = Jo\xC3\xA3o\r\n";
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"\xEF\xBB\xBF" + ini, "\xEF\xBB\xBF" + ok},
      {utf16(ini, true), utf16(ok, true)},
      {utf16(ini, false), utf16(ok, false)},
  };
  for (const auto& [antes, depois] : casos) {
    const auto o = config::ler_opcoes_mods_texto(antes);
    EXPECT_TRUE(o.cc_desligado && o.scripts_desligados);
    EXPECT_EQ(config::ativar_mods_texto(antes), depois);
    EXPECT_FALSE(config::ler_opcoes_mods_texto(depois).desligados());
  }
  // Found by the fuzz target: text after the UTF-8 mark that begins with the
  // bytes of a UTF-16 mark is decoded once, not twice.
  const std::string estranho =
      std::string("\xEF\xBB\xBF\xFE\xFFs]\r\n[options]\r\nmodsdisabled = sd") + '\0' + " i";
  const std::string ativado = config::ativar_mods_texto(estranho);
  EXPECT_FALSE(config::ler_opcoes_mods_texto(ativado).desligados());
  EXPECT_EQ(ativado.substr(0, 5), "\xEF\xBB\xBF\xFE\xFF");
  EXPECT_EQ(config::ativar_mods_texto(ativado), ativado);
}

// A read-only Options.ini stays as it is, read-only, and the player is told why.
TEST(OpcoesJogo, SomenteLeituraFicaComoEsta) {
  apoio::Ambiente amb;
  const fs::path ini = amb.jogo / "Options.ini";
  apoio::escrever(ini, "[options]\nmodsdisabled = 1\n");
  fs::permissions(ini, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  try {
    config::ativar_mods_no_jogo();
    ADD_FAILURE() << "deveria recusar";
  } catch (const InstallError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("somente leitura"));
  }
  EXPECT_EQ(apoio::ler(ini), "[options]\nmodsdisabled = 1\n");
  EXPECT_EQ(fs::status(ini).permissions() & fs::perms::owner_write, fs::perms::none);
  fs::permissions(ini, fs::perms::owner_write, fs::perm_options::add);
}

#ifndef _WIN32
namespace {

// A folder this process cannot write: its permissions for a plain user; a
// read-only bind mount of itself for root (who ignores permissions). Returns
// false when neither can be had here.
struct SomenteLeitura {
  fs::path pasta;
  bool montada = false;
  bool feita = false;
  explicit SomenteLeitura(const fs::path& p) : pasta(p) {
    if (::geteuid() != 0) {
      fs::permissions(pasta, fs::perms::owner_read | fs::perms::owner_exec);
      feita = true;
    } else if (::mount(pasta.c_str(), pasta.c_str(), nullptr, MS_BIND, nullptr) == 0) {
      montada = true;
      feita =
          ::mount(nullptr, pasta.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
  }
  ~SomenteLeitura() {
    if (montada) ::umount2(pasta.c_str(), MNT_DETACH);
    std::error_code ec;
    fs::permissions(pasta, fs::perms::owner_all, ec);
  }
};

}  // namespace

// Where the records go: beside a program the player can write to (the
// Windows setup's folder, a portable copy), beside a read-only program only
// when a config.json there says so, and otherwise in the player's data folder
// (a package under /usr, even for root).
TEST(PastaDosRegistros, AoLadoDoProgramaOuNaPastaDoJogador) {
  apoio::PastaTemp t;
  const fs::path dados = t / "casa" / ".local" / "share" / "tervalho-e-cc";

  const fs::path gravavel = t / "Programa Cópia";
  fs::create_directories(gravavel);
  EXPECT_EQ(config::pasta_dos_registros(gravavel, dados), gravavel);
  EXPECT_FALSE(fs::exists(dados));
  EXPECT_EQ(std::distance(fs::directory_iterator(gravavel), fs::directory_iterator()), 0)
      << "a prova de escrita não deixa arquivo";

  EXPECT_EQ(config::pasta_dos_registros("/usr/bin", dados), dados);
  EXPECT_TRUE(fs::is_directory(dados));

  const fs::path so_leitura = t / "só leitura";
  const fs::path portatil = t / "portátil";
  fs::create_directories(so_leitura);
  fs::create_directories(portatil);
  apoio::escrever(portatil / "config.json", "{}");
  {
    SomenteLeitura a(so_leitura);
    SomenteLeitura b(portatil);
    if (!a.feita || !b.feita) GTEST_SKIP() << "sem como ter uma pasta somente leitura aqui";
    EXPECT_EQ(config::pasta_dos_registros(so_leitura, dados), dados);
    EXPECT_EQ(config::pasta_dos_registros(portatil, dados), portatil);
  }
}

TEST(PastaDosRegistros, XdgDataHome) {
  struct Caso {
    const char* xdg;
    const char* esperado;
  };
  for (const Caso& c : {Caso{nullptr, "/home/ana/.local/share/tervalho-e-cc"},
                        Caso{"", "/home/ana/.local/share/tervalho-e-cc"},
                        Caso{"dados", "/home/ana/.local/share/tervalho-e-cc"},
                        Caso{"/mnt/sd/dados", "/mnt/sd/dados/tervalho-e-cc"}}) {
    EXPECT_EQ(platform::detail::pasta_de_dados_xdg(c.xdg, "/home/ana"), fs::path(c.esperado))
        << (c.xdg ? c.xdg : "(sem XDG_DATA_HOME)");
  }
}
#endif
