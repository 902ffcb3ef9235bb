// SPDX-License-Identifier: GPL-3.0-or-later
// Newer versions: the check against the fake CurseForge and direct links,
// and Atualizar through the queue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "lurvana/andamento.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/sites/atualizacoes.h"
#include "lurvana/store/atualizacoes.h"
#include "lurvana/store/manifesto.h"
#include "lurvana/store/registro.h"
#include "support/apoio.h"
#include "support/sites_falsos.h"

using namespace lurvana;
using ::testing::HasSubstr;
using Situacao = store::Novidade::Situacao;
namespace fs = std::filesystem;

namespace {

class Atualizacoes : public ::testing::Test {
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
  fs::path pasta_do_item(const std::string& nome) {
    return amb.jogo / "Mods" / "Baixados Automaticamente" / nome;
  }
  static store::EntradaRegistro entrada(const std::string& origem, std::string etag = {},
                                        std::string data = {}) {
    store::EntradaRegistro e;
    e.arquivos = {"x"};
    e.origem = origem;
    e.procedencia.etag = std::move(etag);
    e.procedencia.last_modified = std::move(data);
    return e;
  }
};

}  // namespace

// The whole way: a CurseForge mod and a direct-link item are installed, the
// sites publish new versions, the check marks both, Atualizar todos replaces
// their files; then a new version that cannot be installed leaves the
// installed one whole.
TEST_F(Atualizacoes, CurseForgeEDiretoAtualizadosNoLugar) {
  sites.rota("/cfapi/sims4/mods/mod-bom", 200, {},
             R"({"title": "Mod Bom", "download": {"id": 5007, "name": "Mod Bom.zip",
                 "display": "v1", "uploaded_at": "2026-01-10T08:00:00Z"}})");
  sites.rota("/cdn/files/5/7/Mod Bom.zip", 200, {},
             zip_com({{"bom.package", apoio::pacote("v1")}, {"velho.ts4script", "s1"}}));
  sites.rota(
      "/arquivos/Casa.zip", 200, {{"ETag", "\"casa-1\""}},
      zip_com({{"casa.package", apoio::pacote("c1")}, {"sobra.package", apoio::pacote("s")}}));
  Trabalhos t(ui);
  t.enfileirar(Job{TrabalhoCurseForge{CurseForgeRef{"sims4/mods/mod-bom", std::nullopt}}}, "a");
  t.enfileirar(Job{TrabalhoDireto{sites.raiz() + "/arquivos/Casa.zip"}}, "b");
  t.esperar_ocioso();
  auto reg = store::load_registry();
  const auto cf = store::EntradaRegistro::de(reg["Mod Bom"]);
  EXPECT_EQ(cf.procedencia.cf_projeto, "sims4/mods/mod-bom");
  EXPECT_EQ(cf.procedencia.cf_arquivo, 5007);
  const auto casa = store::EntradaRegistro::de(reg["Casa"]);
  EXPECT_EQ(casa.procedencia.etag, "\"casa-1\"");
  EXPECT_EQ(casa.procedencia.url_final, sites.raiz() + "/arquivos/Casa.zip");
  // Nothing new yet.
  t.enfileirar(Job{TrabalhoProcurarAtualizacoes{}}, "c");
  t.esperar_ocioso();
  EXPECT_THAT(ui.texto(), HasSubstr("Nenhuma atualização encontrada."));
  EXPECT_EQ(store::ler_novidades().itens.at("Mod Bom").situacao, Situacao::em_dia);

  // The sites publish new versions.
  sites.rota("/cfapi/sims4/mods/mod-bom", 200, {},
             R"({"title": "Mod Bom", "download": {"id": 5008, "name": "Mod Bom 2.zip",
                 "display": "v2", "uploaded_at": "2026-03-05T08:00:00Z"}})");
  sites.rota("/cdn/files/5/8/Mod Bom 2.zip", 200, {},
             zip_com({{"bom.package", apoio::pacote("v2")}, {"novo.ts4script", "s2"}}));
  sites.rota("/arquivos/Casa.zip", 200,
             {{"ETag", "\"casa-2\""}, {"Last-Modified", "Sat, 07 Mar 2026 09:00:00 GMT"}},
             zip_com({{"casa.package", apoio::pacote("c2")}}));
  sites.limpar_registro();
  t.enfileirar(Job{TrabalhoProcurarAtualizacoes{}}, "d");
  t.esperar_ocioso();
  auto n = store::ler_novidades();
  EXPECT_EQ(n.verificado_em, store::hoje_iso());
  EXPECT_EQ(n.itens.at("Mod Bom").texto, "Nova versão: v2 de 05/03");
  EXPECT_EQ(n.itens.at("Casa").texto, "o arquivo mudou no site em 07/03");
  bool condicional = false;
  for (const auto& r : sites.requisicoes()) {
    if (r.caminho == "/arquivos/Casa.zip") condicional = r.header("If-None-Match") == "\"casa-1\"";
  }
  EXPECT_TRUE(condicional);

  t.enfileirar(Job{TrabalhoAtualizar{}}, "e");
  t.esperar_ocioso();
  EXPECT_EQ(ui.resultados().back().desfecho, Desfecho::concluido) << ui.texto();
  EXPECT_EQ(apoio::ler(pasta_do_item("Mod Bom") / "bom.package"), apoio::pacote("v2"));
  const fs::path scripts = amb.jogo / "Mods" / "Baixados Automaticamente";
  EXPECT_TRUE(fs::exists(scripts / "novo.ts4script"));
  EXPECT_FALSE(fs::exists(scripts / "velho.ts4script"));
  EXPECT_EQ(apoio::ler(pasta_do_item("Casa") / "casa.package"), apoio::pacote("c2"));
  EXPECT_FALSE(fs::exists(pasta_do_item("Casa") / "sobra.package"));
  reg = store::load_registry();
  const auto cf2 = store::EntradaRegistro::de(reg["Mod Bom"]);
  EXPECT_EQ(cf2.procedencia.cf_arquivo, 5008);
  EXPECT_EQ(cf2.data, cf.data);
  EXPECT_EQ(cf2.atualizado, store::hoje_iso());
  std::vector<std::string> nomes;
  for (const auto& a : cf2.arquivos) nomes.push_back(text::nome_arquivo(a));
  EXPECT_THAT(nomes, ::testing::UnorderedElementsAre("bom.package", "novo.ts4script"));
  EXPECT_EQ(store::EntradaRegistro::de(reg["Casa"]).arquivos.size(), 1u);
  EXPECT_EQ(store::EntradaRegistro::de(reg["Casa"]).procedencia.etag, "\"casa-2\"");
  EXPECT_TRUE(store::ler_novidades().itens.empty() ||
              !store::ler_novidades().itens.count("Mod Bom"));
  // No folder of the update is left in the game folder.
  for (const auto& e : fs::directory_iterator(amb.jogo))
    EXPECT_FALSE(text::path_to_utf8(e.path().filename()).starts_with(".tervalho")) << e.path();

  // A new version whose archive is broken: the installed one stays.
  sites.rota("/cfapi/sims4/mods/mod-bom", 200, {},
             R"({"title": "Mod Bom", "download": {"id": 5009, "name": "Mod Bom 3.zip"}})");
  sites.rota("/cdn/files/5/9/Mod Bom 3.zip", 200, {}, "isto não é um zip");
  t.enfileirar(Job{TrabalhoProcurarAtualizacoes{}}, "f");
  t.enfileirar(Job{TrabalhoAtualizar{{"Mod Bom"}}}, "g");
  t.esperar_ocioso();
  EXPECT_EQ(ui.resultados().back().desfecho, Desfecho::falhou);
  EXPECT_THAT(ui.texto(), HasSubstr("Mod Bom não foi atualizado: "));
  EXPECT_THAT(ui.texto(), HasSubstr("A versão instalada ficou como está."));
  EXPECT_EQ(apoio::ler(pasta_do_item("Mod Bom") / "bom.package"), apoio::pacote("v2"));
  EXPECT_TRUE(fs::exists(scripts / "novo.ts4script"));
  EXPECT_EQ(store::EntradaRegistro::de(store::load_registry()["Mod Bom"]).json(), cf2.json());
  EXPECT_EQ(store::ler_novidades().itens.at("Mod Bom").situacao, Situacao::nova_versao);
}

