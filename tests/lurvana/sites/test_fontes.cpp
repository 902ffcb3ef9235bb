// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "lurvana/jobs/trabalhos.h"
#include "lurvana/sites/curseforge.h"
#include "lurvana/sites/direto.h"
#include "lurvana/sites/galeria.h"
#include "support/apoio.h"
#include "support/sites_falsos.h"

using namespace lurvana;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

class Fontes : public ::testing::Test {
 protected:
  apoio::Ambiente amb;
  apoio::SitesFalsos sites;
  apoio::EnderecosFalsos enderecos{sites};
  apoio::UiGravador ui;
  std::string zip_com(const std::vector<std::pair<std::string, std::string>>& membros) {
    apoio::PastaTemp t;
    apoio::escrever_zip(t / "x.zip", membros);
    return apoio::ler(t / "x.zip");
  }
  std::vector<std::string> alvos() {
    std::vector<std::string> out;
    for (const auto& r : sites.requisicoes()) out.push_back(r.target);
    return out;
  }
};

}  // namespace

TEST_F(Fontes, CurseForgeIndexandoERetentativas) {
  sites.rota_sequencia("/cfapi/sims4/mods/a", {{202, {}, "{}"}, {200, {}, R"({"title":"A"})"}});
  EXPECT_EQ(curseforge::fetch_project("sims4/mods/a")["title"], "A");
  EXPECT_THAT(enderecos.esperas_ms(), ElementsAre(4000));
  sites.rota_sequencia("/cfapi/sims4/mods/b", {{202, {}, ""}, {200, {}, R"({"accepted":true})"}});
  try {
    curseforge::fetch_project("sims4/mods/b");
    ADD_FAILURE();
  } catch (const curseforge::CurseForgeError& e) {
    EXPECT_STREQ(e.what(),
                 "O CurseForge ainda está indexando esse projeto — tente de novo em 1 minuto.");
  }
  EXPECT_EQ(enderecos.esperas_ms().size(), 5u);
  int chamadas = 0;
  for (const auto& r : sites.requisicoes()) chamadas += r.caminho == "/cfapi/sims4/mods/b";
  EXPECT_EQ(chamadas, 4);
  EXPECT_EQ(sites.requisicoes().back().header("User-Agent"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64)");
  sites.rota("/cfapi/sims4/mods/c", 500, {}, "");
  sites.limpar_registro();
  EXPECT_THROW(
      {
        try {
          curseforge::fetch_project("sims4/mods/c");
        } catch (const curseforge::CurseForgeError& e) {
          EXPECT_STREQ(e.what(), "O CurseForge respondeu 500.");
          throw;
        }
      },
      curseforge::CurseForgeError);
  try {
    curseforge::fetch_project("sims4/mods/nao");
  } catch (const curseforge::CurseForgeError& e) {
    EXPECT_STREQ(e.what(), "Projeto não encontrado no CurseForge (confira o link).");
  }
  EXPECT_EQ(sites.requisicoes().size(), 2u);  // no retry
  EXPECT_EQ(enderecos.esperas_ms().size(), 5u);
}

TEST_F(Fontes, CurseForgeEscolhaDoArquivo) {
  using P = std::pair<long long, std::string>;
  json files = json::parse(R"([{"id": 10, "name": "a.zip"}, {"id": 30, "name": "c.zip"},
                               {"id": 30, "name": "c2.zip"}, {"id": "40", "name": "texto.zip"}, {"name": "semid.zip"}])");
  EXPECT_EQ(curseforge::pick_file(
                {{"files", files}, {"download", {{"id", 99}, {"name", "novo.zip"}}}}, "10"),
            (P{10, "a.zip"}));
  EXPECT_EQ(
      curseforge::pick_file({{"files", files}, {"download", {{"id", "99"}, {"name", "novo.zip"}}}}),
      (P{99, "novo.zip"}));
  EXPECT_EQ(curseforge::pick_file({{"files", files}, {"download", {{"id", 99}}}}),
            (P{30, "c.zip"}));
  EXPECT_EQ(curseforge::pick_file({{"files", files}, {"download", {{"id", 0}, {"name", "x"}}}}),
            (P{30, "c.zip"}));
  for (const char* id : {"99", "40"}) {  // only in download; an id held as text never matches
    try {
      curseforge::pick_file({{"files", files}, {"download", {{"id", 99}, {"name", "novo.zip"}}}},
                            id);
      ADD_FAILURE() << id;
    } catch (const curseforge::CurseForgeError& e) {
      EXPECT_THAT(e.what(), HasSubstr("Esse arquivo específico não está na lista pública")) << id;
    }
  }
  try {
    curseforge::pick_file({{"files", nullptr}});
    ADD_FAILURE();
  } catch (const curseforge::CurseForgeError& e) {
    EXPECT_STREQ(e.what(), "O projeto não tem arquivos para baixar.");
  }
  EXPECT_THROW(curseforge::pick_file({{"files", json::parse(R"([{"id": 5}])")}}),
               curseforge::CurseForgeError);
  EXPECT_EQ(curseforge::endereco_arquivo(5007, "Meu Mod+v2/x.zip"),
            sites.raiz() + "/cdn/files/5/7/Meu%20Mod%2Bv2/x.zip");
  EXPECT_EQ(curseforge::endereco_arquivo(999, "a.zip"), sites.raiz() + "/cdn/files/0/999/a.zip");
}

