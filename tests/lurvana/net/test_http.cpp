// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "lurvana/net/http.h"
#include "support/apoio.h"
#include "support/sites_falsos.h"

using namespace lurvana;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

std::string desafio() {
  return apoio::ler(std::string(LURVANA_FIXTURES) +
                    "/cloudflare/cloudflare-challenge-403-managed.html");
}

}  // namespace

TEST(Http, SessaoDeNavegadorCookiesCabecalhosEGzip) {
  apoio::SitesFalsos sites;
  sites.rota("/gz", 200, {{"Content-Encoding", "gzip"}, {"Content-Type", "text/plain"}},
             apoio::gzip("olá, gzip"));
  net::Sessao s;
  s.get({sites.tsr_base() + "/", {}, {}, std::chrono::seconds(5)});
  auto r = s.get({sites.raiz() + "/gz",
                  {{"a b", "c&d"}, {"vazio", ""}},
                  {{"X-Teste", "1"}},
                  std::chrono::seconds(5)});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.corpo, "olá, gzip");
  auto req = sites.requisicoes().back();
  EXPECT_EQ(req.target, "/gz?a+b=c%26d&vazio=");
  EXPECT_THAT(req.header("Cookie"), HasSubstr("visitante=sim"));
  EXPECT_THAT(req.header("User-Agent"), HasSubstr("Mozilla/5.0"));
  EXPECT_EQ(req.header("Accept-Language").rfind("pt-BR", 0), 0u);
  EXPECT_THAT(req.header("Accept-Encoding"), HasSubstr("gzip"));
  EXPECT_THAT(req.header("Accept-Encoding"), HasSubstr("deflate"));
  EXPECT_EQ(req.header("X-Teste"), "1");
  // A plain request carries no cookies.
  net::Sessao simples(false);
  simples.get({sites.raiz() + "/gz", {}, {}, std::chrono::seconds(5)});
  EXPECT_EQ(sites.requisicoes().back().header("Cookie"), "");
}

TEST(Http, RedirecionamentosEProtocolos) {
  apoio::SitesFalsos sites;
  for (int i = 0; i < 12; ++i) {
    sites.rota("/r" + std::to_string(i), 302, {{"Location", "/r" + std::to_string(i + 1)}}, "");
  }
  sites.rota("/r12", 200, {}, "fim");
  sites.rota("/ftp", 302, {{"Location", "ftp://127.0.0.1/x"}}, "");
  sites.rota("/arquivo", 302, {{"Location", "file:///etc/passwd"}}, "");
  net::Sessao s;
  auto r = s.get({sites.raiz() + "/r2", {}, {}, std::chrono::seconds(5)});  // 10 redirects: fine
  EXPECT_EQ(r.corpo, "fim");
  EXPECT_EQ(r.url_final, sites.raiz() + "/r12");
  EXPECT_THROW(s.get({sites.raiz() + "/r1", {}, {}, std::chrono::seconds(5)}),
               net::TransporteError);
  EXPECT_THROW(s.get({sites.raiz() + "/ftp", {}, {}, std::chrono::seconds(5)}),
               net::TransporteError);
  EXPECT_THROW(s.get({sites.raiz() + "/arquivo", {}, {}, std::chrono::seconds(5)}),
               net::TransporteError);
  EXPECT_THROW(s.get({"ftp://127.0.0.1/x", {}, {}, std::chrono::seconds(5)}), net::TransporteError);
}

TEST(Http, TempoSemDadosEConexaoRecusada) {
  apoio::SitesFalsos sites;
  sites.rota("/lento", 200, {}, "tarde", 2500);
  net::Sessao s;
  try {
    s.get({sites.raiz() + "/lento", {}, {}, std::chrono::seconds(1)});
    ADD_FAILURE();
  } catch (const net::TransporteError& e) {
    EXPECT_THAT(e.what(), HasSubstr("demorou demais"));
  }
  EXPECT_THROW(s.get({"http://127.0.0.1:1/", {}, {}, std::chrono::seconds(2)}),
               net::TransporteError);
}

TEST(Http, DesafiosAntiRobo) {
  apoio::SitesFalsos sites;
  sites.rota("/cf403", 403, {{"cf-mitigated", "challenge"}, {"Content-Type", "text/html"}},
             desafio());
  sites.rota("/cf503", 503, {{"Content-Type", "text/html"}},
             "<script>window._cf_chl_opt={}</script>");
  sites.rota("/cf429", 429, {}, "<script src='/cdn-cgi/challenge-platform/h/b'></script>");
  sites.rota("/cf200", 200, {{"cf-mitigated", "challenge"}}, "x");
  sites.rota("/plano403", 403, {{"Server", "cloudflare"}}, "error code: 1020 cdnjs.cloudflare.com");
  sites.rota("/longe", 403, {}, std::string(300 * 1024, ' ') + "_cf_chl_opt");
  net::Sessao s;
  for (const char* c : {"/cf403", "/cf503", "/cf429", "/cf200"}) {
    try {
      s.get({sites.raiz() + c, {}, {}, std::chrono::seconds(5)});
      ADD_FAILURE() << c;
    } catch (const net::TransporteError& e) {
      EXPECT_THAT(e.what(), HasSubstr("verificação anti-robô")) << c;
      EXPECT_THAT(e.what(), HasSubstr("Instalar arquivos do PC…")) << c;
    }
  }
  EXPECT_EQ(s.get({sites.raiz() + "/plano403", {}, {}, std::chrono::seconds(5)}).status, 403);
  EXPECT_EQ(s.get({sites.raiz() + "/longe", {}, {}, std::chrono::seconds(5)}).status, 403);
  // Never saved as a file.
  apoio::PastaTemp t;
  EXPECT_THROW(s.baixar({sites.raiz() + "/cf403", {}, {}, std::chrono::seconds(5)},
                        [&](const net::Resposta&) { return t / "x.zip"; }),
               net::TransporteError);
  EXPECT_THROW(s.baixar({sites.raiz() + "/cf200", {}, {}, std::chrono::seconds(5)},
                        [&](const net::Resposta&) { return t / "y.zip"; }),
               net::TransporteError);
  EXPECT_TRUE(fs::is_empty(t.path()));
}

