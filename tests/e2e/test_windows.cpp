// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows program as a player gets it, under Wine: the setup program
// installs it silently into a fresh prefix (for this user, no administrator),
// the installed tervalho.exe shows its window, installs a .zip, a .7z and a
// .rar from its command line with no archive program in the prefix, takes a
// direct link from a second start, and the uninstaller keeps the records;
// the built tervalho.exe, from a copied folder, refuses HTTPS sites whose
// certificate no trusted authority signed or that names another host.
// Run by scripts/windows after the cross build:
//   TERVALHO_WIN_SETUP  the setup program
//   TERVALHO_WIN_EXE  the built program
//   TERVALHO_WIN_CACHE_DIR  where the fresh prefixes go (removed at the end)
// DISPLAY must name an X display (Wine draws the window there).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "lurvana/config/config.h"
#include "support/apoio.h"
#include "support/processo.h"
#include "support/rede_falsa.h"
#include "support/sites_falsos.h"

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;
using Json = lurvana::config::Json;

namespace {

std::string variavel(const char* nome) {
  const char* v = std::getenv(nome);
  return v ? v : "";
}

class Windows : public ::testing::Test {
 protected:
  fs::path setup, prefixo, casa, saida;
  apoio::SitesFalsos sites;
  std::vector<std::string> mais_ambiente;  // extra variables for the program

  void SetUp() override {
    setup = variavel("TERVALHO_WIN_SETUP");
    const std::string cache = variavel("TERVALHO_WIN_CACHE_DIR");
    if (setup.empty() || cache.empty() || variavel("DISPLAY").empty())
      GTEST_SKIP()
          << "só roda pelo scripts/windows (TERVALHO_WIN_SETUP, TERVALHO_WIN_CACHE_DIR, DISPLAY)";
    std::random_device rd;
    const fs::path raiz = fs::path(cache) / ("e2e-" + std::to_string(rd()));
    prefixo = raiz / "prefixo";
    casa = raiz / "casa";
    saida = raiz / "saida.txt";
    fs::create_directories(casa);
  }
  void TearDown() override {
    if (prefixo.empty()) return;
    wine({"wineserver", "-k"}, 30s);
    std::error_code ec;
    fs::remove_all(prefixo.parent_path(), ec);
  }

  std::vector<std::string> ambiente() {
    std::vector<std::string> env;
    for (const char* n : {"PATH", "DISPLAY", "USER", "LOGNAME"}) {
      if (const char* v = std::getenv(n)) env.push_back(std::string(n) + "=" + v);
    }
    env.push_back("HOME=" + casa.string());
    // Wine turns the Unix command line into Windows' own (UTF-16) through the
    // locale: a UTF-8 one, as every Windows command line is Unicode.
    env.push_back("LANG=C.UTF-8");
    env.push_back("WINEPREFIX=" + prefixo.string());
    env.push_back("WINEARCH=win64");
    env.push_back("WINEDEBUG=-all");
    env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
    env.insert(env.end(), mais_ambiente.begin(), mais_ambiente.end());
    return env;
  }
  std::unique_ptr<apoio::Programa> iniciar(const std::vector<std::string>& cmd) {
    std::vector<std::string> args(cmd.begin() + 1, cmd.end());
    return std::make_unique<apoio::Programa>(cmd.front(), args, ambiente(), saida);
  }
  int wine(const std::vector<std::string>& cmd, std::chrono::seconds limite) {
    return iniciar(cmd)->esperar(limite);
  }
  // The Windows user's folder inside the prefix.
  fs::path usuario() {
    for (const auto& e : fs::directory_iterator(prefixo / "drive_c" / "users")) {
      if (e.path().filename() != "Public") return e.path();
    }
    return {};
  }
  static std::string caminho_windows(const fs::path& p) {
    std::string s = "Z:" + p.string();
    for (char& c : s) {
      if (c == '/') c = '\\';
    }
    return s;
  }
  Json registro(const fs::path& pasta) {
    return lurvana::store::ler_objeto_json(pasta / "instalados.json").value_or(Json::object());
  }
  bool ate(const std::function<bool()>& cond, std::chrono::seconds limite) {
    return apoio::esperar_ate(cond, limite, 200ms);
  }
  // The titles of the windows on the display.
  static std::string janelas() {
    std::string t;
    FILE* p = ::popen("xwininfo -root -tree 2>/dev/null", "r");
    if (!p) return t;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) t.append(buf, n);
    ::pclose(p);
    return t;
  }
};

}  // namespace