TEST_F(Fontes, CurseForgeTrabalhoComCdnE401) {
  sites.rota(
      "/cfapi/sims4/mods/mod-bom", 200, {},
      R"({"title": "Mod Bom", "download": {"id": 5007, "name": "Mod Bom+1.zip", "display": "v2.0"},
                 "files": [{"id": 5006, "name": "antigo.zip"}]})");
  sites.rota("/cdn/files/5/7/Mod Bom+1.zip", 200, {},
             zip_com({{"bom.package", "b"}, {"s.ts4script", "s"}}));
  sites.rota("/cfapi/sims4/mods/sem-titulo", 200, {},
             R"({"files": [{"id": 77, "name": "x/y.zip"}]})");
  sites.rota("/cdn/files/0/77/x/y.zip", 401, {}, "unauthorized");
  Trabalhos t(ui);
  t.enfileirar(Job{TrabalhoCurseForge{CurseForgeRef{"sims4/mods/mod-bom", std::nullopt}}}, "a");
  t.enfileirar(Job{TrabalhoCurseForge{CurseForgeRef{"sims4/mods/sem-titulo", std::nullopt}}}, "b");
  t.esperar_ocioso();
  std::string tudo = ui.texto();
  EXPECT_THAT(
      tudo,
      HasSubstr("\n=== CurseForge: Mod Bom ===\nVersão: v2.0\n    arquivo salvo: Mod Bom+1.zip\n"));
  EXPECT_THAT(tudo, HasSubstr("\nConcluído! 2 arquivo(s) em Mods, 0 arquivo(s) em Tray.\n"));
  EXPECT_TRUE(
      fs::exists(amb.jogo / "Mods" / "Baixados Automaticamente" / "Mod Bom" / "bom.package"));
  EXPECT_EQ(store::load_manifest()["cf:5007"], "Mod Bom+1.zip");
  EXPECT_EQ(store::load_registry()["Mod Bom"]["arquivos"].size(), 2u);
  // The file host wants a key now: the browser opens the file's page.
  EXPECT_THAT(tudo, HasSubstr("\n=== CurseForge: sem-titulo ===\nVersão: x/y.zip\n"));
  EXPECT_THAT(tudo, HasSubstr("O CurseForge não deixou o programa baixar este arquivo. (O CDN do "
                              "CurseForge respondeu 401.)\nAbri a página no seu navegador."));
  EXPECT_THAT(ui.paginas(),
              ElementsAre("https://www.curseforge.com/sims4/mods/sem-titulo/files/77"));
  EXPECT_FALSE(fs::exists(config::downloads_dir() / "x_y.zip"));
  auto r = ui.resultados();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].desfecho, Desfecho::concluido);
  EXPECT_EQ(contagem(r[0].stats.mods), 2);
  EXPECT_EQ(r[1].desfecho, Desfecho::no_navegador);
}

