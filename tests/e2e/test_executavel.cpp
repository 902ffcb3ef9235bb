// SPDX-License-Identifier: GPL-3.0-or-later
// The built `tervalho` executable, as players run it: a fresh program folder
// with a config.json, links and files on its command line, the fake sites
// under their real host names behind a local proxy (https_proxy) with a test
// certificate authority (SSL_CERT_FILE). The checks read the game folder and
// the two stores.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "lurvana/config/config.h"
#include "lurvana/platform/plataforma.h"
#include "support/apoio.h"
#include "support/processo.h"
#include "support/rede_falsa.h"
#include "support/sites_falsos.h"

extern char** environ;

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;
using Json = lurvana::config::Json;

namespace {

using apoio::Programa;

std::string zip_com(const std::vector<std::pair<std::string, std::string>>& membros) {
  apoio::PastaTemp t;
  apoio::escrever_zip(t / "x.zip", membros);
  return apoio::ler(t / "x.zip");
}

class Executavel : public ::testing::Test {
 protected:
  apoio::PastaTemp raiz;
  fs::path programa = raiz / "Tervalho";
  fs::path jogo = raiz / "Jogo" / "The Sims 4";
  fs::path mods = jogo / "Mods" / "Baixados Automaticamente";
  fs::path saida = raiz / "saida.txt";
  apoio::SitesFalsos sites;
  apoio::Certificados certs{{"www.thesimsresource.com", "drop-api.ea.com", "api.cfwidget.com",
                             "edge.forgecdn.net", "cc.exemplo.com.br"}};
  apoio::FrenteHttps frente{certs, porta_de(sites.raiz())};
  apoio::Proxy proxy{frente.porta()};
  fs::path exe;
  fs::path downloads = raiz / "Downloads";
  fs::path navegador;     // the fake browser, when a test needs one
  bool locale_c = false;  // start the program in the C locale (no UTF-8)
  fs::path casa;          // the home folder, when not the default one
  fs::path envoltorio;    // what starts the program, when not the program itself

  static int porta_de(const std::string& raiz) {
    return std::atoi(raiz.substr(raiz.rfind(':') + 1).c_str());
  }

  void SetUp() override {
    // A program folder of its own: the stores and the downloads go beside the copy.
    fs::create_directories(programa);
    fs::create_directories(jogo);
    exe = programa / "tervalho";
    // TERVALHO_E2E_INSTALADO: a program a package installed, run where it is;
    // its records go to the player's data folder in the test's home.
    // TERVALHO_E2E_PORTATIL: the portable Linux folder, copied whole.
    // TERVALHO_E2E_ENVOLTORIO: a program that starts ours (a sandbox).
    // TERVALHO_EXE_TESTE runs the same checks on another build (an older one,
    // to see a fault these tests catch).
    if (const char* e = std::getenv("TERVALHO_E2E_ENVOLTORIO"); e && *e) envoltorio = e;
    const char* instalado = std::getenv("TERVALHO_E2E_INSTALADO");
    const char* portatil = std::getenv("TERVALHO_E2E_PORTATIL");
    const char* outro = std::getenv("TERVALHO_EXE_TESTE");
    if (instalado && *instalado) {
      exe = instalado;
      programa = raiz / "casa" / ".local" / "share" / "tervalho-e-cc";
      fs::create_directories(programa);
    } else if (portatil && *portatil) {
      fs::copy(portatil, programa, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    } else {
      fs::copy_file(outro && *outro ? outro : TERVALHO_EXE, exe);
      fs::permissions(exe, fs::perms::owner_all);
    }
    fs::create_directories(downloads);
    Json cfg = {{"ts4_dir", jogo.string()}, {"pasta_downloads", downloads.string()}};
    apoio::escrever(programa / "config.json", cfg.dump());
    montar_sites();
  }

  std::vector<std::string> ambiente() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      std::string nome = v.substr(0, v.find('='));
      std::string baixo = lurvana::text::lower_ascii(nome);
      if (baixo == "http_proxy" || baixo == "https_proxy" || baixo == "all_proxy" ||
          baixo == "no_proxy" || nome == "SSL_CERT_FILE" || nome == "SSL_CERT_DIR" ||
          nome == "BROWSER" || nome == "QT_QPA_PLATFORM" || nome == "HOME" || nome == "TMPDIR" ||
          nome == "XDG_DATA_HOME")
        continue;
      if (locale_c && (nome == "LANG" || nome == "LANGUAGE" || nome.rfind("LC_", 0) == 0)) continue;
      env.push_back(v);
    }
    fs::create_directories(casa.empty() ? raiz / "casa" : casa);
    fs::create_directories(raiz / "tmp");
    // The sanitizer build checks for leaks when the program ends by itself.
    bool asan = false;
    for (auto& v : env) {
      if (v.rfind("ASAN_OPTIONS=", 0) == 0) {
        v += ":detect_leaks=1";
        asan = true;
      }
    }
    if (!asan) env.push_back("ASAN_OPTIONS=detect_leaks=1");
    env.push_back("http_proxy=" + proxy.url());
    env.push_back("https_proxy=" + proxy.url());
    env.push_back("SSL_CERT_FILE=" + certs.ca().string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("BROWSER=" + (navegador.empty() ? std::string("/bin/true") : navegador.string()));
    env.push_back("NAVEGADOR_MAPA=" + (raiz / "mapa.txt").string());
    env.push_back("NAVEGADOR_DOWNLOADS=" + downloads.string());
    env.push_back("HOME=" + (casa.empty() ? raiz / "casa" : casa).string());
    if (locale_c) env.push_back("LC_ALL=C");
    env.push_back("TMPDIR=" + (raiz / "tmp").string());
    return env;
  }

