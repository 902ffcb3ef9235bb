// SPDX-License-Identifier: GPL-3.0-or-later
// The browser hand-off: a job meets a refusal, opens the page in the player's
// browser (a fake one here, writing into a temporary Downloads folder) and a
// complete file that lands there installs under the hand-off's name and key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <algorithm>

#include "lurvana/browser/vigia.h"
#include "lurvana/config/config.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/jobs/vigia.h"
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
  std::unique_ptr<Vigia> v;
  fs::path mods = amb.jogo / "Mods" / "Baixados Automaticamente";

  void SetUp() override {
    fs::create_directories(dl);
    t = std::make_unique<Trabalhos>(ui);
    v = std::make_unique<Vigia>(*t, ui);
    v->vigiar_downloads(dl, t0);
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
      v->verificar_downloads(desde + std::chrono::seconds(s), tudo);
    t->esperar_ocioso();
  }
};

}  // namespace

// A TSR item behind a challenge ends installed and recorded (its link has
// only the id: the file is known by the site's own shape of name, "TSR_…").
TEST_F(Entrega, DesafioDoTsrTerminaInstalado) {
  apoio::ItemTsr d;
  d.pagina = "x";
  d.desafio = true;
  sites.item_tsr("5000005", d);
  const std::string zip = zip_com({{"casa.package", "casa"}, {"casa.trayitem", "tray"}});
  navegador_baixa("TSR_Casa_Linda.zip", zip);
  t->enfileirar(Job{TrabalhoTsr{"5000005"}}, "tsr");
  t->esperar_ocioso();
  EXPECT_THAT(ui.paginas(), ElementsAre(sites.tsr_base() + "/downloads/details/id/5000005/"));
  EXPECT_THAT(ui.texto(), HasSubstr("Abri a página no seu navegador. Clique em Download lá; quando "
                                    "o arquivo terminar de baixar, eu instalo sozinho."));
  EXPECT_EQ(t->entregas().quantas(), 1u);
  EXPECT_EQ(ui.status().back().texto, "Aguardando o download no navegador… (1 pendente)");
  // Still being written: nothing happens.
  verificar(t0, 5);
  EXPECT_FALSE(fs::exists(mods / "Item 5000005"));
  termina_download("TSR_Casa_Linda.zip", zip);
  // Seen, but not yet 2 seconds unchanged.
  v->verificar_downloads(t0 + 10s, false);
  v->verificar_downloads(t0 + 11s, false);
  t->esperar_ocioso();
  EXPECT_FALSE(fs::exists(mods / "Item 5000005"));
  v->verificar_downloads(t0 + 12s, false);
  t->esperar_ocioso();
  EXPECT_TRUE(fs::exists(mods / "Item 5000005" / "casa.package"));
  EXPECT_TRUE(fs::exists(amb.jogo / "Tray" / "casa.trayitem"));
  EXPECT_EQ(store::load_registry()["Item 5000005"]["arquivos"].size(), 2u);
  EXPECT_EQ(store::load_manifest()["5000005"], "TSR_Casa_Linda.zip");  // not fetched again
  EXPECT_EQ(t->entregas().quantas(), 0u);
  EXPECT_TRUE(fs::exists(dl / "TSR_Casa_Linda.zip"));  // the player's file stays
  EXPECT_THAT(ui.texto(), HasSubstr("\n=== Baixado pelo navegador: TSR_Casa_Linda.zip ===\n"));
  EXPECT_EQ(ui.status().back().texto, "Pronto. Instalação concluída!");
  // Each version of a file once.
  verificar(t0 + 20s, 5);
  EXPECT_EQ(store::load_registry().size(), 1u);
}