// What the file host answers decides the job by its code: a refusal and an
// anti-robot check go to the player's browser; a missing file is an error.
TEST_F(Fontes, CurseForgeRespostasDoHostDeArquivos) {
  struct Caso {
    int status;
    std::map<std::string, std::string> headers;
    std::string corpo;
    bool navegador;
  } casos[] = {
      {401, {}, "unauthorized", true},
      {403, {}, "forbidden", true},
      {403, {{"cf-mitigated", "challenge"}, {"Content-Type", "text/html"}}, "<html>x</html>", true},
      {503,
       {},
       apoio::ler(std::string(LURVANA_FIXTURES) +
                  "/cloudflare/cloudflare-challenge-403-managed.html"),
       true},
      {404, {}, "gone", false},
      {500, {}, "oops", false},
  };
  int n = 0;
  for (const auto& c : casos) {
    const std::string id = std::to_string(100 + n++);
    sites.rota("/cfapi/sims4/mods/m" + id, 200, {},
               R"({"title": "M", "files": [{"id": )" + id + R"(, "name": "m.zip"}]})");
    sites.rota("/cdn/files/0/" + id + "/m.zip", c.status, c.headers, c.corpo);
    apoio::UiGravador u;
    Trabalhos t(u);
    t.enfileirar(Job{TrabalhoCurseForge{CurseForgeRef{"sims4/mods/m" + id, std::nullopt}}}, "m");
    t.esperar_ocioso();
    EXPECT_EQ(u.paginas().size(), c.navegador ? 1u : 0u) << c.status << u.texto();
    ASSERT_EQ(u.resultados().size(), 1u);
    EXPECT_EQ(u.resultados()[0].desfecho, c.navegador ? Desfecho::no_navegador : Desfecho::falhou)
        << c.status << u.texto();
  }
}

TEST_F(Fontes, DiretoNomesDoArquivo) {
  struct Caso {
    const char* cd;
    const char* url;
    const char* nome;
  } casos[] = {
      {"attachment; filename=\"Meu CC.package\"", "https://h/x", "Meu CC.package"},
      {"attachment; filename*=UTF-8''Casa%20%C3%81gua.zip", "https://h/x", "Casa Água.zip"},
      {"attachment; filename*=utf-8''a.zip", "https://h/x", "utf-8''a.zip"},
      {"attachment; FILENAME=\"a.zip\"", "https://h/b%20c.zip?x=1", "b c.zip"},
      {"attachment; filename=\"a;b.zip\"", "https://h/x", "a"},
      {"attachment; filename=\"\"; filename*=UTF-8''d.zip", "https://h/x", "d.zip"},
      {"attachment; filename=\"\"", "https://h/e.zip", "e.zip"},
      {"", "https://h/pasta/a%2Fb.zip", "a_b.zip"},
      {"", "https://h/pasta/", "arquivo"},
      {"", "https://h", "arquivo"},
      {"", "https://h/x.zip;jsessionid=1#frag", "x.zip"},
  };
  for (const auto& c : casos) {
    net::Resposta r;
    if (*c.cd) r.headers["content-disposition"] = c.cd;
    EXPECT_EQ(direto::_nome_do_download(r, c.url), c.nome) << c.cd << " " << c.url;
  }
  EXPECT_EQ(direto::EXTS_CONHECIDAS.size(), 14u);
}