  std::unique_ptr<Programa> iniciar(const std::vector<std::string>& args) {
    if (envoltorio.empty()) return std::make_unique<Programa>(exe, args, ambiente(), saida);
    std::vector<std::string> todos{exe.string()};
    todos.insert(todos.end(), args.begin(), args.end());
    return std::make_unique<Programa>(envoltorio, todos, ambiente(), saida);
  }

  Json registro() {
    return lurvana::store::ler_objeto_json(programa / "instalados.json").value_or(Json::object());
  }
  Json manifesto() {
    return lurvana::store::ler_objeto_json(programa / "itens_baixados.json")
        .value_or(Json::object());
  }

  // Waits (up to a generous bound) until the registry holds every name.
  bool ate_registrar(const std::vector<std::string>& nomes, std::chrono::seconds limite = 120s) {
    return apoio::esperar_ate(
        [&] {
          Json reg = registro();
          for (const auto& n : nomes)
            if (!reg.contains(n)) return false;
          return true;
        },
        limite);
  }

  void montar_sites() {
    // TSR: an item with a required item and a link to another site.
    apoio::ItemTsr casa;
    casa.pagina =
        "<html><title>The Sims Resource - Casa da Praia</title><div data-x='{\"id\": 1000001, "
        "\"requiredDownloadIds\": [2000002], \"requiredDownloadExternalLinks\": "
        "[{\"download\": \"https://www.patreon.com/posts/cabelo\", \"title\": \"Cabelo\"}]}'>"
        "</div></html>";
    casa.conteudo = zip_com({{"casa.package", "casa"}, {"casa.trayitem", "tray"}});
    casa.content_disposition = "attachment; filename=\"Casa_da_Praia.zip\"";
    sites.item_tsr("1000001", casa);
    apoio::ItemTsr sofa;
    sofa.pagina = "<title>Sofá</title>";
    sofa.conteudo = zip_com({{"sofa.package", "sofa"}});
    sites.item_tsr("2000002", sofa);
    apoio::ItemTsr vaso;
    vaso.pagina = "<title>Vaso</title>";
    vaso.conteudo = zip_com({{"vaso.package", "vaso"}});
    sites.item_tsr("3000003", vaso);
    // Direct links.
    sites.rota("/hosts/cc.exemplo.com.br/arquivos/Vestido.zip", 200, {},
               zip_com({{"Vestido/vestido.package", "v"}}));
    apoio::PastaTemp t;
    apoio::escrever(t / "sete" / "sofa7.package", "s7");
    lurvana::platform::executar("/usr/bin/7z",
                                {"a", (t / "Sofa.7z").string(), (t / "sete").string() + "/*"}, 60s);
    sites.rota("/hosts/cc.exemplo.com.br/arquivos/Sofa.7z", 200, {}, apoio::ler(t / "Sofa.7z"));
    sites.rota("/hosts/cc.exemplo.com.br/arquivos/mesa.zip", 200, {},
               zip_com({{"mesa.package", "m"}}));
    sites.rota("/hosts/cc.exemplo.com.br/arquivos/Depois.zip", 200, {},
               zip_com({{"depois.package", "d"}}));
    // CurseForge.
    sites.rota(
        "/cfapi/sims4/mods/mod-bom", 200, {},
        R"({"title": "Mod Bom", "download": {"id": 5007, "name": "Mod Bom.zip", "display": "v2"}})");
    sites.rota("/cdn/files/5/7/Mod%20Bom.zip", 200, {}, zip_com({{"bom.ts4script", "b"}}));
    sites.rota("/cdn/files/5/7/Mod Bom.zip", 200, {}, zip_com({{"bom.ts4script", "b"}}));
    sites.rota("/cfapi/sims4/mods/roupa", 200, {},
               R"({"title": "Roupa", "files": [{"id": 1, "name": "r.zip"}]})");
    sites.rota("/cdn/files/0/1/r.zip", 200, {}, zip_com({{"roupa.package", "r"}}));
    // The gallery: a description that mixes every kind of link.
    Json item = {{"data",
                  {{"name", "Casa X"},
                   {"creator", {{"username", "fulana"}}},
                   {"description",
                    "CC: https://www.thesimsresource.com/downloads/details/id/3000003/\n"
                    "https://www.curseforge.com/sims4/mods/roupa\n"
                    "https://cc.exemplo.com.br/arquivos/mesa.zip\n"
                    "https://www.patreon.com/posts/outro"}}}};
    sites.rota("/galeria/ugx/the-sims-4/item/casa-x", 200, {}, item.dump());
  }
};

}  // namespace