// What a direct link's server answers decides the column; no answer stops
// the others, none opens the browser.
TEST_F(Atualizacoes, RespostasDoLinkDireto) {
  const std::string desafio = apoio::ler(std::string(LURVANA_FIXTURES) +
                                         "/cloudflare/cloudflare-challenge-403-managed.html");
  struct Caso {
    std::string etag, data;  // recorded at install
    int status;
    std::map<std::string, std::string> headers;
    Situacao situacao;
    std::string texto;
    std::string etag_aprendida;  // recorded at this first check
  } casos[] = {
      {"\"a\"", "", 304, {}, Situacao::em_dia, "", ""},
      {"\"a\"", "", 200, {{"ETag", "\"a\""}}, Situacao::em_dia, "", ""},
      {"\"a\"", "", 200, {{"ETag", "W/\"a\""}}, Situacao::em_dia, "", ""},
      {"\"a\"",
       "",
       200,
       {{"ETag", "\"b\""}, {"Last-Modified", "Wed, 11 Feb 2026 10:00:00 GMT"}},
       Situacao::nova_versao,
       "o arquivo mudou no site em 11/02",
       ""},
      {"",
       "Tue, 03 Mar 2026 10:00:00 GMT",
       200,
       {{"Last-Modified", "Thu, 05 Mar 2026 10:00:00 GMT"}},
       Situacao::nova_versao,
       "o arquivo mudou no site em 05/03",
       ""},
      {"", "", 200, {{"ETag", "\"x\""}}, Situacao::em_dia, "", "\"x\""},
      {"\"a\"",
       "",
       404,
       {},
       Situacao::falhou,
       "não consegui verificar (o arquivo não está mais nesse endereço)",
       ""},
      {"\"a\"",
       "",
       200,
       {{"Content-Type", "text/html"}},
       Situacao::falhou,
       "não consegui verificar (o link agora abre uma página)",
       ""},
      {"\"a\"", "", 500, {}, Situacao::falhou, "não consegui verificar (o site respondeu 500)", ""},
  };
  int i = 0;
  for (const auto& c : casos) {
    const std::string caminho = "/d/" + std::to_string(++i) + ".zip";
    sites.rota(caminho, c.status, c.headers, "PK corpo que não deve ser lido");
    const auto v = atualizacoes::verificar(entrada(sites.raiz() + caminho, c.etag, c.data), {});
    EXPECT_EQ(v.novidade.situacao, c.situacao) << caminho;
    EXPECT_EQ(v.novidade.texto, c.texto) << caminho;
    EXPECT_EQ(v.procedencia ? v.procedencia->etag : "", c.etag_aprendida) << caminho;
    EXPECT_EQ(v.novidade.verificado, store::hoje_iso());
  }
  // An anti-robot check is a reason, never a browser hand-off.
  sites.rota("/d/desafio.zip", 403, {{"cf-mitigated", "challenge"}, {"Content-Type", "text/html"}},
             desafio);
  auto v = atualizacoes::verificar(entrada(sites.raiz() + "/d/desafio.zip", "\"a\""), {});
  EXPECT_EQ(v.novidade.texto, "não consegui verificar (o site pediu uma verificação anti-robô)");
  EXPECT_TRUE(ui.paginas().empty());
  // No connection at all.
  v = atualizacoes::verificar(entrada("http://127.0.0.1:1/x.zip", "\"a\""), {});
  EXPECT_EQ(v.novidade.situacao, Situacao::falhou);
  EXPECT_THAT(v.novidade.texto, HasSubstr("não consegui verificar ("));
  // The sites that do not allow it are never asked.
  sites.limpar_registro();
  for (const std::string& origem :
       {std::string("https://www.thesimsresource.com/downloads/details/id/2000002/"),
        std::string("https://www.ea.com/games/the-sims/the-sims-4/gallery/item/x=="),
        std::string("/home/jogadora/Downloads/sofa.package"), std::string()}) {
    v = atualizacoes::verificar(entrada(origem), {});
    EXPECT_EQ(v.novidade.situacao, Situacao::nao_verificavel) << origem;
    EXPECT_EQ(v.novidade.texto, "não verificável") << origem;
  }
  EXPECT_TRUE(sites.requisicoes().empty());
}

