// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lurvana/jobs/trabalhos.h"
#include "lurvana/sites/tsr.h"
#include "lurvana/text/web.h"
#include "support/apoio.h"
#include "support/sites_falsos.h"

using namespace lurvana;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Checks the TSR downloader from the page text up to the finished job. The first tests hand
// strings straight to the page parser and the header parser, so they need no server. The fixture
// tests then run the real download code against a fake site that answers per item and records each
// request and wait. The job tests add the queue on top and compare log text, status lines, the
// Mods folder, the registry and the manifest. Items must be registered on the fake site before the
// job that needs them is queued.
std::vector<std::string> ids(const std::string& pagina, const std::string& id) {
  return tsr::ler_pagina(pagina, id).required_ids;
}

// The default id suits tables of pages that hold no id pair, where only the title element can
// supply a name.
std::string titulo(const std::string& pagina, const std::string& id = "1234567") {
  return tsr::ler_pagina(pagina, id).title;
}

// An item page that carries its data in an attribute, quotes as references.
std::string pagina(const std::string& id, const std::string& nome, const std::string& requeridos,
                   const std::string& externos = "[]") {
  // The pieces are joined as they come: the id becomes a bare number, the two lists must already
  // be JSON text, and a quote or backslash in the name would break the object.
  std::string dados = "{\"id\": " + id + ", \"title\": \"" + nome +
                      "\", \"requiredDownloadIds\": " + requeridos +
                      ", \"requiredDownloadExternalLinks\": " + externos + "}";
  std::string attr;
  // Only quotes are turned into references. An ampersand passes unchanged, so a name given as
  // "&amp;" is already in its page form and decodes to "&".
  for (char c : dados) attr += c == '"' ? std::string("&quot;") : std::string(1, c);
  return "<html><head><title>The Sims Resource - " + nome +
         "</title></head><body><div data-item=\"" + attr + "\"></div></body></html>";
}

}  // namespace

TEST(PaginaTsr, ListasDeRequeridos) {
  const std::string outro = "{\"id\": 7654321, \"requiredDownloadIds\": [111111]}";
  // The first list belongs to another item; the second follows ours.
  EXPECT_THAT(
      ids(outro + " {\"itemId\": \"1234567\", \"requiredDownloadIds\": [222222, \"333333\"]}",
          "1234567"),
      ElementsAre("222222", "333333"));
  // An id pair more than 9,000 characters before the key does not count.
  EXPECT_TRUE(
      ids("{\"ID\":1234567" + std::string(9001, ' ') + "\"requiredDownloadIds\": [1]", "1234567")
          .empty());
  // Here the pair lies inside the bound: its 12 characters and the 8,980 spaces put its start
  // 8,992 characters before the key. Together with the case above this pins the limit from both
  // sides.
  EXPECT_THAT(
      ids("{\"ID\":1234567" + std::string(8980, ' ') + "\"requiredDownloadIds\": [1]", "1234567"),
      ElementsAre("1"));
  // Ids of fewer than six or more than nine digits never match an id pair.
  EXPECT_TRUE(ids("{\"id\": 12345, \"requiredDownloadIds\": [1]}", "12345").empty());
  EXPECT_TRUE(ids("{\"id\": 1234567890, \"requiredDownloadIds\": [1]}", "1234567890").empty());
  // An empty list for the right item is a normal answer, not an error.
  EXPECT_TRUE(ids("{\"id\": 1234567, \"requiredDownloadIds\": []}", "1234567").empty());
  // A nested list reads up to its first "]" and falls back to runs of digits.
  EXPECT_THAT(ids("{\"ItemID\" :\n \"1234567\", \"requiredDownloadIds\" :\n [[123456, "
                  "12345678901234], 999999]",
                  "1234567"),
              ElementsAre("123456", "123456789"));  // "01234" is too short; 999999 lies past "]"
  auto info = tsr::ler_pagina(
      "{\"id\": 1234567, \"requiredDownloadExternalLinks\": [{\"download\": \" https://p.com/a \", "
      "\"title\": "
      "\" Cabelo \"}, {\"download\": \"\"}, {\"download\": \"HTTP://X\"}, {\"download\": "
      "\"ftp://x\"}, "
      "{\"download\": \"https://p.com/b\"}, {\"download\": \"https://p.com/c\", \"title\": \"\"}, "
      "\"solto\", "
      "{\"download\": \"https://p.com/d\"}]}",
      "1234567");
  EXPECT_EQ(info.external_links,
            (std::vector<ExternalLink>{{"https://p.com/a", "Cabelo"},
                                       {"https://p.com/b", "https://p.com/b"},
                                       {"https://p.com/c", "https://p.com/c"}}));
}