TEST_F(Executavel, LinksEArquivosNaLinhaDeComando) {
  apoio::PastaTemp pc;
  apoio::escrever(pc / "Solto.package", "solto");
  apoio::escrever_zip(pc / "Pacote.zip", {{"p.package", "p"}, {"leia.txt", "l"}});
  auto p = iniciar({
      "https://www.thesimsresource.com/downloads/details/id/1000001/",
      "https://cc.exemplo.com.br/arquivos/Vestido.zip",
      "https://cc.exemplo.com.br/arquivos/Sofa.7z",
      "https://www.ea.com/pt-br/games/the-sims/the-sims-4/gallery/item/casa-x",
      "https://www.curseforge.com/sims4/mods/mod-bom",
      (pc / "Solto.package").string(),
      (pc / "Pacote.zip").string(),
  });
  const std::vector<std::string> nomes = {"Casa da Praia",    "Vestido", "Sofa",
                                          "Galeria - Casa X", "Roupa",   "mesa",
                                          "Mod Bom",          "Solto",   "Pacote"};
  bool ok = ate_registrar(nomes);
  ASSERT_TRUE(ok) << "registro: " << registro().dump(2) << "\nsaída:\n" << apoio::ler(saida);
  EXPECT_TRUE(p->vivo());  // the window stays open
  // The game folder.
  for (const auto& f :
       {mods / "Casa da Praia" / "casa.package", mods / "Casa da Praia" / "sofa.package",
        jogo / "Tray" / "casa.trayitem", mods / "Vestido" / "vestido.package",
        mods / "Sofa" / "sofa7.package", mods / "Galeria - Casa X" / "vaso.package",
        mods / "Roupa" / "roupa.package", mods / "mesa" / "mesa.package", mods / "bom.ts4script",
        mods / "Solto" / "Solto.package", mods / "Pacote" / "p.package"}) {
    EXPECT_TRUE(fs::exists(f)) << f;
  }
  // The stores.
  Json reg = registro();
  EXPECT_EQ(reg["Casa da Praia"]["arquivos"].size(), 3u);
  Json man = manifesto();
  for (const char* k : {"1000001", "2000002", "3000003", "cf:5007", "cf:1"})
    EXPECT_TRUE(man.contains(k)) << k << " " << man.dump();
  // Every site was reached through the proxy, under its real name.
  auto hosts = proxy.hosts();
  for (const char* h : {"www.thesimsresource.com", "drop-api.ea.com", "api.cfwidget.com",
                        "edge.forgecdn.net", "cc.exemplo.com.br"})
    EXPECT_NE(std::find(hosts.begin(), hosts.end(), h), hosts.end()) << h;
}