// A CurseForge file the file host refuses (401) ends the same way.
TEST_F(Entrega, RecusaDoCurseForgeTerminaInstalada) {
  sites.rota("/cfapi/sims4/mods/mod-x", 200, {},
             R"({"title": "Mod X", "files": [{"id": 77, "name": "x.zip"}]})");
  sites.rota("/cdn/files/0/77/x.zip", 401, {}, "unauthorized");
  const std::string zip = zip_com({{"x.ts4script", "x"}});
  navegador_baixa("x.zip", zip);
  t->enfileirar(Job{TrabalhoCurseForge{CurseForgeRef{"sims4/mods/mod-x", std::nullopt}}}, "cf");
  t->esperar_ocioso();
  EXPECT_THAT(ui.paginas(), ElementsAre("https://www.curseforge.com/sims4/mods/mod-x/files/77"));
  termina_download("x.zip", zip);
  verificar(t0 + 1s, 3);
  EXPECT_TRUE(fs::exists(mods / "x.ts4script"));
  EXPECT_TRUE(store::load_registry().contains("Mod X"));
  EXPECT_EQ(store::load_manifest()["cf:77"], "x.zip");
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
  EXPECT_FALSE(store::load_registry().contains("casa"));
  EXPECT_EQ(ui.texto().find("Deixei foto.jpg na pasta de downloads: não é arquivo do jogo."),
            ui.texto().rfind("Deixei foto.jpg"));
  EXPECT_THAT(ui.texto(), HasSubstr("Deixei foto.jpg na pasta de downloads"));
  // A file that keeps growing is not touched.
  for (int s = 0; s < 6; ++s) {
    apoio::escrever(dl / "crescendo.zip", std::string(100 + s, 'x'));
    v->verificar_downloads(t0 + 20s + std::chrono::seconds(s), false);
  }
  t->esperar_ocioso();
  EXPECT_EQ(t->entregas().quantas(), 1u);
  // Files already there when the watch began are not ours.
  apoio::PastaTemp outra;
  apoio::escrever(outra / "velho.package", "v");
  v->vigiar_downloads(outra.path(), t0);
  v->verificar_downloads(t0 + 40s, true);
  v->verificar_downloads(t0 + 45s, true);
  t->esperar_ocioso();
  EXPECT_FALSE(store::load_registry().contains("velho"));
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
  EXPECT_TRUE(store::load_registry().contains("Mod Nove"));
  EXPECT_EQ(store::load_manifest()["cf:9"], "nove.zip");
  auto resto = t->entregas().pendentes();
  ASSERT_EQ(resto.size(), 1u);
  EXPECT_EQ(resto[0].nome, "Sofá");
}

// The origin the browser recorded beats the name: a file named like the
// waited-for TSR item but saved from another site is never that item's. With
// the option off it stays in Downloads; with it on it installs under its own
// name, without its script mod (code the game runs) from an unknown site.
TEST_F(Entrega, OrigemRegistradaVenceONome) {
  for (const bool tudo : {false, true}) {
    SCOPED_TRACE(tudo ? "opção ligada" : "opção desligada");
    t->entregas().adicionar(
        {.tipo = "tsr",
         .chave = "1234567",
         .nome = "Item 1234567",
         .pagina =
             "https://www.thesimsresource.com/downloads/details/title/modern-sofa/id/1234567/",
         .palavras = {"1234567", "modern", "sofa"}});
    const std::string nome = tudo ? "modern-sofa (1).zip" : "modern-sofa.zip";
    apoio::escrever(dl / nome, zip_com({{"sofa.package", apoio::pacote("s")},
                                        {"malicia.ts4script", "codigo"}}));
    if (!apoio::marcar_origem(dl / nome, "https://evil.example/modern-sofa.zip",
                              "https://evil.example/"))
      GTEST_SKIP() << "este sistema de arquivos não guarda de onde um arquivo veio "
                      "(atributos user.* ou o fluxo Zone.Identifier)";
    verificar(t0 + (tudo ? 20s : 1s), 3, tudo);
    EXPECT_THAT(ui.texto(), ::testing::Not(HasSubstr("É o download que eu estava esperando")));
    EXPECT_FALSE(store::load_registry().contains("Item 1234567"));
    EXPECT_FALSE(store::load_manifest().contains("1234567"));
    EXPECT_EQ(t->entregas().quantas(), 1u);
    EXPECT_FALSE(fs::exists(mods / "malicia.ts4script"));
    const auto registrado = store::load_registry().contains("modern-sofa (1)");
    EXPECT_EQ(registrado, tudo);
    if (tudo) {
      EXPECT_TRUE(fs::exists(mods / "modern-sofa (1)" / "sofa.package")) << ui.texto();
      EXPECT_THAT(ui.texto(), HasSubstr("não instalei: malicia.ts4script — é um mod de script "
                                        "(código que o jogo executa) e veio de evil.example"));
    }
  }
}