TEST_F(Fontes, DiretoDownloadsERecusas) {
  auto d = amb.raiz.path() / "downloads";
  sites.rota("/final/Casa.ZIP", 200, {}, "zip");
  sites.rota("/redireciona", 302, {{"Location", "/final/Casa.ZIP"}}, "");
  sites.rota("/pagina.zip", 200, {{"Content-Type", "text/html; charset=utf-8"}}, "<html>");
  sites.rota("/leia.txt", 200, {}, "txt");
  sites.rota("/ponto/.zip", 200, {}, "x");
  sites.rota("/sumiu.zip", 404, {{"Content-Type", "text/html"}}, "<html>404</html>");
  sites.rota_cortada("/cortado.zip", 100000, std::string(500, 'z'));
  std::vector<std::string> linhas;
  auto p = direto::download(sites.raiz() + "/redireciona", d,
                            [&](const std::string& l) { linhas.push_back(l); });
  EXPECT_EQ(p, d / "Casa.ZIP");  // named after the final address
  EXPECT_THAT(linhas, ElementsAre("    arquivo salvo: Casa.ZIP"));
  const std::string pagina =
      "Esse link abre uma PÁGINA, não um arquivo — este site precisa de download manual. Abra o "
      "link no "
      "navegador, baixe o arquivo e use o botão “Instalar arquivos do PC…”.";
  struct Caso {
    const char* caminho;
    std::string mensagem;
  } casos[] = {{"/pagina.zip", pagina},
               {"/leia.txt", pagina},
               {"/ponto/.zip", pagina},
               {"/sumiu.zip", "O site respondeu 404: o arquivo não está mais nesse endereço"},
               // A cut transfer is a failure of the connection, not a page to open by hand.
               {"/cortado.zip", "A conexão com 127.0.0.1"}};
  for (const auto& c : casos) {
    try {
      direto::download(sites.raiz() + c.caminho, d);
      ADD_FAILURE() << c.caminho;
    } catch (const LurvanaError& e) {
      EXPECT_EQ(dynamic_cast<const net::TransporteError*>(&e) != nullptr,
                std::string(c.caminho) == "/cortado.zip")
          << c.caminho;
      EXPECT_EQ(std::string(e.what()).substr(0, c.mensagem.size()), c.mensagem) << c.caminho;
    }
  }
  for (const char* n : {"pagina.zip", "leia.txt", ".zip", "sumiu.zip"})
    EXPECT_FALSE(fs::exists(d / n)) << n;
}

TEST_F(Fontes, DiretoTrabalho) {
  sites.rota("/My CC.package", 200, {}, "pkg");
  sites.rota("/so-texto.zip", 200, {}, zip_com({{"leia.txt", "x"}}));
  sites.rota("/pagina", 200, {{"Content-Type", "text/html"}}, "<html>");
  Trabalhos t(ui);
  t.enfileirar(Job{TrabalhoDireto{sites.raiz() + "/My%20CC.package"}}, "a");
  t.enfileirar(Job{TrabalhoDireto{sites.raiz() + "/pagina"}}, "b");
  t.enfileirar(Job{TrabalhoDireto{sites.raiz() + "/so-texto.zip"}}, "c");
  t.enfileirar(Job{TrabalhoDireto{sites.raiz() + "/sumiu.zip"}}, "d");  // 404
  t.esperar_ocioso();
  // The queue's own lines may fall anywhere inside the first job's.
  std::string tudo = std::regex_replace(ui.texto(), std::regex("Adicionado à fila: .*\n"), "");
  EXPECT_THAT(tudo, HasSubstr("\n=== Download direto ===\n" + sites.raiz() +
                              "/My%20CC.package\n"
                              "    arquivo salvo: My CC.package\n    instalado: My CC.package\n"));
  EXPECT_TRUE(
      fs::exists(amb.jogo / "Mods" / "Baixados Automaticamente" / "My CC" / "My CC.package"));
  // A page: the browser opens it and a hand-off waits for the file.
  EXPECT_THAT(tudo, HasSubstr("AVISO: Esse link abre uma página, não um arquivo.\nAbri a página"));
  EXPECT_THAT(ui.paginas(), ElementsAre(sites.raiz() + "/pagina"));
  // Each job's outcome: installed, handed to the browser, nothing to install,
  // and a link that serves nothing (404) is a failure, never "done".
  std::vector<Desfecho> desfechos;
  for (const auto& r : ui.resultados()) desfechos.push_back(r.desfecho);
  EXPECT_THAT(desfechos, ElementsAre(Desfecho::concluido, Desfecho::no_navegador,
                                     Desfecho::nada_instalado, Desfecho::falhou));
  EXPECT_EQ(ui.status().back(),
            (apoio::StatusGravado{"Aguardando o download no navegador… (1 pendente)",
                                  lurvana::Tom::aviso}));
  auto reg = store::load_registry();
  EXPECT_EQ(reg.size(), 1u);
  EXPECT_TRUE(reg.contains("My CC"));
  EXPECT_TRUE(store::load_manifest().empty());
}