TEST(Http, DownloadEmStream) {
  apoio::SitesFalsos sites;
  std::string grande(300000, 'x');
  for (std::size_t i = 0; i < grande.size(); i += 7) grande[i] = static_cast<char>('a' + i % 26);
  sites.rota("/grande", 200, {{"Content-Disposition", "attachment; filename=\"g.bin\""}}, grande);
  sites.rota("/vazio", 200, {}, "");
  sites.rota("/nao", 404, {{"Content-Type", "text/html"}}, "<html>404</html>");
  sites.rota_cortada("/cortado", 100000, std::string(1000, 'c'));
  net::Sessao s(false);
  apoio::PastaTemp t;
  auto r = s.baixar(
      {sites.raiz() + "/grande", {}, {}, std::chrono::seconds(5)}, [&](const net::Resposta& resp) {
        EXPECT_EQ(resp.header("content-disposition"), "attachment; filename=\"g.bin\"");
        return t / "g.bin";
      });
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.corpo.empty());
  EXPECT_EQ(apoio::ler(t / "g.bin"), grande);
  s.baixar({sites.raiz() + "/vazio", {}, {}, std::chrono::seconds(5)},
           [&](const net::Resposta&) { return t / "v"; });
  EXPECT_TRUE(fs::exists(t / "v"));
  EXPECT_EQ(fs::file_size(t / "v"), 0u);
  auto n =
      s.baixar({sites.raiz() + "/nao", {}, {}, std::chrono::seconds(5)}, [&](const net::Resposta&) {
        ADD_FAILURE();
        return t / "nao";
      });
  EXPECT_EQ(n.status, 404);
  EXPECT_FALSE(fs::exists(t / "nao"));
  EXPECT_THROW(s.baixar({sites.raiz() + "/cortado", {}, {}, std::chrono::seconds(5)},
                        [&](const net::Resposta&) { return t / "c"; }),
               net::TransporteError);
}

// A secret meant for some domains goes only where libcurl itself connects
// under them, over HTTPS, with no user information in the address.
TEST(Http, SegredoSoParaOHostCerto) {
  const std::vector<std::string> dominios = {"curseforge.com", "forgecdn.net"};
  struct Caso {
    const char* url;
    bool leva;
  } casos[] = {
      {"https://edge.forgecdn.net/files/1/2/a.zip", true},
      {"https://EDGE.ForgeCDN.net/files/1/2/a.zip", true},
      {"https://edge.forgecdn.net./files/1/2/a.zip", true},
      {"https://forgecdn.net:443/a.zip", true},
      {"https://www.curseforge.com/api", true},
      {"http://edge.forgecdn.net/files/1/2/a.zip", false},  // not over HTTPS
      {"https://edge.forgecdn.net:x@evil.test/leak", false},
      {"http://edge.forgecdn.net:x@evil.test/leak", false},
      {"https://user:pass@edge.forgecdn.net/a.zip", false},
      {"https://user@edge.forgecdn.net/a.zip", false},
      {"https://edge.forgecdn.net%40evil.test/a.zip", false},
      {"https://edge.forgecdn.net.evil.test/a.zip", false},
      {"https://evilforgecdn.net/a.zip", false},
      {"https://[::1]/a.zip", false},
      {"https://[::1]:443/edge.forgecdn.net", false},
      {"https://127.0.0.1/a.zip", false},
      {"ftp://edge.forgecdn.net/a.zip", false},
      {"edge.forgecdn.net/a.zip", false},
      {"", false},
  };
  for (const auto& c : casos) EXPECT_EQ(net::pode_levar_segredo(c.url, dominios), c.leva) << c.url;
  // HTTP only where it is allowed, and still never with user information.
  EXPECT_TRUE(net::pode_levar_segredo("http://edge.forgecdn.net/a", dominios, true));
  EXPECT_FALSE(net::pode_levar_segredo("http://edge.forgecdn.net:x@evil.test/", dominios, true));
  EXPECT_EQ(net::host_de("http://edge.forgecdn.net:x@evil.test:81/leak"), "evil.test:81");
}
