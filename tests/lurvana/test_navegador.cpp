// The browser hand-off: a job meets a refusal, opens the page in the player's
// browser (a fake one here, writing into a temporary Downloads folder) and a
// complete file that lands there installs under the hand-off's name and key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <algorithm>

#include "lurvana/config.h"
#include "lurvana/navegador.h"
#include "lurvana/trabalhos.h"
#include "support/apoio.h"
#include "support/sites_falsos.h"

using namespace lurvana;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;
using navegador::Relogio;

namespace {

std::string zip_com(const std::vector<std::pair<std::string, std::string>>& membros) {
  apoio::PastaTemp t;
  apoio::escrever_zip(t / "x.zip", membros);
  return apoio::ler(t / "x.zip");
}

class Entrega : public ::testing::Test {
 protected:
  apoio::Ambiente amb;
  apoio::SitesFalsos sites;
  apoio::EnderecosFalsos enderecos{sites};
  apoio::UiGravador ui;
  fs::path dl = amb.raiz.path() / "Downloads";
  Relogio::time_point t0 = Relogio::now();
  std::unique_ptr<Trabalhos> t;
  fs::path mods = amb.jogo / "Mods" / "Baixados Automaticamente";

  void SetUp() override {
    fs::create_directories(dl);
    t = std::make_unique<Trabalhos>(ui);
    t->vigiar_downloads(dl, t0);
  }
  // The fake browser: a partial file first; the download finishes later.
  void navegador_baixa(const std::string& final, const std::string& dados) {
    ui.navegador = [this, final, dados](const std::string&) {
      apoio::escrever(dl / (final + ".crdownload"), dados.substr(0, dados.size() / 2));
    };
  }
  void termina_download(const std::string& final, const std::string& dados) {
    apoio::escrever(dl / (final + ".crdownload"), dados);
    fs::rename(dl / (final + ".crdownload"), dl / final);
  }
  // Checks as the window does once a second, from `desde`, for `segundos`.
  void verificar(Relogio::time_point desde, int segundos, bool tudo = false) {
    for (int s = 0; s <= segundos; ++s)
      t->verificar_downloads(desde + std::chrono::seconds(s), tudo);
    t->esperar_ocioso();
  }
};

}  // namespace

// A TSR item behind a challenge ends installed and recorded.
TEST_F(Entrega, DesafioDoTsrTerminaInstalado) {
  apoio::ItemTsr d;
  d.pagina = "x";
  d.desafio = true;
  sites.item_tsr("5000005", d);
  const std::string zip = zip_com({{"casa.package", "casa"}, {"casa.trayitem", "tray"}});
  navegador_baixa("Casa_Linda.zip", zip);
  t->_enfileirar(Job{"tsr", std::string("5000005")}, "tsr");
  t->esperar_ocioso();
  EXPECT_THAT(ui.paginas(), ElementsAre(sites.tsr_base() + "/downloads/details/id/5000005/"));
  EXPECT_THAT(ui.texto(), HasSubstr("Abri a página no seu navegador. Clique em Download lá; quando "
                                    "o arquivo terminar de baixar, eu instalo sozinho."));
  EXPECT_EQ(t->entregas().quantas(), 1u);
  EXPECT_EQ(ui.status().back().texto, "Aguardando o download no navegador… (1 pendente)");
  // Still being written: nothing happens.
  verificar(t0, 5);
  EXPECT_FALSE(fs::exists(mods / "Item 5000005"));
  termina_download("Casa_Linda.zip", zip);
  // Seen, but not yet 2 seconds unchanged.
  t->verificar_downloads(t0 + 10s, false);
  t->verificar_downloads(t0 + 11s, false);
  t->esperar_ocioso();
  EXPECT_FALSE(fs::exists(mods / "Item 5000005"));
  t->verificar_downloads(t0 + 12s, false);
  t->esperar_ocioso();
  EXPECT_TRUE(fs::exists(mods / "Item 5000005" / "casa.package"));
  EXPECT_TRUE(fs::exists(amb.jogo / "Tray" / "casa.trayitem"));
  EXPECT_EQ(config::load_registry()["Item 5000005"]["arquivos"].size(), 2u);
  EXPECT_EQ(config::load_manifest()["5000005"], "Casa_Linda.zip");  // not fetched again
  EXPECT_EQ(t->entregas().quantas(), 0u);
  EXPECT_TRUE(fs::exists(dl / "Casa_Linda.zip"));  // the player's file stays
  EXPECT_THAT(ui.texto(), HasSubstr("\n=== Baixado pelo navegador: Casa_Linda.zip ===\n"));
  EXPECT_EQ(ui.status().back().texto, "Pronto. Instalação concluída!");
  // Each version of a file once.
  verificar(t0 + 20s, 5);
  EXPECT_EQ(config::load_registry().size(), 1u);
}

