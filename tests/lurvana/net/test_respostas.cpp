// SPDX-License-Identifier: GPL-3.0-or-later
// What the sites answer and how the program reads it: error bodies that never
// end, waits, compressed answers, odd addresses and names, JSON members that
// are "set", and the Portuguese a player reads when something fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "lurvana/jobs/trabalhos.h"
#include "lurvana/net/http.h"
#include "lurvana/sites/curseforge.h"
#include "lurvana/sites/direto.h"
#include "lurvana/sites/galeria.h"
#include "lurvana/sites/tsr.h"
#include "lurvana/text/web.h"
#include "support/apoio.h"
#include "support/sites_falsos.h"

using namespace lurvana;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

class Respostas : public ::testing::Test {
 protected:
  apoio::Ambiente amb;
  apoio::SitesFalsos sites;
  apoio::EnderecosFalsos enderecos{sites};
  apoio::UiGravador ui;
};

}  // namespace

// An error answer whose body never ends must not hold the job (or the queue).
TEST_F(Respostas, CorpoDeErroSemFimTerminaLogo) {
  sites.rota_em_pedacos("/sem-fim.zip", 404, {std::string(65536, 'x')}, 0, /*sem_fim=*/true);
  auto d = amb.raiz.path() / "downloads";
  try {
    direto::download(sites.raiz() + "/sem-fim.zip", d);
    ADD_FAILURE() << "sem erro";
  } catch (const direto::DiretoError& e) {
    EXPECT_STREQ(e.what(),
                 "O site respondeu 404: o arquivo não está mais nesse endereço (o link mudou ou "
                 "expirou). Abra a página de onde o link veio e copie o link de novo.");
  }
  EXPECT_FALSE(fs::exists(d / "sem-fim.zip"));
  // The TSR file address, through the whole protocol.
  apoio::ItemTsr item;
  item.pagina = "x";
  item.polls = {R"({"url":")" + sites.raiz() + R"(/sem-fim.zip"})"};
  sites.item_tsr("1000001", item);
  auto s = tsr::new_session();
  EXPECT_THROW(tsr::download_item(*s, "1000001", d), tsr::TsrError);
  // A plain read of an error page ends the same way, keeping its prefix.
  net::Sessao simples(false);
  auto r = simples.get({sites.raiz() + "/sem-fim.zip", {}, {}, 5s});
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.corpo.size(), 256u * 1024u);
}

// "No data for N seconds" is the time since the last byte: a slow but steady
// answer finishes; a stall after a burst is cut.
TEST_F(Respostas, EsperaContadaDesdeOUltimoByte) {
  sites.rota_em_pedacos("/gotas", 200, {"a", "b", "c", "d"}, 1200);
  net::Sessao s(false);
  auto r = s.get({sites.raiz() + "/gotas", {}, {}, 2000ms});
  EXPECT_EQ(r.corpo,
            "abcd");  // 1 byte every 1.2 s: below 1 byte/s on average, but no wait reaches 2 s

  sites.rota_em_pedacos("/para", 200, {std::string(100000, 'x'), "fim"}, 2000);
  auto d = amb.raiz.path() / "d";
  fs::create_directories(d);
  try {
    s.baixar({sites.raiz() + "/para", {}, {}, 800ms},
             [&](const net::Resposta&) { return d / "p"; });
    ADD_FAILURE() << "sem erro";
  } catch (const net::TransporteError& e) {
    EXPECT_EQ(e.tipo, net::TransporteError::Tipo::tempo);
    EXPECT_THAT(e.what(), HasSubstr("demorou demais para responder"));
  }
  EXPECT_FALSE(fs::exists(d / "p"));  // nothing partial stays behind
}

// Every request asks for compression and undoes it (plain ones too).
TEST_F(Respostas, RequisicaoSimplesDesfazGzip) {
  sites.rota("/api.json", 200, {{"Content-Encoding", "gzip"}, {"Content-Type", "application/json"}},
             apoio::gzip(R"({"title":"Olá"})"));
  net::Sessao s(false);
  auto r = s.get({sites.raiz() + "/api.json", {}, {}, 5s});
  EXPECT_EQ(r.corpo, R"({"title":"Olá"})");
  EXPECT_THAT(sites.requisicoes().back().header("Accept-Encoding"), HasSubstr("gzip"));
  // A compressed file download is saved as the file itself.
  auto d = amb.raiz.path() / "d";
  sites.rota("/mod.package", 200, {{"Content-Encoding", "gzip"}}, apoio::gzip("DBPF pacote"));
  auto p = direto::download(sites.raiz() + "/mod.package", d);
  EXPECT_EQ(apoio::ler(p), "DBPF pacote");
}