TEST_F(Windows, InstaladorEProgramaInstalado) {
  // A fresh prefix, then the setup program, silently.
  ASSERT_EQ(wine({"wineboot", "--init"}, 300s), 0) << apoio::ler(saida);
  wine({"wineserver", "-w"}, 120s);
  ASSERT_EQ(wine({"wine", setup.string(), "/S"}, 300s), 0) << apoio::ler(saida);
  const fs::path u = usuario();
  ASSERT_FALSE(u.empty());
  const fs::path instalado = u / "AppData" / "Local" / "Programs" / "Tervalho e CC";
  ASSERT_TRUE(fs::exists(instalado / "tervalho.exe")) << apoio::ler(saida);
  EXPECT_TRUE(fs::exists(instalado / "desinstalar.exe"));
  EXPECT_TRUE(fs::exists(u / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" /
                         "Programs" / "Tervalho e CC.lnk"));
  wine({"wineserver", "-w"}, 120s);
  // The entry in the list of installed apps, for this user only.
  EXPECT_THAT(
      apoio::ler(prefixo / "user.reg"),
      HasSubstr(
          "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\TervalhoECC]"));
  EXPECT_THAT(apoio::ler(prefixo / "system.reg"), ::testing::Not(HasSubstr("TervalhoECC")));

  // The game folder the game itself would have made, in the player's Documents.
  const fs::path jogo = u / "Documents" / "Electronic Arts" / "The Sims 4";
  fs::create_directories(jogo / "Mods");
  fs::create_directories(jogo / "Tray");
  // The player's own mod, put there by hand: the first start finds it.
  apoio::escrever(jogo / "Mods" / "MC Command Center" / "mc_cmd_center.ts4script", "do jogador");
  apoio::escrever(jogo / "Mods" / "MC Command Center" / "mc_woohoo.ts4script", "também");
  // No 7-Zip, no WinRAR in the prefix: the .7z and the .rar are read by the program itself.
  EXPECT_FALSE(fs::exists(prefixo / "drive_c" / "Program Files" / "7-Zip"));
  apoio::PastaTemp pc;
  apoio::escrever_zip(pc / "Casa Ávila.zip",
                      {{"Casa/casa.package", "casa"}, {"casa.trayitem", "t"}});
  fs::copy_file(fs::path(LURVANA_FIXTURES) / "sete" / "lzma2.7z", pc / "Sofa.7z");
  apoio::escrever_rar4(pc / "Mesa.rar", {{"mesa.package", "mesa"}});
  const std::string exe = caminho_windows(instalado / "tervalho.exe");
  auto primeira = iniciar({"wine", exe, caminho_windows(pc / "Casa Ávila.zip"),
                           caminho_windows(pc / "Sofa.7z"), caminho_windows(pc / "Mesa.rar")});
  ASSERT_TRUE(ate(
      [&] {
        Json r = registro(instalado);
        return r.contains("Casa Ávila") && r.contains("Sofa") && r.contains("Mesa");
      },
      240s))
      << registro(instalado).dump(2) << "\nsaída:\n"
      << apoio::ler(saida);
  EXPECT_TRUE(primeira->vivo());
  // The window is up, under its Portuguese title.
  EXPECT_TRUE(ate([] { return janelas().find("Tervalho e CC") != std::string::npos; }, 60s))
      << janelas();
  const fs::path mods = jogo / "Mods" / "Baixados Automaticamente";
  EXPECT_EQ(apoio::ler(mods / "Casa Ávila" / "casa.package"), "casa");
  EXPECT_EQ(apoio::ler(jogo / "Tray" / "casa.trayitem"), "t");
  EXPECT_TRUE(fs::exists(mods / "Sofa" / "sofa.package"));
  EXPECT_TRUE(fs::exists(jogo / "Tray" / "sofa.trayitem"));
  EXPECT_EQ(apoio::ler(mods / "Mesa" / "mesa.package"), "mesa");
  // The registry as Windows writes it: CR LF, Windows paths with escaped backslashes.
  const std::string bruto = apoio::ler(instalado / "instalados.json");
  EXPECT_THAT(bruto, HasSubstr("\r\n"));
  EXPECT_THAT(bruto, HasSubstr("Documents\\\\Electronic Arts\\\\The Sims 4\\\\Mods\\\\Baixados "
                               "Automaticamente\\\\Casa Ávila\\\\casa.package"));

  // A second start hands its direct link (plain HTTP on 127.0.0.1) to the first.
  sites.rota("/arquivos/Vaso.zip", 200, {}, [] {
    apoio::PastaTemp t;
    apoio::escrever_zip(t / "v.zip", {{"vaso.package", "vaso"}});
    return apoio::ler(t / "v.zip");
  }());
  auto segunda = iniciar({"wine", exe, sites.raiz() + "/arquivos/Vaso.zip"});
  EXPECT_EQ(segunda->esperar(120s), 0) << apoio::ler(saida);
  EXPECT_TRUE(ate([&] { return registro(instalado).contains("Vaso"); }, 120s)) << apoio::ler(saida);
  EXPECT_EQ(apoio::ler(mods / "Vaso" / "vaso.package"), "vaso");
  EXPECT_TRUE(primeira->vivo());

  // An installation named like the player's found folder gets an entry of
  // its own: the player's files never join it (uninstalling it would delete
  // them for good).
  const auto achada = [&](const Json& r) -> const Json* {
    for (const auto& [nome, e] : r.items()) {
      if (e.is_object() && e.value("achado", "") == "Mods/MC Command Center") return &e;
    }
    return nullptr;
  };
  ASSERT_TRUE(ate([&] { return achada(registro(instalado)) != nullptr; }, 120s))
      << registro(instalado).dump(2);
  apoio::escrever_zip(pc / "MC Command Center.zip", {{"mc_cmd_center.ts4script", "nova"}});
  auto terceira = iniciar({"wine", exe, caminho_windows(pc / "MC Command Center.zip")});
  EXPECT_EQ(terceira->esperar(120s), 0) << apoio::ler(saida);
  ASSERT_TRUE(ate([&] { return registro(instalado).contains("MC Command Center (2)"); }, 120s))
      << registro(instalado).dump(2);
  {
    const Json r = registro(instalado);
    const Json* e = achada(r);
    ASSERT_NE(e, nullptr) << r.dump(2);
    EXPECT_EQ(e->at("arquivos").size(), 2u) << r.dump(2);
    const auto nova = r.at("MC Command Center (2)").at("arquivos");
    ASSERT_EQ(nova.size(), 1u) << r.dump(2);
    EXPECT_THAT(nova[0].get<std::string>(), HasSubstr("Baixados Automaticamente"));
    EXPECT_FALSE(r.at("MC Command Center (2)").contains("achado"));
  }
  EXPECT_EQ(apoio::ler(jogo / "Mods" / "MC Command Center" / "mc_cmd_center.ts4script"),
            "do jogador");

  // While the program runs, the setup over it and the uninstaller stop and change nothing.
  EXPECT_EQ(wine({"wine", setup.string(), "/S"}, 300s), 2) << apoio::ler(saida);
  ASSERT_EQ(wine({"wine", caminho_windows(instalado / "desinstalar.exe"), "/S"}, 120s), 0);
  // The uninstaller goes on from a copy of itself in the temporary folder (~nsu…).
  EXPECT_TRUE(ate([] { return std::system("pgrep -f '[~]nsu' >/dev/null 2>&1") != 0; }, 120s));
  EXPECT_TRUE(fs::exists(instalado / "tervalho.exe"));
  EXPECT_TRUE(fs::exists(instalado / "desinstalar.exe"));
  EXPECT_TRUE(fs::exists(u / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" /
                         "Programs" / "Tervalho e CC.lnk"));
  EXPECT_TRUE(fs::exists(instalado / "TERCEIROS.md"));
  EXPECT_TRUE(fs::exists(instalado / "LICENSE.txt"));
  EXPECT_TRUE(primeira->vivo());
  primeira.reset();  // the window closes
  wine({"wineserver", "-k"}, 30s);

  // The uninstaller takes the program and keeps the player's records and game.
  ASSERT_EQ(wine({"wine", caminho_windows(instalado / "desinstalar.exe"), "/S"}, 120s), 0);
  EXPECT_TRUE(ate([&] { return !fs::exists(instalado / "tervalho.exe"); }, 60s));
  EXPECT_TRUE(fs::exists(instalado / "instalados.json"));
  EXPECT_EQ(apoio::ler(mods / "Mesa" / "mesa.package"), "mesa");
}