// A CurseForge file the file host refuses (401) ends the same way.
TEST_F(Entrega, RecusaDoCurseForgeTerminaInstalada) {
  sites.rota("/cfapi/sims4/mods/mod-x", 200, {},
             R"({"title": "Mod X", "files": [{"id": 77, "name": "x.zip"}]})");
  sites.rota("/cdn/files/0/77/x.zip", 401, {}, "unauthorized");
  const std::string zip = zip_com({{"x.ts4script", "x"}});
  navegador_baixa("ModX_v1.zip", zip);
  t->_enfileirar(Job{"curseforge", CurseForgeRef{"sims4/mods/mod-x", std::nullopt}}, "cf");
  t->esperar_ocioso();
  EXPECT_THAT(ui.paginas(), ElementsAre("https://www.curseforge.com/sims4/mods/mod-x/files/77"));
  termina_download("ModX_v1.zip", zip);
  verificar(t0 + 1s, 3);
  EXPECT_TRUE(fs::exists(mods / "x.ts4script"));
  EXPECT_TRUE(config::load_registry().contains("Mod X"));
  EXPECT_EQ(config::load_manifest()["cf:77"], "ModX_v1.zip");
}

// A download that never completes is never installed; other files are left
// alone, logged once.
TEST_F(Entrega, ParcialNuncaInstalaENaoJogoFica) {
  t->entregas().adicionar({0, "direto", "", "Loja", "https://loja.com/item", {}});
  apoio::escrever(dl / "casa.zip.part", "metade");
  apoio::escrever(dl / "Unconfirmed 123.crdownload", "metade");
  apoio::escrever(dl / "foto.jpg", "jpg");
  verificar(t0, 10);
  EXPECT_EQ(t->entregas().quantas(), 1u);
  EXPECT_FALSE(config::load_registry().contains("casa"));
  EXPECT_EQ(ui.texto().find("Deixei foto.jpg na pasta de downloads: não é arquivo do jogo."),
            ui.texto().rfind("Deixei foto.jpg"));
  EXPECT_THAT(ui.texto(), HasSubstr("Deixei foto.jpg na pasta de downloads"));
  // A file that keeps growing is not touched.
  for (int s = 0; s < 6; ++s) {
    apoio::escrever(dl / "crescendo.zip", std::string(100 + s, 'x'));
    t->verificar_downloads(t0 + 20s + std::chrono::seconds(s), false);
  }
  t->esperar_ocioso();
  EXPECT_EQ(t->entregas().quantas(), 1u);
  // Files already there when the watch began are not ours.
  apoio::PastaTemp outra;
  apoio::escrever(outra / "velho.package", "v");
  t->vigiar_downloads(outra.path(), t0);
  t->verificar_downloads(t0 + 40s, true);
  t->verificar_downloads(t0 + 45s, true);
  t->esperar_ocioso();
  EXPECT_FALSE(config::load_registry().contains("velho"));
}

// Two pending hand-offs told apart by where the browser says the file came from.
TEST_F(Entrega, OrigemDizDeQuemEOArquivo) {
  t->entregas().adicionar({0,
                           "tsr",
                           "1111111",
                           "Sofá",
                           "https://www.thesimsresource.com/downloads/details/id/1111111/",
                           {}});
  t->entregas().adicionar({0,
                           "curseforge",
                           "cf:9",
                           "Mod Nove",
                           "https://www.curseforge.com/sims4/mods/nove/files/9",
                           {}});
  apoio::escrever(dl / "nove.zip", zip_com({{"nove.ts4script", "9"}}));
  const std::string origem = "https://mediafilez.forgecdn.net/files/0/9/nove.zip";
  const std::string ref = "https://www.curseforge.com/sims4/mods/nove/files/9";
  if (!apoio::marcar_origem(dl / "nove.zip", origem, ref))
    GTEST_SKIP() << "este sistema de arquivos não guarda de onde um arquivo veio "
                    "(atributos user.* ou o fluxo Zone.Identifier)";
  verificar(t0 + 1s, 3);
  EXPECT_TRUE(config::load_registry().contains("Mod Nove"));
  EXPECT_EQ(config::load_manifest()["cf:9"], "nove.zip");
  auto resto = t->entregas().pendentes();
  ASSERT_EQ(resto.size(), 1u);
  EXPECT_EQ(resto[0].nome, "Sofá");
}