TEST_F(Executavel, SegundaExecucaoEntregaOLinkAPrimeira) {
  auto primeira = iniciar({});
  std::this_thread::sleep_for(300ms);
  auto segunda = iniciar({"https://cc.exemplo.com.br/arquivos/Depois.zip"});
  EXPECT_EQ(segunda->esperar(30s), 0) << apoio::ler(saida);
  ASSERT_TRUE(ate_registrar({"Depois"})) << apoio::ler(saida);
  EXPECT_TRUE(fs::exists(mods / "Depois" / "depois.package"));
  EXPECT_TRUE(primeira->vivo());
}

// The session ends (SIGTERM) while a download runs and the Downloads folder
// is watched: the job stops at its next safe point, nothing half-downloaded is
// installed, and the program ends by itself, cleanly (under the sanitizer
// build, with the leak check on).
TEST_F(Executavel, FechaComDownloadEmAndamento) {
  // About 6 s of download (the fake site sends to the end even after the
  // program went away).
  std::string dados(120000, '\0');
  unsigned x = 12345;
  for (auto& c : dados) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  sites.rota_lenta("/hosts/cc.exemplo.com.br/arquivos/Grande.zip",
                   zip_com({{"grande.package", dados}}), 20000);
  fs::create_directories(raiz / "casa" / "Downloads");  // the watcher has a folder to watch
  auto p = iniciar({"https://cc.exemplo.com.br/arquivos/Grande.zip"});
  ASSERT_TRUE(apoio::esperar_ate(
      [&] {
        for (const auto& r : sites.requisicoes())
          if (r.caminho.find("Grande.zip") != std::string::npos) return true;
        return false;
      },
      60s))
      << apoio::ler(saida);
  std::this_thread::sleep_for(500ms);  // well into the download
  p->sinal(SIGTERM);
  EXPECT_EQ(p->esperar(60s), 0) << apoio::ler(saida);
  const std::string texto = apoio::ler(saida);
  EXPECT_EQ(texto.find("LeakSanitizer"), std::string::npos) << texto;
  EXPECT_EQ(texto.find("não parou a tempo"), std::string::npos) << texto;
  EXPECT_FALSE(registro().contains("Grande"));
  EXPECT_FALSE(fs::exists(mods / "Grande"));
}