// Addresses are sent as a browser sends them.
TEST_F(Respostas, EnderecoComEspacoEAcentos) {
  sites.rota("/Meu CC/Casa Água.package", 200, {}, "pkg");
  auto d = amb.raiz.path() / "d";
  auto p = direto::download(sites.raiz() + "/Meu CC/Casa Água.package", d);
  EXPECT_EQ(p.filename(), text::to_path("Casa Água.package"));
  EXPECT_EQ(sites.requisicoes().back().target, "/Meu%20CC/Casa%20%C3%81gua.package");
  struct Caso {
    const char* entrada;
    const char* saida;
  } casos[] = {
      {"https://h/a b?q=x y#f g", "https://h/a%20b?q=x%20y#f%20g"},
      {"https://h/%20ja/a%2Fb", "https://h/%20ja/a%2Fb"},  // already escaped: unchanged
      {"https://h/<x>\"{}`|", "https://h/%3Cx%3E%22%7B%7D%60|"},
      {"https://h/\t\x7f", "https://h/%09%7F"},
      {"https://h", "https://h"},
  };
  for (const auto& c : casos) EXPECT_EQ(text::escapar_url(c.entrada), c.saida) << c.entrada;
}

// A downloaded file's name never holds control characters or a device name.
TEST_F(Respostas, NomesDeArquivoBaixado) {
  struct Caso {
    const char* cd;
    const char* url;
    const char* nome;
  } casos[] = {
      {"", "https://h/a%00b.package", "a_b.package"},
      {"", "https://h/a%0A%1Fb%7F.zip", "a__b_.zip"},
      {"attachment; filename=\"NUL.package\"", "https://h/x", "_NUL.package"},
      {"attachment; filename=\"con.zip\"", "https://h/x", "_con.zip"},
      {"", "https://h/aux", "_aux"},
      {"", "https://h/COM1.tar.zip", "_COM1.tar.zip"},
      {"", "https://h/lpt9 .package", "_lpt9 .package"},
      {"attachment; filename=\"casa.zip. . \"", "https://h/x", "casa.zip"},
      {"attachment; filename=\"console.zip\"", "https://h/x", "console.zip"},
  };
  for (const auto& c : casos) {
    net::Resposta r;
    if (*c.cd) r.headers["content-disposition"] = c.cd;
    EXPECT_EQ(direto::_nome_do_download(r, c.url), c.nome) << c.cd << " " << c.url;
  }
  net::Resposta r;
  r.headers["content-disposition"] = "attachment; filename=\"a\x01.zip\"";
  EXPECT_EQ(tsr::_filename_from_headers(r, "tsr_1.zip"), "a_.zip");
  r.headers["content-disposition"] = "attachment; filename=\"prn.package\"";
  EXPECT_EQ(tsr::_filename_from_headers(r, "tsr_1.zip"), "_prn.package");
  // Saved under exactly the name that is logged.
  sites.rota("/x\x01y.package", 200, {}, "pkg");
  std::vector<std::string> linhas;
  auto d = amb.raiz.path() / "d";
  auto p = direto::download(sites.raiz() + "/x%01y.package", d,
                            [&](const std::string& l) { linhas.push_back(l); });
  EXPECT_THAT(linhas, ElementsAre("    arquivo salvo: x_y.package"));
  EXPECT_TRUE(fs::exists(d / "x_y.package"));
  EXPECT_EQ(p, d / "x_y.package");
}