// An entry recorded before file ids were kept: the current file compared by
// what the download memory has, by id or by name.
TEST_F(Atualizacoes, CurseForgeSemIdGravado) {
  sites.rota("/cfapi/sims4/mods/antigo", 200, {},
             R"({"title": "Antigo", "files": [{"id": 41, "name": "a-1.zip", "display": "1.0"},
                                              {"id": 42, "name": "a-2.zip", "display": "2.0"}]})");
  const store::EntradaRegistro e = entrada("https://www.curseforge.com/sims4/mods/antigo");
  auto v = atualizacoes::verificar(e, {});
  EXPECT_EQ(v.novidade.situacao, Situacao::nova_versao);
  EXPECT_EQ(v.novidade.cf_arquivo, 42);
  EXPECT_EQ(v.novidade.arquivo, "a-2.zip");
  EXPECT_THAT(v.novidade.texto, HasSubstr("Nova versão: 2.0 de "));
  store::registrar_download("cf:42", "a-2.zip");
  EXPECT_EQ(atualizacoes::verificar(e, {}).novidade.situacao, Situacao::em_dia);
  store::save_manifest(store::Json{{"cf:7", "a-2.zip"}});
  EXPECT_EQ(atualizacoes::verificar(e, {}).novidade.situacao, Situacao::em_dia);
  // The project is gone.
  auto sumiu = e;
  sumiu.origem = "https://www.curseforge.com/sims4/mods/sumiu";
  EXPECT_EQ(atualizacoes::verificar(sumiu, {}).novidade.texto,
            "não consegui verificar (projeto não encontrado no CurseForge (confira o link))");
}