TEST(PaginaTsr, Titulos) {
  // The title in the item's data wins over the title element, even with another member between the
  // id and the title.
  EXPECT_EQ(titulo("{\"id\": \"1234567\" , \"x\": 1, \"title\": \"Do Par\"} <title>Outro</title>"),
            "Do Par");
  // The title belongs to a nested object, so it does not count as the item's own and the element
  // is used instead.
  EXPECT_EQ(
      titulo("{\"id\": 1234567, \"c\": {\"title\": \"Aninhado\"}} <title>Do Elemento</title>"),
      "Do Elemento");
  // An empty title does not end the search; the next one with text is taken.
  EXPECT_EQ(titulo("{\"id\": 1234567, \"title\": \"\", \"title\": \"Segundo\"}"), "Segundo");
  // The site's name goes only when a separator comes with it in the expected place: "The Sims
  // Resource - " before the title, also with "|" or "–", or " - The Sims Resource" after it. The
  // latter is removed even mid-title, which gives "Casa e Jardim". Matching is by exact case, for
  // the name and for the tag.
  struct Caso {
    const char* html;
    const char* titulo;
  } casos[] = {
      {"<title>The Sims Resource - Casa - The Sims Resource</title>", "Casa"},
      {"<title>The Sims Resource | Casa</title>", "Casa"},
      {"<title>The Sims Resource – Casa</title>", "Casa"},
      {"<title>The Sims Resource - </title>", ""},
      {"<title>The Sims Resource</title>", "The Sims Resource"},
      {"<title>Casa | The Sims Resource</title>", "Casa | The Sims Resource"},
      {"<title>the sims resource - Casa</title>", "the sims resource - Casa"},
      {"<title>Casa - The Sims Resource e Jardim</title>", "Casa e Jardim"},
      {"<TITLE>Nada</TITLE>", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(titulo(c.html), c.titulo) << c.html;
  // Data in an attribute, written with character references, is found after decoding.
  auto info = tsr::ler_pagina(
      text::decode_html_references(pagina("1234567", "Sofá &amp; Mesa", "[222222]")), "1234567");
  // The attribute is decoded once, which restores the quotes of the JSON and turns "&amp;" into
  // "&" in the same pass.
  EXPECT_EQ(info.title, "Sofá & Mesa");
  EXPECT_THAT(info.required_ids, ElementsAre("222222"));
}

TEST(PaginaTsr, NomeDoArquivo) {
  // The first file name parameter in the header wins, whichever form it has. Each of "/", "\", ":"
  // and "*" becomes one "_", so the two backslashes in the table give two. A blank name, ".." or
  // no name at all gives the fallback passed by the caller.
  struct Caso {
    const char* cd;
    const char* nome;
  } casos[] = {
      {"attachment; filename=\"Casa Linda.zip\"", "Casa Linda.zip"},
      {"attachment; filename*=UTF-8''Casa%20Linda.zip", "Casa%20Linda.zip"},
      {"attachment; filename*=utf-8''casa.zip", "utf-8''casa.zip"},
      {"attachment; filename=\"b.zip\"; filename*=UTF-8''a.zip", "b.zip"},
      {"attachment; filename*=UTF-8''a.zip; filename=\"b.zip\"", "a.zip"},
      {"attachment; filename=\"a;b.zip\"", "a"},
      {"attachment; filename=\"a/b\\\\c:d*.zip\"", "a_b__c_d_.zip"},
      {"attachment; filename=\"  \"", "tsr_1.zip"},
      {"attachment; filename=..", "tsr_1.zip"},
      {"inline", "tsr_1.zip"},
      {"", "tsr_1.zip"},
  };
  for (const auto& c : casos) {
    net::Resposta r;
    // An empty string in the table means the header is left out altogether, which covers an answer
    // without it.
    if (*c.cd) r.headers["content-disposition"] = c.cd;
    EXPECT_EQ(tsr::_filename_from_headers(r, "tsr_1.zip"), c.nome) << c.cd;
  }
}

class ProtocoloTsr : public ::testing::Test {
 protected:
  apoio::Ambiente amb;
  apoio::SitesFalsos sites;
  // Built from sites, so it must stay declared after it: members are built in this order and
  // destroyed in reverse.
  apoio::EnderecosFalsos enderecos{sites};
  apoio::PastaTemp destino;
  std::vector<std::string> linhas;
  // The lambda captures the fixture and appends to linhas, so a test can compare the exact log
  // lines.
  Log log = [this](const std::string& l) { linhas.push_back(l); };
};

TEST_F(ProtocoloTsr, FluxoCompletoComCookiesEConsultas) {
  apoio::ItemTsr item;
  // Three answers to the address request: text that is not JSON and an error that mentions the
  // ticket, in any case, both mean "ask again". In the third the address counts although an error
  // stands beside it.
  item.polls = {"não é json", R"({"error":"Invalid TICKET, wait"})",
                R"({"error":"x","url":)"
                "\"" +
                    sites.raiz() + "/tsr/arquivos/1234567\"}"};
  item.content_disposition = "attachment; filename=\"Casa: Linda.zip\"";
  item.conteudo = "ZIPDATA";
  sites.item_tsr("1234567", item);
  auto s = tsr::new_session();
  auto p = tsr::download_item(*s, "1234567", destino / "downloads", log);
  EXPECT_EQ(p, destino / "downloads" / "Casa_ Linda.zip");
  EXPECT_EQ(apoio::ler(p), "ZIPDATA");
  EXPECT_THAT(linhas, ElementsAre("    arquivo salvo: Casa_ Linda.zip"));
  // 5 s before the first poll, then 4 s before each further one; the third poll brings the
  // address, so there is no fourth wait.
  EXPECT_THAT(enderecos.esperas_ms(), ElementsAre(5000, 4000, 4000));
  auto reqs = sites.requisicoes();
  // Home page, ticket request, download page, three polls and the file: 1 + 1 + 1 + 3 + 1. ASSERT
  // stops the test here, since the indexes below would otherwise run past the end.
  ASSERT_EQ(reqs.size(), 7u);
  EXPECT_EQ(reqs[0].target, "/tsr/");
  EXPECT_EQ(reqs[1].target,
            "/tsr/ajax.php?c=downloads&a=initDownload&itemid=1234567&setItems=&format=");
  EXPECT_EQ(reqs[1].header("X-Requested-With"), "XMLHttpRequest");
  // Cookies have to travel from request to request in the one session.
  EXPECT_THAT(reqs[1].header("Cookie"), HasSubstr("visitante=sim"));
  EXPECT_EQ(reqs[2].target, "/tsr/downloads/download/itemId/1234567/");
  EXPECT_EQ(
      reqs[3].target,
      "/tsr/"
      "ajax.php?c=downloads&a=getdownloadurl&ajax=1&itemid=1234567&mid=0&lk=0&ticket=T1234567");
  EXPECT_EQ(reqs[3].header("Referer"), sites.tsr_base() + "/downloads/download/itemId/1234567/");
  EXPECT_THAT(reqs[5].header("Cookie"), HasSubstr("espera=1234567"));
  // The address given by the third poll is the one fetched.
  EXPECT_EQ(reqs[6].target, "/tsr/arquivos/1234567");
}

TEST_F(ProtocoloTsr, FalhasDoFluxo) {
  auto s = tsr::new_session();
  struct Caso {
    const char* nome;
    apoio::ItemTsr item;
    std::string mensagem;
  };
  apoio::ItemTsr sem_ticket;
  sem_ticket.ticket = R"({"url":"\/x"})";
  apoio::ItemTsr erro_ticket;
  erro_ticket.ticket = R"({"error":"Item removido"})";
  apoio::ItemTsr nao_json;
  nao_json.ticket = "<html>";
  // Valid JSON with a ticket of the wrong type ends with the same message as an answer that is not
  // JSON.
  apoio::ItemTsr tipo_errado;
  tipo_errado.ticket = R"({"ticket": 5})";
  // This error does not mention the ticket, so it ends the flow at once instead of causing another
  // poll.
  apoio::ItemTsr erro_poll;
  erro_poll.polls = {R"({"error":"Limite diário"})"};
  apoio::ItemTsr nunca(apoio::ItemTsr{});
  // One "not ready" answer for each of the twelve polls the flow makes before it gives up.
  nunca.polls = std::vector<std::string>(12, R"({"error":"ticket not ready"})");
  apoio::ItemTsr arquivo_404;
  arquivo_404.status_arquivo = 404;
  apoio::ItemTsr endereco_relativo;
  endereco_relativo.polls = {R"({"url":"/arquivo.zip"})"};
  std::vector<Caso> casos = {
      {"sem ticket", sem_ticket, "Sem ticket para o item 1"},
      {"erro no ticket", erro_ticket, "initDownload: Item removido"},
      {"não é json", nao_json, "Resposta inesperada do initDownload (item 1)"},
      {"ticket numérico", tipo_errado, "Resposta inesperada do initDownload (item 1)"},
      {"erro no poll", erro_poll, "getdownloadurl: Limite diário"},
      {"nunca libera", nunca, "O site não liberou o download do item 1 (tente de novo)"},
      {"arquivo 404", arquivo_404, "Download do arquivo respondeu 404"},
      {"endereço relativo", endereco_relativo,
       "Endereço de download inválido para o item 1: /arquivo.zip"},
  };
  for (const auto& c : casos) {
    // Each case registers item 1 anew, so the answers of the case before it do not carry over.
    sites.item_tsr("1", c.item);
    // The recorder keeps the waits of all cases, so the count before the call marks where this
    // case's waits start.
    auto antes = enderecos.esperas_ms().size();
    try {
      tsr::download_item(*s, "1", destino.path(), log);
      ADD_FAILURE() << c.nome;
    } catch (const tsr::TsrError& e) {
      EXPECT_EQ(e.what(), c.mensagem) << c.nome;
    }
    if (std::string(c.nome) == "nunca libera") {
      auto esperas = enderecos.esperas_ms();
      std::vector<long long> deste(esperas.begin() + static_cast<long>(antes), esperas.end());
      long long soma = 0;
      for (auto w : deste) soma += w;
      EXPECT_EQ(deste.size(), 12u);
      // One wait of 5,000 ms and eleven of 4,000: 5,000 + 44,000 = 49,000.
      EXPECT_EQ(soma, 49000);
    }
  }
  // No failure leaves a file behind, not even the one that got as far as the file request.
  EXPECT_TRUE(fs::is_empty(destino.path()));
}

class JobTsr : public ProtocoloTsr {
 protected:
  apoio::UiGravador ui;
  // The archive is read into memory before the temporary folder t goes out of scope.
  std::string zip_com(const std::string& nome) {
    apoio::PastaTemp t;
    apoio::escrever_zip(t / "x.zip", {{nome, "pkg"}});
    return apoio::ler(t / "x.zip");
  }
  // The archive is named after the id, so the manifest values can be foretold; the package inside
  // has its own name.
  void item(const std::string& id, const std::string& pag, const std::string& arquivo) {
    apoio::ItemTsr i;
    i.pagina = pag;
    i.conteudo = zip_com(arquivo);
    i.content_disposition = "attachment; filename=\"" + id + ".zip\"";
    sites.item_tsr(id, i);
  }
};

TEST_F(JobTsr, ItemComRequeridosManifestoEExternos) {
  item("1000001",
       pagina("1000001", "Casa da Praia", "[2000002, 1000001, 3000003, 2000002, 4000004]",
              R"([{"download": "https://patreon.com/x", "title": "Cabelo"}])"),
       "casa.package");
  item("2000002", pagina("2000002", "Sofá", "[]"), "sofa.package");
  item("3000003", pagina("3000003", "Mesa", "[]"), "mesa.package");
  apoio::ItemTsr falha;
  falha.status_arquivo = 500;
  sites.item_tsr("4000004", falha);
  // Both ids count as downloaded before, yet only the required item is skipped; the main item is
  // fetched again and its entry replaced.
  store::save_manifest({{"3000003", "antigo.zip"}, {"1000001", "antigo.zip"}});
  Trabalhos t(ui);
  t.enfileirar(Job{TrabalhoTsr{"1000001"}}, "item 1000001 do TSR");
  t.esperar_ocioso();
  auto l = ui.linhas();
  std::string tudo = ui.texto();
  EXPECT_THAT(tudo, HasSubstr("\n=== Casa da Praia ===\nEste item precisa de 5 itens de CC.\n[1/5] "
                              "Baixando item 1000001…\n"));
  EXPECT_THAT(tudo,
              HasSubstr("[3/5] Baixando item 3000003…\n    já foi baixado antes — pulando.\n"));
  EXPECT_THAT(tudo,
              HasSubstr("[4/5] Baixando item 2000002…\n    já foi baixado antes — pulando.\n"));
  EXPECT_THAT(
      tudo,
      HasSubstr("[5/5] Baixando item 4000004…\n    ERRO: Download do arquivo respondeu 500\n"));
  EXPECT_THAT(
      tudo,
      HasSubstr("\nConcluído! 2 arquivo(s) em Mods, 0 arquivo(s) em Tray.\n"
                "\nATENÇÃO: 1 item(ns) são de OUTROS sites e precisam ser baixados manualmente:\n"
                "  - Cabelo: https://patreon.com/x\n"));
  std::vector<std::string> status;
  for (const auto& s : ui.status()) status.push_back(s.texto);
  // The total of 5 is the main item plus the required list without the main item's own id:
  // 2000002, 3000003, 2000002, 4000004. The repeated 2000002 keeps its place and is skipped as
  // already downloaded, because its first download entered the manifest.
  EXPECT_THAT(
      status,
      ElementsAre("Conectando ao The Sims Resource…", "Baixando 1 de 5 (item principal)…",
                  "Baixando 2 de 5 (CC necessário 1)…", "Baixando 3 de 5 (CC necessário 2)…",
                  "Baixando 4 de 5 (CC necessário 3)…", "Baixando 5 de 5 (CC necessário 4)…",
                  "Concluído com erros — veja o registro abaixo."));
  EXPECT_EQ(ui.externos(),
            (std::vector<std::vector<ExternalLink>>{{{"https://patreon.com/x", "Cabelo"}}}));
  auto pasta = amb.jogo / "Mods" / "Baixados Automaticamente" / "Casa da Praia";
  EXPECT_TRUE(fs::exists(pasta / "casa.package"));
  EXPECT_TRUE(fs::exists(pasta / "sofa.package"));
  auto reg = store::load_registry();
  // Everything the job installed goes under one entry named after the main item, with the required
  // item's package included.
  ASSERT_EQ(reg.size(), 1u);
  EXPECT_EQ(reg["Casa da Praia"]["arquivos"].size(), 2u);
  auto man = store::load_manifest();
  EXPECT_EQ(man["1000001"], "1000001.zip");
  EXPECT_EQ(man["2000002"], "2000002.zip");
  // A failed item stays out of the manifest, so a later job does not skip it.
  EXPECT_FALSE(man.contains("4000004"));
}

TEST_F(JobTsr, OpcaoDesligadaSemTituloEDesafio) {
  // The page names no title, so the folder, the log header and the registry entry fall back to
  // "Item" and the id.
  item("1000001", "<html>{\"id\": 1000001, \"requiredDownloadIds\": [2000002]}</html>",
       "casa.package");
  // With required items turned off the list in the page is ignored, so the total is 1 and 2000002
  // needs no entry on the fake site.
  ui.requeridos = false;
  Trabalhos t(ui);
  t.enfileirar(Job{TrabalhoTsr{"1000001"}}, "x");
  apoio::ItemTsr d;
  d.pagina = "x";
  d.desafio = true;
  sites.item_tsr("5000005", d);
  t.enfileirar(Job{TrabalhoTsr{"5000005"}}, "y");
  // A job waiting for the browser does not keep the queue busy, so this returns with one download
  // still pending.
  t.esperar_ocioso();
  std::string tudo = ui.texto();
  EXPECT_THAT(tudo, HasSubstr("\n=== Item 1000001 ===\n[1/1] Baixando item 1000001…\n"));
  EXPECT_THAT(tudo, ::testing::Not(HasSubstr("precisa de")));
  EXPECT_TRUE(
      fs::exists(amb.jogo / "Mods" / "Baixados Automaticamente" / "Item 1000001" / "casa.package"));
  EXPECT_TRUE(store::load_registry().contains("Item 1000001"));
  // A challenge: the item page opens in the browser; the job waits for its file.
  EXPECT_THAT(tudo, HasSubstr("verificação anti-robô"));
  EXPECT_THAT(ui.paginas(), ElementsAre(sites.tsr_base() + "/downloads/details/id/5000005/"));
  EXPECT_EQ(ui.status().back(),
            (apoio::StatusGravado{"Aguardando o download no navegador… (1 pendente)",
                                  lurvana::Tom::aviso}));
  // A missing item ends the job under its own header, with what to do.
  t.enfileirar(Job{TrabalhoTsr{"9999999"}}, "z");
  // Item 9999999 was never registered on the fake site, and its job runs although the other still
  // waits for its file.
  t.esperar_ocioso();
  EXPECT_THAT(ui.texto(),
              HasSubstr("\n=== Item 9999999 ===\nERRO: O The Sims Resource não tem o item 9999999 "
                        "(a página respondeu 404).\nConfira o link: o criador pode ter removido o "
                        "item, ou o número no link está errado. Abra a página no navegador para "
                        "ver: " +
                        sites.tsr_base() + "/downloads/details/id/9999999/\n"));
}