// "Set" means present, not null, not zero, not false, not an empty text.
TEST_F(Respostas, MembrosDefinidos) {
  const json files = json::array({{{"id", 5}, {"name", "velho.zip"}},
                                  {{"id", 9}, {"name", "novo.zip"}},
                                  {{"id", 7}, {"name", "meio.zip"}}});
  for (const json& download : {json{{"id", 7}, {"name", ""}}, json{{"id", ""}, {"name", "a.zip"}},
                               json{{"id", 0}, {"name", "a.zip"}}, json{{"id", 7}, {"name", false}},
                               json{{"id", nullptr}, {"name", "a.zip"}}}) {
    json proj = {{"files", files}, {"download", download}};
    EXPECT_EQ(curseforge::pick_file(proj), std::make_pair(9LL, std::string("novo.zip")))
        << download.dump();
  }
  // An id too large for an integer is an answer we do not understand.
  for (const json& id : {json(1e300), json(-1e300), json(18446744073709551615ULL), json(2.5)}) {
    json proj = {{"files", json::array({{{"id", id}, {"name", "x.zip"}}})}};
    try {
      curseforge::pick_file(proj);
      ADD_FAILURE() << id.dump();
    } catch (const curseforge::CurseForgeError& e) {
      EXPECT_STREQ(e.what(), "Resposta inesperada do CurseForge.") << id.dump();
    }
    json com_download = {{"download", {{"id", id}, {"name", "x.zip"}}}};
    EXPECT_THROW(curseforge::pick_file(com_download), curseforge::CurseForgeError) << id.dump();
  }
  // The gallery's "data".
  for (const char* corpo : {R"({"data": ""})", R"({"data": false})", R"({"data": 0})",
                            R"({"data": {}})", R"({"data": null})", "{}"}) {
    sites.rota("/galeria/ugx/the-sims-4/item/x", 200, {}, corpo);
    try {
      galeria::fetch_item("x");
      ADD_FAILURE() << corpo;
    } catch (const galeria::GaleriaError& e) {
      EXPECT_STREQ(e.what(), "A Galeria devolveu um item vazio.") << corpo;
    }
  }
}

// Required item ids keep their digits exactly as written, however long.
TEST(RespostasTsr, IdsLongosFicamComoEscritos) {
  const std::string pagina =
      "{\"id\": 1234567, \"requiredDownloadIds\": [12345678901234567890123, 2000002, "
      "\"3000003\", 1e5, {\"x\": 1}, 99999999999999999999]}";
  EXPECT_THAT(tsr::ler_pagina(pagina, "1234567").required_ids,
              ElementsAre("12345678901234567890123", "2000002", "3000003", "1e5", "{\"x\":1}",
                          "99999999999999999999"));
}

// The packs line keeps a separator for every pack, named or not.
TEST_F(Respostas, PacotesComNomeVazio) {
  sites.rota("/galeria/ugx/the-sims-4/item/p", 200, {},
             R"({"data": {"name": "Casa", "requiredPacks": [{"displayName": ""},
                {"displayName": "Vida Campestre"}, {"packCode": ""}, {"displayName": "Ilhas"}]}})");
  Trabalhos t(ui);
  t.enfileirar(Job{TrabalhoGaleria{"p"}}, "g");
  t.esperar_ocioso();
  EXPECT_THAT(ui.texto(), HasSubstr("\nPacotes necessários: , Vida Campestre, , Ilhas\n"));
}

// Failures are never shown as success, and say what happened in Portuguese.
TEST_F(Respostas, FalhasDeConexaoEmPortugues) {
  // A port nobody listens on.
  Trabalhos t(ui);
  t.enfileirar(Job{TrabalhoDireto{"http://127.0.0.1:1/casa.zip"}}, "a");
  t.esperar_ocioso();
  EXPECT_THAT(ui.linhas().back(),
              ::testing::StartsWith("ERRO: Não consegui conectar a 127.0.0.1:1. Verifique sua "
                                    "internet e tente de novo. (sem conexão: "));
  // libcurl's own English never reaches the player.
  EXPECT_THAT(ui.linhas().back(), ::testing::Not(HasSubstr("connect to server")));
  EXPECT_THAT(ui.linhas().back(), ::testing::Not(HasSubstr("Failed")));
  EXPECT_EQ(ui.status().back(),
            (apoio::StatusGravado{"Deu erro — veja o registro abaixo.", Tom::erro}));
  for (const auto& s : ui.status()) EXPECT_NE(s.texto, "Esse link precisa de download manual.");
  // An unknown host.
  try {
    net::Sessao s(false);
    s.get({"http://host-que-nao-existe.invalid/x", {}, {}, 5s});
    ADD_FAILURE();
  } catch (const net::TransporteError& e) {
    EXPECT_EQ(e.tipo, net::TransporteError::Tipo::conexao);
    EXPECT_THAT(e.what(), HasSubstr("Não consegui conectar a host-que-nao-existe.invalid."));
    EXPECT_THAT(e.what(), HasSubstr("(endereço não encontrado: "));
  }
  // A job that installed nothing says so, in orange.
  apoio::UiGravador ui2;
  Trabalhos t2(ui2);
  apoio::PastaTemp pc;
  apoio::escrever(pc / "leia.txt", "só texto");
  t2.enfileirar(Job{TrabalhoLocal{std::vector<std::string>{text::path_to_utf8(pc / "leia.txt")}}},
                "x");
  t2.esperar_ocioso();
  EXPECT_EQ(ui2.linhas().back(), "Nenhum arquivo do jogo foi instalado.");
  EXPECT_EQ(ui2.status().back(),
            (apoio::StatusGravado{"Pronto, mas nada foi instalado — veja o registro abaixo.",
                                  Tom::aviso}));
}