TEST_F(Fontes, GaleriaCliente) {
  const std::string base = "/galeria/ugx/the-sims-4/item/";
  sites.rota(base + "a/b+c==", 200, {}, R"({"data": {"name": "Casa"}})");
  EXPECT_EQ(galeria::fetch_item("a/b+c==")["name"], "Casa");
  EXPECT_EQ(sites.requisicoes().back().target, base + "a%2Fb%2Bc%3D%3D?locale=pt-br");
  // A slug percent-encoded in the page address is decoded once and encoded once.
  auto slug = galeria::parse_gallery_slug(
      "https://www.ea.com/games/the-sims/the-sims-4/gallery/item/x%2By%3D%3D");
  sites.rota(base + "x+y==", 200, {}, R"({"data": {"name": "X"}})");
  galeria::fetch_item(*slug);
  EXPECT_EQ(sites.requisicoes().back().target, base + "x%2By%3D%3D?locale=pt-br");
  sites.rota(base + "e500", 500, {}, "");
  sites.rota(base + "html", 200, {{"Content-Type", "text/html"}}, "<html></html>");
  sites.rota(base + "vazio", 200, {}, R"({"data": {}})");
  sites.rota(base + "nulo", 200, {}, R"({"data": null})");
  sites.rota(base + "sem", 200, {}, R"({"outro": 1})");
  struct Caso {
    const char* slug;
    const char* msg;
  } casos[] = {{"nao-existe", "Item não encontrado na Galeria (link errado ou removido)."},
               {"e500", "A Galeria respondeu 500."},
               {"html", "Resposta inesperada da Galeria."},
               {"vazio", "A Galeria devolveu um item vazio."},
               {"nulo", "A Galeria devolveu um item vazio."},
               {"sem", "A Galeria devolveu um item vazio."}};
  for (const auto& c : casos) {
    try {
      galeria::fetch_item(c.slug);
      ADD_FAILURE() << c.slug;
    } catch (const galeria::GaleriaError& e) {
      EXPECT_STREQ(e.what(), c.msg);
    }
  }
}

TEST_F(Fontes, GaleriaTrabalhoRoteiaADescricao) {
  apoio::ItemTsr item;
  item.pagina = "<title>Cabelo</title>";
  apoio::PastaTemp t;
  apoio::escrever_zip(t / "c.zip", {{"cabelo.package", "c"}});
  item.conteudo = apoio::ler(t / "c.zip");
  sites.item_tsr("1234567", item);
  sites.rota("/cfapi/sims4/mods/roupa", 200, {},
             R"({"title": "Roupa", "files": [{"id": 1, "name": "r.zip"}]})");
  sites.rota("/cdn/files/0/1/r.zip", 200, {}, zip_com({{"roupa.package", "r"}}));
  sites.rota("/arq/mesa.zip", 200, {}, zip_com({{"mesa.package", "m"}}));
  const std::string cf_zip = sites.raiz() + "/arq/mesa.zip";
  std::string desc =
      "  Meus CCs:\n https://www.thesimsresource.com/downloads/details/id/1234567/\n"
      "www.thesimsresource.com/downloads/1234567 e "
      "https://www.thesimsresource.com/artists/fulano/\n"
      "https://www.curseforge.com/sims4/mods/roupa\n"
      "https://www.curseforge.com/sims4/mods/roupa/outra/mesa.zip\n" +
      cf_zip + "?v=1\n https://blog.exemplo.com/post\n  ";
  json dados = {
      {"data",
       {{"name", nullptr},
        {"creator", {{"username", "Ana"}}},
        {"requiredPacks", json::array({{{"displayName", "Vida Urbana"}, {"packCode", "EP03"}},
                                       {{"packCode", "GP01"}},
                                       json::object()})},
        {"description", desc}}}};
  sites.rota("/galeria/ugx/the-sims-4/item/g1", 200, {}, dados.dump());
  Trabalhos tr(ui);
  tr.enfileirar(Job{TrabalhoGaleria{"g1"}}, "item da Galeria");
  tr.esperar_ocioso();
  std::string tudo = ui.texto();
  EXPECT_THAT(tudo, HasSubstr("\n=== Galeria: Item da Galeria (por Ana) ===\n"
                              "Pacotes necessários: Vida Urbana, GP01, ?\nLembrete: "));
  EXPECT_THAT(tudo, HasSubstr("\nDescrição do criador:\nMeus CCs:\n"));
  EXPECT_THAT(
      tudo,
      HasSubstr(
          "Adicionado à fila: mod do CurseForge (da descrição) (1 aguardando).\n"
          "Adicionado à fila: arquivo direto (da descrição) (2 aguardando).\n"
          "Adicionado à fila: arquivo direto (da descrição) (3 aguardando).\n"
          "Encontrei 7 link(s): 1 do TSR, 3 de download automático (entraram na fila) e 1 que "
          "precisam de download manual.\n"));
  EXPECT_THAT(tudo, HasSubstr("[1/1] Baixando item 1234567…\n"));
  EXPECT_THAT(
      tudo,
      HasSubstr("\nConcluído! 1 arquivo(s) em Mods, 0 arquivo(s) em Tray.\n"
                "\nATENÇÃO: 1 link(s) são de OUTROS sites e precisam ser baixados manualmente:\n"
                "  - https://blog.exemplo.com/post\n"));
  EXPECT_EQ(ui.externos(),
            (std::vector<std::vector<ExternalLink>>{
                {{"https://blog.exemplo.com/post", "https://blog.exemplo.com/post"}}}));
  // The queued jobs ran after the gallery job, in the order found.
  auto cf = tudo.find("=== CurseForge: Roupa ===");
  auto d1 = tudo.find(
      "=== Download direto ===\nhttps://www.curseforge.com/sims4/mods/roupa/outra/mesa.zip");
  auto d2 = tudo.find("=== Download direto ===\n" + cf_zip + "?v=1");
  EXPECT_LT(tudo.find("Concluído! 1 arquivo(s)"), cf);
  EXPECT_LT(cf, d1);
  EXPECT_LT(d1, d2);
  // The gallery job was alone when taken: no separator before the queued jobs.
  EXPECT_EQ(tudo.substr(0, cf).find("próximo da fila"), std::string::npos);
  EXPECT_THAT(tudo.substr(cf, d1 - cf), HasSubstr("\n— próximo da fila (2 restante(s)) —"));
  auto reg = store::load_registry();
  EXPECT_TRUE(reg.contains("Galeria - Item da Galeria"));
  EXPECT_TRUE(reg.contains("Roupa"));
  EXPECT_TRUE(reg.contains("mesa"));
}