// Without an origin and with two pending hand-offs, a file installs under its own name.
TEST_F(Entrega, SemOrigemEDuasEsperasUsaONomeDoArquivo) {
  t->entregas().adicionar({0, "tsr", "1", "Um", "https://www.thesimsresource.com/a", {}});
  t->entregas().adicionar({0, "direto", "", "Dois", "https://loja.com/b", {}});
  apoio::escrever(dl / "Vestido.package", "v");
  verificar(t0 + 1s, 3);
  EXPECT_TRUE(fs::exists(mods / "Vestido" / "Vestido.package"));
  EXPECT_TRUE(config::load_registry().contains("Vestido"));
  EXPECT_EQ(t->entregas().quantas(), 2u);
  EXPECT_TRUE(config::load_manifest().empty());
}

// A hand-off left untouched ends after 30 minutes; one can be cancelled.
TEST_F(Entrega, ExpiraECancela) {
  t->entregas().adicionar({0, "tsr", "1", "Casa", "https://x/1", t0});
  t->entregas().adicionar({0, "tsr", "2", "Sofá", "https://x/2", t0 + 20min});
  t->expirar_entregas(t0 + 29min);
  EXPECT_EQ(t->entregas().quantas(), 2u);
  t->expirar_entregas(t0 + 31min);
  EXPECT_EQ(t->entregas().quantas(), 1u);
  EXPECT_THAT(ui.texto(), HasSubstr("Desisti de esperar o download de Casa (30 minutos sem o "
                                    "arquivo)."));
  EXPECT_EQ(ui.status().back().texto, "Aguardando o download no navegador… (1 pendente)");
  t->cancelar_entregas();
  EXPECT_EQ(t->entregas().quantas(), 0u);
  EXPECT_THAT(ui.linhas().back(), "Parei de esperar o download de Sofá.");
  EXPECT_EQ(ui.status().back().texto, "Pronto.");
}

// "Instalar o que eu baixar no navegador": off, files nobody waits for stay;
// on, every game file that lands installs.
TEST_F(Entrega, CaixaLigadaEDesligada) {
  apoio::escrever(dl / "Cabelo.package", "c");
  verificar(t0 + 1s, 3, /*tudo=*/false);
  EXPECT_TRUE(config::load_registry().empty());
  apoio::escrever(dl / "Sapato.package", "s");
  verificar(t0 + 10s, 3, /*tudo=*/true);
  EXPECT_TRUE(config::load_registry().contains("Sapato"));
  EXPECT_FALSE(config::load_registry().contains("Cabelo"));  // seen before, once
  // The choice is remembered between runs.
  EXPECT_FALSE(config::preferencia("instalar_downloads", false));
  config::definir_preferencia("instalar_downloads", true);
  EXPECT_TRUE(config::preferencia("instalar_downloads", false));
}

// The player's key goes to CurseForge's file host and never to another host
// a redirect points at; it is never logged.
TEST_F(Entrega, ChaveSoParaOCurseForge) {
  apoio::escrever(
      amb.app_dir / "config.json",
      config::Json{{"ts4_dir", text::path_to_utf8(amb.jogo)}, {"curseforge_api_key", "segredo"}}
          .dump());
  config::ambiente().cf_hosts_chave = {"127.0.0.1"};
  config::ambiente().cf_chave_em_http = true;  // the fake sites speak plain HTTP
  const std::string porta = sites.raiz().substr(sites.raiz().rfind(':') + 1);
  sites.rota("/cfapi/sims4/mods/k", 200, {},
             R"({"title": "K", "files": [{"id": 77, "name": "k.zip"}]})");
  // A host of CurseForge's written as user information: libcurl connects to
  // localhost, which must not get the key.
  sites.rota("/cdn/files/0/77/k.zip", 302,
             {{"Location", "http://127.0.0.1:x@localhost:" + porta + "/fora/k.zip"}}, "");
  sites.rota("/fora/k.zip", 200, {}, zip_com({{"k.package", "k"}}));
  t->_enfileirar(Job{"curseforge", CurseForgeRef{"sims4/mods/k", std::nullopt}}, "cf");
  t->esperar_ocioso();
  EXPECT_TRUE(fs::exists(mods / "K" / "k.package")) << ui.texto();
  std::string cdn, fora, api;
  for (const auto& r : sites.requisicoes()) {
    if (r.caminho == "/cdn/files/0/77/k.zip") cdn = r.header("x-api-key");
    if (r.caminho == "/fora/k.zip") fora = r.header("x-api-key") + "|" + r.header("host");
    if (r.caminho == "/cfapi/sims4/mods/k") api = r.header("x-api-key");
  }
  EXPECT_EQ(cdn, "segredo");
  EXPECT_EQ(fora, "|localhost:" + porta);
  EXPECT_EQ(api, "");  // the metadata service never gets it
  EXPECT_THAT(ui.texto(), ::testing::Not(HasSubstr("segredo")));
}