TEST(MensagensDeErro, CausasDoSistemaEmPortugues) {
  struct Caso {
    std::errc e;
    const char* causa;
  } casos[] = {
      {std::errc::no_space_on_device, "disco cheio ("},
      {std::errc::permission_denied, "sem permissão ("},
      {std::errc::read_only_file_system, "sem permissão ("},
      {std::errc::text_file_busy, "arquivo em uso por outro programa ("},
      {std::errc::filename_too_long, "caminho longo demais ("},
      {std::errc::not_a_directory, "um arquivo tem o nome de uma pasta do caminho ("},
  };
  for (const auto& c : casos) {
    auto ec = std::make_error_code(c.e);
    // Portuguese only: the system's English text never reaches the player.
    EXPECT_EQ(causa_sistema(ec), c.causa + ("código " + std::to_string(ec.value())) + ")");
  }
  // Real failures of the file system, whatever codes this system gives them.
  apoio::PastaTemp t;
  apoio::escrever(t / "arquivo", "a");
  apoio::escrever(t / "cheia" / "x", "x");
  std::error_code ec;
  const std::vector<std::pair<std::string, std::function<void()>>> falhas = {
      {"arquivo ou pasta não encontrado (", [&] { (void)fs::file_size(t / "sumiu", ec); }},
      {"já existe um arquivo com esse nome (",
       [&] { fs::copy_file(t / "arquivo", t / "arquivo", ec); }},
  };
  for (const auto& [causa, falhar] : falhas) {
    ec.clear();
    falhar();
    ASSERT_TRUE(ec) << causa;
    EXPECT_EQ(causa_sistema(ec), causa + "código " + std::to_string(ec.value()) + ")");
  }
  // A folder under a file, or a folder that is not empty removed: each system
  // has its own word for them (Wine says "access denied" for the second), never
  // "erro do sistema".
  fs::create_directories(t / "arquivo" / "sub", ec);
  ASSERT_TRUE(ec);
  EXPECT_THAT(causa_sistema(ec), Not(::testing::StartsWith("erro do sistema")));
  fs::remove(t / "cheia", ec);
  ASSERT_TRUE(ec);
  EXPECT_THAT(causa_sistema(ec), Not(::testing::StartsWith("erro do sistema")));
#ifdef _WIN32
  // Windows' own codes.
  for (const auto& [codigo, causa] :
       std::vector<std::pair<int, std::string>>{{5, "sem permissão ("},
                                                {32, "arquivo em uso por outro programa ("},
                                                {112, "disco cheio ("},
                                                {2, "arquivo ou pasta não encontrado ("},
                                                {123, "nome de arquivo inválido ("},
                                                {206, "caminho longo demais ("},
                                                {145, "a pasta não está vazia ("}}) {
    std::error_code w(codigo, std::system_category());
    EXPECT_EQ(causa_sistema(w), causa + "código " + std::to_string(codigo) + ")");
  }
#endif
  // What the worker logs for the standard library's own exceptions.
  fs::filesystem_error fe("cannot create directories", fs::path("/x/y"),
                          std::make_error_code(std::errc::not_a_directory));
  EXPECT_THAT(mensagem_de(fe),
              ::testing::StartsWith("Não consegui mexer no arquivo /x/y: um arquivo tem o nome"));
  EXPECT_THAT(mensagem_de(fe), Not(HasSubstr("filesystem error")));
  EXPECT_EQ(mensagem_de(std::runtime_error("")), "Erro inesperado.");
}