TEST_F(Fontes, GaleriaFinsAntecipados) {
  sites.rota("/galeria/ugx/the-sims-4/item/vazia", 200, {},
             R"({"data": {"name": "Lote", "description": "   "}})");
  sites.rota("/galeria/ugx/the-sims-4/item/semlink", 200, {},
             R"({"data": {"name": "Lote", "creator": {}, "description": "Só CC da Ana"}})");
  sites.rota("/galeria/ugx/the-sims-4/item/ruim", 200, {},
             R"({"data": {"name": "Lote", "creator": "Ana"}})");
  Trabalhos t(ui);
  t.enfileirar(Job{TrabalhoGaleria{"vazia"}}, "a");
  t.esperar_ocioso();
  EXPECT_EQ(ui.linhas().back(), "Este item não tem descrição — nada de CC para buscar.");
  EXPECT_EQ(ui.status().back(), (apoio::StatusGravado{"Pronto.", lurvana::Tom::pronto}));
  t.enfileirar(Job{TrabalhoGaleria{"semlink"}}, "b");
  t.esperar_ocioso();
  EXPECT_THAT(ui.texto(), HasSubstr("=== Galeria: Lote (por ?) ==="));
  EXPECT_THAT(ui.linhas().back(), ::testing::StartsWith("Nenhum link encontrado na descrição."));
  t.enfileirar(Job{TrabalhoGaleria{"ruim"}}, "c");
  t.esperar_ocioso();
  EXPECT_EQ(ui.linhas().back(), "ERRO: Resposta inesperada da Galeria.");
  EXPECT_EQ(ui.resultados().back().desfecho, Desfecho::falhou);
  EXPECT_EQ(ui.resultados().back().causa, "Resposta inesperada da Galeria.");
  EXPECT_THAT(ui.texto(), ::testing::Not(HasSubstr("Concluído")));
}

TEST(LinksDaDescricao, Extensao) {
  EXPECT_EQ(sites::extensao_do_link("https://a.com/x.zip?v=1"), ".zip");
  EXPECT_EQ(sites::extensao_do_link("https://a.com/x.zip/"), ".zip");
  EXPECT_EQ(sites::extensao_do_link("https://a.com/x.zip#baixar"), ".zip#baixar");
  EXPECT_EQ(sites::extensao_do_link("https://a.com/.zip"), "");
}