// With a key, a challenged metadata service gives way to the official API.
TEST_F(Entrega, ApiOficialComAChave) {
  apoio::escrever(
      amb.app_dir / "config.json",
      config::Json{{"ts4_dir", text::path_to_utf8(amb.jogo)}, {"curseforge_api_key", "segredo"}}
          .dump());
  config::ambiente().cf_api_oficial = sites.raiz() + "/oficial";
  config::ambiente().cf_hosts_chave = {"127.0.0.1"};
  config::ambiente().cf_chave_em_http = true;
  sites.rota("/cfapi/sims4/mods/oficial", 403,
             {{"cf-mitigated", "challenge"}, {"Content-Type", "text/html"}},
             "<html>desafio</html>");
  sites.rota(
      "/oficial/v1/mods/search", 200, {},
      R"({"data": [{"id": 5, "name": "Outro", "links": {"websiteUrl": "https://www.curseforge.com/sims4/create-a-sim/oficial"}, "mainFileId": 1},
                           {"id": 6, "name": "Mod Oficial", "links": {"websiteUrl": "https://www.curseforge.com/sims4/mods/oficial"}, "mainFileId": 600}]})");
  sites.rota("/oficial/v1/mods/6/files/600", 200, {},
             R"({"data": {"id": 600, "fileName": "oficial.zip", "downloadUrl": ")" + sites.raiz() +
                 R"(/arquivos/oficial.zip"}})");
  sites.rota("/arquivos/oficial.zip", 200, {}, zip_com({{"oficial.package", "o"}}));
  t->_enfileirar(Job{"curseforge", CurseForgeRef{"sims4/mods/oficial", std::nullopt}}, "cf");
  t->esperar_ocioso();
  EXPECT_TRUE(fs::exists(mods / "Mod Oficial" / "oficial.package")) << ui.texto();
  EXPECT_EQ(config::load_manifest()["cf:600"], "oficial.zip");
  EXPECT_TRUE(ui.paginas().empty());
  bool busca = false;
  for (const auto& r : sites.requisicoes()) {
    if (r.caminho == "/oficial/v1/mods/search") {
      busca = true;
      EXPECT_EQ(r.header("x-api-key"), "segredo");
      EXPECT_THAT(r.target, HasSubstr("gameId=78062"));
      EXPECT_THAT(r.target, HasSubstr("slug=oficial"));
    }
  }
  EXPECT_TRUE(busca);
}

#ifndef _WIN32
// Browsers write regular files only: a link (never followed), a FIFO or a
// folder that appears in Downloads is left alone with one line each.
TEST_F(Entrega, AtalhosFifosEPastasFicam) {
  apoio::PastaTemp fora;
  apoio::escrever(fora / "segredo.zip", zip_com({{"segredo.package", "s"}}));
  fs::create_symlink(fora / "segredo.zip", dl / "atalho.zip");
  ASSERT_EQ(::mkfifo((dl / "fila.zip").c_str(), 0600), 0);
  fs::create_directories(dl / "pasta.zip");
  verificar(t0, 6, true);
  verificar(t0 + 10s, 3, true);
  EXPECT_FALSE(fs::exists(mods)) << ui.texto();
  EXPECT_TRUE(config::load_registry().empty());
  const std::string log = ui.texto();
  const auto linhas = ui.linhas();
  for (const char* n : {"atalho.zip", "fila.zip", "pasta.zip"}) {
    const std::string linha = std::string("Deixei ") + n +
                              " na pasta de downloads: não é um arquivo comum (é um atalho, uma "
                              "pasta ou um dispositivo).";
    EXPECT_EQ(std::count(linhas.begin(), linhas.end(), linha), 1) << log;
  }
}
#endif

TEST(Atribuicao, SitesEParciais) {
  struct Caso {
    const char* url;
    const char* site;
  } casos[] = {
      {"https://www.thesimsresource.com/downloads/1", "thesimsresource.com"},
      {"https://mediafilez.forgecdn.net/files/1/2/x.zip", "curseforge.com"},
      {"https://cc.exemplo.com.br/a", "exemplo.com.br"},
      {"http://user@Host.Example.org:8080/x", "example.org"},
  };
  for (const auto& c : casos) EXPECT_EQ(navegador::site_de(c.url), c.site) << c.url;
  for (const char* n : {"a.zip.crdownload", "a.part", "a.partial", "a.download", "x.tmp",
                        "Unconfirmed 42.crdownload"})
    EXPECT_TRUE(navegador::nome_parcial(n)) << n;
  for (const char* n : {"a.zip", "b.package", "particula.package"})
    EXPECT_FALSE(navegador::nome_parcial(n)) << n;
}