// The sites refuse the program; the player's browser fetches each file. The
// fake browser (through the standard BROWSER variable) behaves as Firefox does
// on Linux: no origin recorded, an empty file under the final name at once,
// the data written to "<stem>.<random>.<ext>.part" for about 6 seconds, then
// renamed over it.
class Navegador : public Executavel {
 protected:
  void SetUp() override {
    Executavel::SetUp();
    navegador = raiz / "navegador.py";
    apoio::escrever(navegador, R"(#!/usr/bin/env python3
import os, sys, time
url = sys.argv[-1]
for linha in open(os.environ["NAVEGADOR_MAPA"], encoding="utf-8"):
    pagina, fonte, nome = linha.rstrip("\n").split("\t")
    if pagina != url:
        continue
    dados = open(fonte, "rb").read()
    pasta = os.environ["NAVEGADOR_DOWNLOADS"]
    stem, ext = os.path.splitext(nome)
    final = os.path.join(pasta, nome)
    open(final, "wb").close()
    parte = os.path.join(pasta, stem + ".x7Kp2" + ext + ".part")
    with open(parte, "wb") as f:
        f.write(dados[: len(dados) // 2])
    time.sleep(float(os.environ.get("NAVEGADOR_SEGUNDOS", "6")) / 2)
    with open(parte, "ab") as f:
        f.write(dados[len(dados) // 2 :])
    time.sleep(float(os.environ.get("NAVEGADOR_SEGUNDOS", "6")) / 2)
    os.replace(parte, final)
)");
    fs::permissions(navegador, fs::perms::owner_all);
    apoio::ItemTsr d;
    d.pagina = "x";
    d.desafio = true;
    sites.item_tsr("7000007", d);
    sites.rota("/cfapi/sims4/mods/protegido", 200, {},
               R"({"title": "Mod Protegido", "files": [{"id": 88, "name": "p.zip"}]})");
    sites.rota("/cdn/files/0/88/p.zip", 401, {}, "unauthorized");
    sites.rota("/hosts/cc.exemplo.com.br/loja/pagina", 200, {{"Content-Type", "text/html"}},
               "<html>loja</html>");
    apoio::escrever(raiz / "fontes" / "Jardim_Secreto.zip", zip_com({{"jardim.package", "j"}}));
    apoio::escrever(raiz / "fontes" / "p.zip", zip_com({{"protegido.ts4script", "p"}}));
    apoio::escrever(raiz / "fontes" / "Loja.package", apoio::pacote("loja"));
    // The program opens the item's own page, whatever link was pasted.
    linha("https://www.thesimsresource.com/downloads/details/id/7000007/", "Jardim_Secreto.zip");
    linha("https://www.curseforge.com/sims4/mods/protegido/files/88", "p.zip");
    linha("https://cc.exemplo.com.br/loja/pagina", "Loja.package");
  }
  void linha(const std::string& pagina, const std::string& nome) {
    mapa_ += pagina + "\t" + (raiz / "fontes" / nome).string() + "\t" + nome + "\n";
    apoio::escrever(raiz / "mapa.txt", mapa_);
  }
  Json pendentes() {
    return lurvana::store::ler_objeto_json(programa / "downloads_pendentes.json")
        .value_or(Json::object());
  }
  const std::string tsr_link =
      "https://www.thesimsresource.com/downloads/details/category/sims4-decor/title/"
      "jardim-secreto/id/7000007/";
  std::string mapa_;
};

TEST_F(Navegador, FirefoxSemOrigemCadaArquivoNoSeuItem) {
  auto p = iniciar({tsr_link, "https://www.curseforge.com/sims4/mods/protegido",
                    "https://cc.exemplo.com.br/loja/pagina"});
  // While the browser works, the player downloads something else.
  std::this_thread::sleep_for(2s);
  apoio::escrever(downloads / "Receita_de_Bolo.zip", zip_com({{"bolo.package", "b"}}));
  ASSERT_TRUE(ate_registrar({"Item 7000007", "Mod Protegido", "Loja"}))
      << registro().dump(2) << "\nsaída:\n"
      << apoio::ler(saida);
  EXPECT_TRUE(fs::exists(mods / "Item 7000007" / "jardim.package"));
  EXPECT_TRUE(fs::exists(mods / "protegido.ts4script"));
  EXPECT_TRUE(fs::exists(mods / "Loja" / "Loja.package"));
  Json man = manifesto();
  EXPECT_EQ(man["7000007"], "Jardim_Secreto.zip");
  EXPECT_EQ(man["cf:88"], "p.zip");
  // The other download was taken for none of them, and nothing waits any more.
  std::this_thread::sleep_for(4s);
  EXPECT_FALSE(registro().contains("Receita_de_Bolo"));
  EXPECT_TRUE(pendentes().empty()) << pendentes().dump(2);
  // The player's files stay in Downloads.
  for (const char* n : {"Jardim_Secreto.zip", "p.zip", "Loja.package", "Receita_de_Bolo.zip"})
    EXPECT_TRUE(fs::exists(downloads / n)) << n;
  EXPECT_TRUE(p->vivo());
}

// A hand-off pending when the window closes is completed at the next start.
TEST_F(Navegador, EsperaTerminaDepoisDeReiniciar) {
  auto p = iniciar({tsr_link});
  ASSERT_TRUE(apoio::esperar_ate([&] { return pendentes().contains("1"); }, 60s))
      << apoio::ler(saida);
  p.reset();  // closed before the browser finished
  // The browser finishes: the whole file under its final name, no part left.
  const auto final = downloads / "Jardim_Secreto.zip";
  ASSERT_TRUE(apoio::esperar_ate(
      [&] {
        std::error_code ec;
        if (!fs::exists(final, ec) || fs::file_size(final, ec) == 0) return false;
        for (const auto& e : fs::directory_iterator(downloads, ec))
          if (e.path().extension() == ".part") return false;
        return true;
      },
      30s));
  EXPECT_FALSE(registro().contains("Item 7000007"));
  auto de_novo = iniciar({});
  ASSERT_TRUE(ate_registrar({"Item 7000007"})) << apoio::ler(saida);
  EXPECT_TRUE(fs::exists(mods / "Item 7000007" / "jardim.package"));
  EXPECT_EQ(manifesto()["7000007"], "Jardim_Secreto.zip");
}

// A player's machine as it may be: the C locale (no UTF-8 at all), accents in
// the program folder, the home and the game folder, a file with accents on the
// command line and another one handed over by a second start.
TEST_F(Executavel, LocaleCComAcentosEmTodaParte) {
  if (std::getenv("TERVALHO_E2E_INSTALADO") || std::getenv("TERVALHO_E2E_PORTATIL"))
    GTEST_SKIP() << "copia só o programa para uma pasta com acentos";
  locale_c = true;
  casa = raiz / "joão";
  programa = raiz / "Área de Trabalho" / "Tervalho é";
  jogo = casa / "Documents" / "Electronic Arts" / "The Sims 4";
  mods = jogo / "Mods" / "Baixados Automaticamente";
  fs::create_directories(programa);
  fs::create_directories(jogo / "Tray");
  fs::copy_file(exe, programa / "tervalho");
  exe = programa / "tervalho";
  apoio::escrever(programa / "config.json",
                  Json{{"ts4_dir", jogo.string()}, {"pasta_downloads", downloads.string()}}.dump());
  apoio::PastaTemp pc;
  apoio::escrever(pc / "Colar de Pérolas.package", "colar");
  apoio::escrever_zip(pc / "Brincos Ônix.zip",
                      {{"Ônix/brincos.package", "b"}, {"brincos.trayitem", "t"}});
  auto primeira = iniciar({(pc / "Colar de Pérolas.package").string()});
  ASSERT_TRUE(ate_registrar({"Colar de Pérolas"})) << registro().dump(2) << "\nsaída:\n"
                                                   << apoio::ler(saida);
  auto segunda = iniciar({(pc / "Brincos Ônix.zip").string()});
  EXPECT_EQ(segunda->esperar(30s), 0) << apoio::ler(saida);
  ASSERT_TRUE(ate_registrar({"Colar de Pérolas", "Brincos Ônix"})) << apoio::ler(saida);
  EXPECT_TRUE(primeira->vivo()) << apoio::ler(saida);
  EXPECT_EQ(apoio::ler(mods / "Colar de Pérolas" / "Colar de Pérolas.package"), "colar");
  EXPECT_TRUE(fs::exists(mods / "Brincos Ônix" / "brincos.package"));
  EXPECT_TRUE(fs::exists(jogo / "Tray" / "brincos.trayitem"));
  EXPECT_EQ(registro()["Colar de Pérolas"]["origem"], (pc / "Colar de Pérolas.package").string());
}