TEST_F(Windows, CertificadosConferidosPeloPrograma) {
  const std::string exe_construido = variavel("TERVALHO_WIN_EXE");
  if (exe_construido.empty()) GTEST_SKIP() << "TERVALHO_WIN_EXE não foi dado";
  ASSERT_EQ(wine({"wineboot", "--init"}, 300s), 0) << apoio::ler(saida);
  wine({"wineserver", "-w"}, 120s);
  const fs::path u = usuario();
  ASSERT_FALSE(u.empty());
  const fs::path jogo = u / "Documents" / "Electronic Arts" / "The Sims 4";
  fs::create_directories(jogo / "Mods");
  fs::create_directories(jogo / "Tray");
  // A copied folder: the records go beside the program.
  const fs::path programa = prefixo.parent_path() / "Programa Cópia";
  fs::create_directories(programa);
  fs::copy_file(exe_construido, programa / "tervalho.exe");

  // Three HTTPS sites on 127.0.0.1, reached as localhost: one with a
  // certificate from an authority the program is told to trust, one from that
  // authority but for another host name, one signed by itself.
  apoio::Certificados confiavel({"localhost"});
  apoio::Certificados outro_nome({"outro.exemplo"});
  apoio::Certificados proprio({"localhost"});
  const int porta_sites = std::atoi(sites.raiz().substr(sites.raiz().rfind(':') + 1).c_str());
  apoio::FrenteHttps bom{confiavel, porta_sites};
  apoio::FrenteHttps errado{outro_nome, porta_sites};
  apoio::FrenteHttps assinado_por_si{proprio.ca(), proprio.ca_chave(), porta_sites};
  const fs::path autoridades = prefixo.parent_path() / "autoridades.pem";
  apoio::escrever(autoridades, apoio::ler(confiavel.ca()) + apoio::ler(outro_nome.ca()));
  mais_ambiente.push_back("SSL_CERT_FILE=" + caminho_windows(autoridades));
  for (const char* nome : {"Bom", "Errado", "Proprio"}) {
    apoio::PastaTemp t;
    apoio::escrever_zip(t / "z.zip", {{std::string(nome) + ".package", nome}});
    sites.rota(std::string("/hosts/localhost/arquivos/") + nome + ".zip", 200, {},
               apoio::ler(t / "z.zip"));
  }
  auto link = [](const apoio::FrenteHttps& f, const char* nome) {
    return "https://localhost:" + std::to_string(f.porta()) + "/arquivos/" + nome + ".zip";
  };
  // The refused ones first: when the good one is recorded, they are done.
  auto janela =
      iniciar({"wine", caminho_windows(programa / "tervalho.exe"), link(assinado_por_si, "Proprio"),
               link(errado, "Errado"), link(bom, "Bom")});
  ASSERT_TRUE(ate([&] { return registro(programa).contains("Bom"); }, 240s))
      << registro(programa).dump(2) << "\nsaída:\n"
      << apoio::ler(saida);
  const fs::path mods = jogo / "Mods" / "Baixados Automaticamente";
  EXPECT_EQ(apoio::ler(mods / "Bom" / "Bom.package"), "Bom");
  const Json r = registro(programa);
  EXPECT_FALSE(r.contains("Errado")) << r.dump(2);
  EXPECT_FALSE(r.contains("Proprio")) << r.dump(2);
  EXPECT_FALSE(fs::exists(mods / "Errado"));
  EXPECT_FALSE(fs::exists(mods / "Proprio"));
  EXPECT_TRUE(janela->vivo());
}