// 200 entries against slow sites: never more than 4 requests at a time, and
// Cancelar stops the check long before the end.
TEST_F(Atualizacoes, DuzentosItensQuatroDeCadaVez) {
  sites.rota("/lento.zip", 304, {}, "", 20);
  atualizacoes::Entradas reg;
  for (int i = 0; i < 200; ++i)
    reg.emplace_back("item " + std::to_string(i), entrada(sites.raiz() + "/lento.zip", "\"e\""));
  Andamento a;
  std::vector<std::string> textos;
  a.relatar = [&](const std::string& t, std::optional<double>) { textos.push_back(t); };
  definir_andamento(&a);
  const auto feitas = atualizacoes::verificar_todas(reg, {}, 4);
  EXPECT_EQ(feitas.size(), 200u);
  EXPECT_LE(sites.maximo_simultaneo(), 4);
  EXPECT_GE(sites.maximo_simultaneo(), 2);
  ASSERT_FALSE(textos.empty());
  EXPECT_EQ(textos.back(), "Procurando atualizações: 200 de 200…");

  sites.rota("/lento.zip", 304, {}, "", 300);
  sites.limpar_registro();
  std::thread cancelar([&] {
    apoio::esperar_ate([&] { return sites.requisicoes().size() >= 4; },
                       std::chrono::milliseconds(5000), std::chrono::milliseconds(5));
    a.cancelar = true;
  });
  EXPECT_THROW(atualizacoes::verificar_todas(reg, {}, 4), CanceladoError);
  cancelar.join();
  definir_andamento(nullptr);
  EXPECT_LT(sites.requisicoes().size(), 20u);
}