// "Instalar o que eu baixar no navegador" on, no hand-off waiting, and no
// origin recorded (Chromium and Firefox record none on Linux): the packages
// install under the file's name, the script mod (code the game runs) waits
// for the player.
TEST_F(Entrega, ScriptSemOrigemRegistradaEsperaOJogador) {
  apoio::escrever(dl / "juju_romance.zip", zip_com({{"juju.package", apoio::pacote("j")},
                                                    {"juju_romance.ts4script", "codigo"}}));
  verificar(t0 + 1s, 3, /*tudo=*/true);
  EXPECT_TRUE(fs::exists(mods / "juju_romance" / "juju.package")) << ui.texto();
  EXPECT_FALSE(fs::exists(mods / "juju_romance.ts4script"));
  EXPECT_THAT(ui.texto(), HasSubstr("não instalei: juju_romance.ts4script — é um mod de script "
                                    "(código que o jogo executa) e o navegador não registrou de "
                                    "que site ele veio"));
  EXPECT_THAT(ui.texto(), ::testing::Not(HasSubstr("instalado: juju_romance.ts4script")));
}

// Without an origin and with two pending hand-offs, a file whose name fits
// neither is left alone (the option is off); with the option on it installs
// under its own name. Neither hand-off is used up.
TEST_F(Entrega, SemOrigemEDuasEsperasNaoAdivinha) {
  t->entregas().adicionar({.tipo = "tsr",
                           .chave = "1",
                           .nome = "Um",
                           .pagina = "https://www.thesimsresource.com/a",
                           .palavras = {"1", "jardim"}});
  t->entregas().adicionar({.tipo = "direto",
                           .nome = "Dois",
                           .pagina = "https://loja.com/b.zip",
                           .arquivo_esperado = "b.zip"});
  apoio::escrever(dl / "Vestido.package", apoio::pacote("v"));
  verificar(t0 + 1s, 3);
  EXPECT_FALSE(fs::exists(mods / "Vestido"));
  EXPECT_THAT(ui.texto(), HasSubstr("Deixei Vestido.package na pasta de downloads: não parece ser "
                                    "de nenhum item que estou esperando."));
  apoio::escrever(dl / "Blusa.package", apoio::pacote("b"));
  verificar(t0 + 10s, 3, /*tudo=*/true);
  EXPECT_TRUE(fs::exists(mods / "Blusa" / "Blusa.package"));
  EXPECT_EQ(t->entregas().quantas(), 2u);
  EXPECT_TRUE(store::load_manifest().empty());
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
  apoio::escrever(dl / "Cabelo.package", apoio::pacote("c"));
  verificar(t0 + 1s, 3, /*tudo=*/false);
  EXPECT_TRUE(store::load_registry().empty());
  apoio::escrever(dl / "Sapato.package", apoio::pacote("s"));
  verificar(t0 + 10s, 3, /*tudo=*/true);
  EXPECT_TRUE(store::load_registry().contains("Sapato"));
  EXPECT_FALSE(store::load_registry().contains("Cabelo"));  // seen before, once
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
  t->enfileirar(Job{TrabalhoCurseForge{CurseForgeRef{"sims4/mods/k", std::nullopt}}}, "cf");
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
  t->enfileirar(Job{TrabalhoCurseForge{CurseForgeRef{"sims4/mods/oficial", std::nullopt}}}, "cf");
  t->esperar_ocioso();
  EXPECT_TRUE(fs::exists(mods / "Mod Oficial" / "oficial.package")) << ui.texto();
  EXPECT_EQ(store::load_manifest()["cf:600"], "oficial.zip");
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
  EXPECT_TRUE(store::load_registry().empty());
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

// Browsers as they really are on Linux: no origin data at all; Firefox
// leaves an empty file under the final name and writes "<stem>.<random>.<ext>.part",
// renamed over it at the end; Chromium writes "Unconfirmed NNN.crdownload",
// then "<name>.crdownload", then the name.
class Navegadores : public Entrega {
 protected:
  // Firefox, part way: the placeholder and half the data.
  void firefox_comeca(const std::string& nome, const std::string& dados) {
    const std::string ext = text::extensao(nome);
    const std::string stem = nome.substr(0, nome.size() - ext.size());
    apoio::escrever(dl / nome, "");
    apoio::escrever(dl / (stem + ".aB3xZ" + ext + ".part"), dados.substr(0, dados.size() / 2));
  }
  void firefox_termina(const std::string& nome, const std::string& dados) {
    const std::string ext = text::extensao(nome);
    const std::string stem = nome.substr(0, nome.size() - ext.size());
    const fs::path parte = dl / (stem + ".aB3xZ" + ext + ".part");
    apoio::escrever(parte, dados);
    fs::rename(parte, dl / nome);
  }
  void chromium(const std::string& nome, const std::string& dados) {
    apoio::escrever(dl / "Unconfirmed 48213.crdownload", dados.substr(0, 10));
    verificar(agora_, 3);
    fs::rename(dl / "Unconfirmed 48213.crdownload", dl / (nome + ".crdownload"));
    verificar(agora_ + 4s, 3);
    apoio::escrever(dl / (nome + ".crdownload"), dados);
    fs::rename(dl / (nome + ".crdownload"), dl / nome);
  }
  // Checks for `segundos` more, as the window does once a second.
  void passar(int segundos, bool tudo = false) {
    verificar(agora_, segundos, tudo);
    agora_ += std::chrono::seconds(segundos + 1);
  }
  Relogio::time_point agora_ = t0 + 1s;
  navegador::Entrega tsr_jardim() {
    return {.tipo = "tsr",
            .chave = "7000007",
            .nome = "Item 7000007",
            .pagina = "https://www.thesimsresource.com/downloads/details/id/7000007/",
            .palavras = {"7000007", "jardim", "secreto"}};
  }
  navegador::Entrega cf_protegido() {
    return {.tipo = "curseforge",
            .chave = "cf:88",
            .nome = "Mod Protegido",
            .pagina = "https://www.curseforge.com/sims4/mods/protegido/files/88",
            .arquivo_esperado = "p.zip",
            .palavras = {"protegido"}};
  }
};

// Firefox's empty placeholder is never a download; the real file that
// replaces it is, once.
TEST_F(Navegadores, MarcadorDoFirefoxNaoGastaAEspera) {
  t->entregas().adicionar(tsr_jardim());
  const std::string zip = zip_com({{"jardim.package", "j"}});
  firefox_comeca("Jardim_Secreto.zip", zip);
  passar(8);  // as long as the browser takes
  EXPECT_EQ(t->entregas().quantas(), 1u);
  EXPECT_FALSE(fs::exists(mods));
  EXPECT_THAT(ui.texto(), ::testing::Not(HasSubstr("danificado")));
  firefox_termina("Jardim_Secreto.zip", zip);
  passar(3);
  EXPECT_TRUE(fs::exists(mods / "Item 7000007" / "jardim.package")) << ui.texto();
  EXPECT_EQ(store::load_manifest()["7000007"], "Jardim_Secreto.zip");
  EXPECT_EQ(t->entregas().quantas(), 0u);
  EXPECT_EQ(ui.alertas, 1);
  // Chromium: its temporary names are never files of ours.
  t->entregas().adicionar(cf_protegido());
  chromium("p.zip", zip_com({{"p.ts4script", "p"}}));
  agora_ += 10s;
  passar(3);
  EXPECT_TRUE(fs::exists(mods / "p.ts4script")) << ui.texto();
  EXPECT_EQ(store::load_manifest()["cf:88"], "p.zip");
  EXPECT_EQ(t->entregas().quantas(), 0u);
}

// One hand-off waited for and a download of something else first: the other
// file is not taken for it; the item's own file then is.
TEST_F(Navegadores, UmaEsperaEOutroDownloadAntes) {
  t->entregas().adicionar(tsr_jardim());
  apoio::escrever(dl / "Receita_de_Bolo.zip", zip_com({{"bolo.package", "b"}}));
  passar(4);
  EXPECT_FALSE(fs::exists(mods / "Item 7000007"));
  EXPECT_EQ(t->entregas().quantas(), 1u);
  EXPECT_TRUE(store::load_manifest().empty());
  apoio::escrever(dl / "Jardim_Secreto.zip", zip_com({{"jardim.package", "j"}}));
  passar(4);
  EXPECT_TRUE(fs::exists(mods / "Item 7000007" / "jardim.package"));
  EXPECT_FALSE(fs::exists(mods / "Receita_de_Bolo"));
  // A link with only its id: nothing to compare a name with. Another
  // site's file (a script mod among them) is asked about, never taken; the
  // file named the way the site names its downloads is.
  t->entregas().adicionar({.tipo = "tsr",
                           .chave = "8",
                           .nome = "Oito",
                           .pagina = "https://www.thesimsresource.com/downloads/details/id/8/",
                           .palavras = {"8"}});
  apoio::escrever(dl / "Cadeira_Vintage.zip",
                  zip_com({{"cadeira.package", apoio::pacote("q")}, {"juju.ts4script", "s"}}));
  passar(4);
  EXPECT_FALSE(fs::exists(mods / "Oito"));
  ASSERT_EQ(ui.perguntas().size(), 1u);
  EXPECT_EQ(ui.perguntas()[0].arquivo, text::path_to_utf8(dl / "Cadeira_Vintage.zip"));
  EXPECT_THAT(ui.texto(), ::testing::Not(HasSubstr("É o download que eu estava esperando: Oito")));
  EXPECT_EQ(t->entregas().quantas(), 1u);
  apoio::escrever(dl / "TSR_Desafio_Rig.zip", zip_com({{"rig.package", apoio::pacote("r")}}));
  passar(4);
  EXPECT_TRUE(fs::exists(mods / "Oito" / "rig.package"));
  EXPECT_EQ(t->entregas().quantas(), 0u);
}

// Two waited for at once, told apart by their names; a download of
// something else in between is taken for neither.
TEST_F(Navegadores, DuasEsperasSeparadasPeloNome) {
  t->entregas().adicionar(tsr_jardim());
  t->entregas().adicionar(cf_protegido());
  apoio::escrever(dl / "p.zip", zip_com({{"protegido.ts4script", "p"}}));
  apoio::escrever(dl / "Foto_da_Praia.zip", zip_com({{"praia.package", "x"}}));
  apoio::escrever(dl / "Jardim Secreto (1).zip", zip_com({{"jardim.package", "j"}}));
  passar(4);
  EXPECT_TRUE(fs::exists(mods / "protegido.ts4script"));
  EXPECT_TRUE(fs::exists(mods / "Item 7000007" / "jardim.package"));
  EXPECT_FALSE(fs::exists(mods / "Foto_da_Praia"));
  auto man = store::load_manifest();
  EXPECT_EQ(man["cf:88"], "p.zip");
  EXPECT_EQ(man["7000007"], "Jardim Secreto (1).zip");
  EXPECT_EQ(t->entregas().quantas(), 0u);
  EXPECT_TRUE(store::load_registry().contains("Mod Protegido"));
  EXPECT_EQ(ui.status().back().texto, "Pronto. Instalação concluída!");
}

// A name that fits two equally: the player says which; nothing is guessed.
TEST_F(Navegadores, AmbiguoPerguntaAoJogador) {
  auto a = t->entregas().adicionar({.tipo = "externo",
                                    .nome = "Vestido Azul",
                                    .pagina = "https://loja.com/vestido-azul",
                                    .palavras = {"vestido", "azul"}});
  auto b = t->entregas().adicionar({.tipo = "externo",
                                    .nome = "Vestido Rosa",
                                    .pagina = "https://loja.com/vestido-rosa",
                                    .palavras = {"vestido", "rosa"}});
  apoio::escrever(dl / "Vestido.zip", zip_com({{"vestido.package", "v"}}));
  passar(4);
  EXPECT_FALSE(fs::exists(mods));
  auto perguntas = ui.perguntas();
  ASSERT_EQ(perguntas.size(), 1u);
  EXPECT_EQ(perguntas[0].arquivo, text::path_to_utf8(dl / "Vestido.zip"));
  ASSERT_EQ(perguntas[0].opcoes.size(), 2u);
  EXPECT_EQ(t->entregas().quantas(), 2u);
  t->escolher_item(perguntas[0].arquivo, b.id);
  t->esperar_ocioso();
  EXPECT_TRUE(fs::exists(mods / "Vestido Rosa" / "vestido.package"));
  auto resto = t->entregas().pendentes();
  ASSERT_EQ(resto.size(), 1u);
  EXPECT_EQ(resto[0].id, a.id);
  // The same file downloaded again (Firefox's second copy): it is the item
  // already installed, never the other one waited for.
  fs::copy_file(dl / "Vestido.zip", dl / "Vestido(1).zip");
  passar(4);
  EXPECT_EQ(ui.perguntas().size(), 1u);
  EXPECT_FALSE(fs::exists(mods / "Vestido Azul"));
  EXPECT_THAT(ui.texto(), HasSubstr("Deixei Vestido(1).zip na pasta de downloads: é o mesmo "
                                    "arquivo que já instalei para Vestido Rosa."));
  EXPECT_EQ(t->entregas().quantas(), 1u);
  // Another file by that name: only one item still fits, yet the name is
  // the installed item's too: the player says.
  apoio::escrever(dl / "Vestido (1).zip", zip_com({{"v1.package", "v1"}}));
  passar(4);
  ASSERT_EQ(ui.perguntas().size(), 2u);
  ASSERT_EQ(ui.perguntas()[1].opcoes.size(), 1u);
  EXPECT_EQ(ui.perguntas()[1].opcoes[0].id, a.id);
  EXPECT_FALSE(fs::exists(mods / "Vestido Azul"));
  t->escolher_item(ui.perguntas()[1].arquivo, a.id);
  t->esperar_ocioso();
  EXPECT_TRUE(fs::exists(mods / "Vestido Azul" / "v1.package"));
  t->escolher_item(text::path_to_utf8(dl / "x.package"), -1);
  EXPECT_THAT(ui.linhas().back(), "Deixei x.package na pasta de downloads, como você pediu.");
}

// A question closed unanswered decides nothing: the file is asked about
// again when the items waited for change.
TEST_F(Navegadores, PerguntaFechadaVoltaDepois) {
  t->entregas().adicionar({.tipo = "externo",
                           .nome = "Vestido Azul",
                           .pagina = "https://loja.com/vestido-azul",
                           .palavras = {"vestido", "azul"}});
  t->entregas().adicionar({.tipo = "externo",
                           .nome = "Vestido Rosa",
                           .pagina = "https://loja.com/vestido-rosa",
                           .palavras = {"vestido", "rosa"}});
  apoio::escrever(dl / "Vestido.zip", zip_com({{"vestido.package", "v"}}));
  passar(4);
  ASSERT_EQ(ui.perguntas().size(), 1u);
  t->escolher_item(ui.perguntas()[0].arquivo, Trabalhos::SEM_RESPOSTA);
  EXPECT_THAT(ui.linhas().back(), HasSubstr("sem responder"));
  EXPECT_THAT(ui.texto(), ::testing::Not(HasSubstr("como você pediu")));
  passar(4);
  EXPECT_EQ(ui.perguntas().size(), 1u);  // not again while nothing changed
  t->entregas().adicionar({.tipo = "externo",
                           .nome = "Vestido Verde",
                           .pagina = "https://loja.com/vestido-verde",
                           .palavras = {"vestido", "verde"}});
  passar(4);
  ASSERT_EQ(ui.perguntas().size(), 2u);
  EXPECT_EQ(ui.perguntas()[1].arquivo, text::path_to_utf8(dl / "Vestido.zip"));
  EXPECT_FALSE(fs::exists(mods));
}

// A challenged TSR item known only by its id and a CurseForge mod wait; the
// browser finishes them in the opposite order, with a recipe (no game file)
// in between and Firefox's "(1)" copy name: the TSR file, which its name does
// not tie to the item, is asked about; the recipe ends nothing and is never
// recorded; "RigChave(1).zip" is the mod's "RigChave.zip".
TEST_F(Navegadores, DuasEsperasEmOrdemInversaEUmaReceita) {
  const auto tsr = t->entregas().adicionar(
      {.tipo = "tsr",
       .chave = "1650005",
       .nome = "Item 1650005",
       .pagina = "https://www.thesimsresource.com/downloads/details/id/1650005/",
       .palavras = {"1650005"}});
  t->entregas().adicionar({.tipo = "curseforge",
                           .chave = "cf:77",
                           .nome = "Rig Chave",
                           .pagina = "https://www.curseforge.com/sims4/mods/rig-chave/files/77",
                           .arquivo_esperado = "RigChave.zip",
                           .palavras = {"rig", "chave"}});
  const std::string tsr_zip = zip_com({{"rig.package", apoio::pacote("r")}});
  firefox_comeca("TSR_Desafio_Rig.zip", tsr_zip);
  passar(3);
  firefox_termina("TSR_Desafio_Rig.zip", tsr_zip);
  passar(4);
  auto perguntas = ui.perguntas();
  ASSERT_EQ(perguntas.size(), 1u) << ui.texto();
  ASSERT_EQ(perguntas[0].opcoes.size(), 1u);  // the mod waits for another name
  EXPECT_EQ(perguntas[0].opcoes[0].id, tsr.id);
  EXPECT_THAT(ui.texto(), HasSubstr("chegou, mas não sei se é o download de Item 1650005"));
  t->escolher_item(perguntas[0].arquivo, tsr.id);
  t->esperar_ocioso();
  EXPECT_TRUE(fs::exists(mods / "Item 1650005" / "rig.package"));

  // A recipe: a PDF and a picture, no game file. Option off and on.
  for (const bool tudo : {false, true}) {
    const std::string nome =
        tudo ? "Receita_Bolo_de_Cenoura (1).zip" : "Receita_Bolo_de_Cenoura.zip";
    apoio::escrever(dl / nome, zip_com({{"receita.pdf", "%PDF"}, {"bolo.jpg", "jpg"}}));
    passar(4, tudo);
    EXPECT_THAT(ui.texto(),
                HasSubstr("Deixei " + nome +
                          " na pasta de downloads: não tem nenhum arquivo do jogo dentro."));
  }
  EXPECT_EQ(t->entregas().quantas(), 1u);
  EXPECT_EQ(store::load_manifest().size(), 1u);  // only the TSR item
  EXPECT_FALSE(store::load_registry().contains("Receita_Bolo_de_Cenoura (1)"));

  const std::string cf_zip = zip_com({{"rigchave.ts4script", "c"}});
  firefox_comeca("RigChave(1).zip", cf_zip);
  passar(3);
  firefox_termina("RigChave(1).zip", cf_zip);
  passar(4);
  EXPECT_TRUE(fs::exists(mods / "rigchave.ts4script")) << ui.texto();
  EXPECT_EQ(store::load_manifest()["cf:77"], "RigChave(1).zip");
  EXPECT_TRUE(store::load_registry().contains("Rig Chave"));
  EXPECT_EQ(t->entregas().quantas(), 0u);
  EXPECT_EQ(ui.perguntas().size(), 1u);
}

// A file that was in Downloads before the page was opened is never taken by
// its name alone: the player is asked. A file left behind is looked at again
// when a hand-off its name fits begins.
TEST_F(Navegadores, ArquivoMaisVelhoQueAEsperaPergunta) {
  apoio::escrever(dl / "Jardim_Secreto.zip", zip_com({{"jardim.package", "j"}}));
  t->entregas().adicionar(cf_protegido());
  passar(4);  // left: it is not the mod's file
  EXPECT_THAT(ui.texto(), HasSubstr("Deixei Jardim_Secreto.zip na pasta de downloads"));
  EXPECT_TRUE(ui.perguntas().empty());
  auto jardim = tsr_jardim();
  jardim.quando = Relogio::now() + 1min;  // the page opened after the file was written
  t->entregas().adicionar(jardim);
  passar(2);
  auto perguntas = ui.perguntas();
  ASSERT_EQ(perguntas.size(), 1u) << ui.texto();
  EXPECT_EQ(perguntas[0].opcoes.at(0).nome, "Item 7000007");
  EXPECT_FALSE(fs::exists(mods / "Item 7000007"));
  EXPECT_EQ(t->entregas().quantas(), 2u);
}

// The same page opened twice is one hand-off; each can be cancelled alone;
// a damaged file never uses one up and is said once.
TEST_F(Navegadores, UmaEsperaPorPaginaCancelarUmaEDanificado) {
  auto e1 = t->entregas().adicionar(tsr_jardim());
  auto e2 = t->entregas().adicionar(tsr_jardim());
  EXPECT_EQ(e1.id, e2.id);
  t->esperar_download_externo("https://loja.com/b.zip", "B");
  t->esperar_download_externo("https://loja.com/b.zip", "B");
  EXPECT_EQ(t->entregas().quantas(), 2u);
  std::string zip = zip_com({{"jardim.package", "j"}});
  apoio::escrever(dl / "Jardim_Secreto.zip", zip.substr(0, zip.size() - 30));  // no end record
  passar(14);
  EXPECT_EQ(t->entregas().quantas(), 2u);
  EXPECT_FALSE(fs::exists(mods));
  const std::string aviso = "O arquivo Jardim_Secreto.zip na pasta de downloads está danificado";
  EXPECT_THAT(ui.texto(), HasSubstr(aviso));
  EXPECT_EQ(ui.texto().find(aviso), ui.texto().rfind(aviso));
  apoio::escrever(dl / "Jardim_Secreto.zip", zip);  // downloaded again
  passar(4);
  EXPECT_TRUE(fs::exists(mods / "Item 7000007" / "jardim.package"));
  t->cancelar_entrega(t->entregas().pendentes().at(0).id);
  EXPECT_EQ(t->entregas().quantas(), 0u);
  EXPECT_EQ(ui.linhas().back(), "Parei de esperar o download de B.");
}

// Hand-offs survive a restart: one whose file the browser finished while the
// program was closed is completed; one older than 30 minutes ends with a word.
TEST_F(Navegadores, EsperaSobreviveAoReinicio) {
  t->entregas().adicionar(tsr_jardim());
  t->entregas().adicionar({.tipo = "externo",
                           .nome = "Antigo",
                           .pagina = "https://loja.com/antigo",
                           .quando = Relogio::now() - 40min,
                           .palavras = {"antigo"}});
  t.reset();  // the window closes
  ASSERT_TRUE(fs::exists(config::entregas_file()));
  apoio::escrever(dl / "Jardim_Secreto.zip", zip_com({{"jardim.package", "j"}}));
  apoio::escrever(dl / "antigo.package", apoio::pacote("a"));
  apoio::UiGravador ui2;
  Trabalhos t2(ui2);
  const auto desde = t2.retomar_entregas(Relogio::now());
  EXPECT_THAT(ui2.texto(),
              HasSubstr("Ainda espero o download de Item 7000007 (página aberta há 0 min)."));
  EXPECT_THAT(ui2.texto(), HasSubstr("Desisti de esperar o download de Antigo"));
  EXPECT_EQ(t2.entregas().quantas(), 1u);
  Vigia v2(t2, ui2);
  v2.vigiar_downloads(dl, desde);
  for (int s = 0; s <= 4; ++s)
    v2.verificar_downloads(Relogio::now() + std::chrono::seconds(s), false);
  t2.esperar_ocioso();
  EXPECT_TRUE(fs::exists(mods / "Item 7000007" / "jardim.package")) << ui2.texto();
  EXPECT_FALSE(fs::exists(mods / "antigo"));  // its hand-off ended, the option is off
  EXPECT_EQ(t2.entregas().quantas(), 0u);
  EXPECT_TRUE(navegador::de_json(*store::ler_objeto_json(config::entregas_file())).empty());
}

TEST(Atribuicao, PontuacaoPorNome) {
  navegador::Entrega tsr{.tipo = "tsr", .palavras = {"7000007", "jardim", "secreto"}};
  navegador::Entrega cf{
      .tipo = "curseforge", .arquivo_esperado = "Mod Bom.zip", .palavras = {"mod", "bom"}};
  navegador::Entrega so_id{.tipo = "tsr", .palavras = {"42"}};
  struct Caso {
    const navegador::Entrega* e;
    const char* nome;
    int nota;
    bool contradiz;
  } casos[] = {
      {&tsr, "Jardim_Secreto.zip", 40, false}, {&tsr, "jardim.package", 20, false},
      {&tsr, "TSR_7000007.zip", 50, false},    {&tsr, "Outro.zip", 0, true},
      {&cf, "Mod Bom.zip", 100, false},        {&cf, "mod bom (2).zip", 100, false},
      {&cf, "Mod Ruim.zip", 0, true},          {&so_id, "qualquer.zip", 0, false},
      {&so_id, "item_42.zip", 50, false},
  };
  for (const auto& c : casos) {
    bool contradiz = false;
    EXPECT_EQ(navegador::pontuacao(*c.e, c.nome, contradiz), c.nota) << c.nome;
    EXPECT_EQ(contradiz, c.contradiz) << c.nome;
  }
}

TEST(Atribuicao, ArquivoInteiro) {
  apoio::PastaTemp p;
  std::string zip = zip_com({{"a.package", "a"}});
  std::string sete = apoio::ler(fs::path(LURVANA_FIXTURES) / "sete" / "lzma2.7z");
  struct Caso {
    const char* nome;
    std::string dados;
    bool inteiro;
  } casos[] = {
      {"a.zip", zip, true},
      {"a.ts4script", zip, true},
      {"cortado.zip", zip.substr(0, zip.size() - 10), false},
      {"vazio.zip", "", false},
      {"a.7z", sete, true},
      {"cortado.7z", sete.substr(0, sete.size() - 20), false},
      {"a.rar", std::string("Rar!\x1a\x07\x00resto", 12), true},
      {"falso.rar", "<html>", false},
      {"a.package", apoio::pacote("dados", {{1, 2, 3}}), true},
      {"cortado.package", apoio::pacote("dados", {{1, 2, 3}}).substr(0, 100), false},
      {"texto.package", "não é um pacote", false},
      {"casa.trayitem", "t", true},
  };
  for (const auto& c : casos) {
    apoio::escrever(p / c.nome, c.dados);
    EXPECT_EQ(navegador::arquivo_inteiro(p / c.nome), c.inteiro) << c.nome;
  }
}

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
