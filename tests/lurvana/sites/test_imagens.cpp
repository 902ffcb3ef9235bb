// SPDX-License-Identifier: GPL-3.0-or-later
// The pages' pictures: read from the item page or the site's answer, fetched
// once at install, kept under the entry's name, gone with the entry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lurvana/install/biblioteca.h"
#include "lurvana/install/installer.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/limites.h"
#include "lurvana/sites/curseforge.h"
#include "lurvana/sites/imagem.h"
#include "lurvana/sites/tsr.h"
#include "support/apoio.h"
#include "support/sites_falsos.h"

using namespace lurvana;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string JPEG = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + "resto";
const std::string PNG = std::string("\x89PNG\r\n\x1A\n", 8) + "resto";

class ImagensDasPaginas : public ::testing::Test {
 protected:
  apoio::Ambiente amb;
  apoio::SitesFalsos sites;
  apoio::EnderecosFalsos enderecos{sites};
  apoio::UiGravador ui;
  std::string zip_com(const std::string& nome) {
    apoio::PastaTemp t;
    apoio::escrever_zip(t / "x.zip", {{nome, "pkg"}});
    return apoio::ler(t / "x.zip");
  }
  const biblioteca::Item* item(const std::vector<biblioteca::Item>& itens, const std::string& n) {
    for (const auto& i : itens) {
      if (i.nome == n) return &i;
    }
    return nullptr;
  }
};

}  // namespace

TEST(PaginaTsr, ImagemDaPagina) {
  struct Caso {
    const char* cabeca;
    std::string esperado;
  } casos[] = {
      {R"(<meta property="og:image" content="https://static.thesimsresource.com/a.jpg?x=1&y=2">)",
       "https://static.thesimsresource.com/a.jpg?x=1&y=2"},
      {R"(<META content='https://www.thesimsresource.com/b.png' property='og:image' />)",
       "https://www.thesimsresource.com/b.png"},
      {R"(<meta property="og:image" content="//static.thesimsresource.com/c.jpg">)",
       "https://static.thesimsresource.com/c.jpg"},
      {R"(<meta property="og:image" content="/scaled/d.jpg">)", "/scaled/d.jpg"},
      {R"(<meta property="og:title" content="https://x/e.jpg">)", ""},
      {"", ""},
  };
  for (const auto& c : casos) {
    const std::string pagina = std::string("<html><head>") + c.cabeca +
                               "<title>Sofá</title></head><body>{\"id\": 1}</body></html>";
    EXPECT_EQ(tsr::ler_pagina(pagina, "1").imagem, c.esperado) << c.cabeca;
  }
}

TEST(ImagemDaGaleria, CamposConhecidos) {
  EXPECT_EQ(sites::imagem_da_galeria(json{{"imageUri", "https://a/1.jpg"}}), "https://a/1.jpg");
  EXPECT_EQ(sites::imagem_da_galeria(json{{"images", {"https://a/2.jpg"}}}), "https://a/2.jpg");
  EXPECT_EQ(sites::imagem_da_galeria(json{{"imageUris", {{"large", "https://a/3.jpg"}}}}),
            "https://a/3.jpg");
  EXPECT_EQ(sites::imagem_da_galeria(json{{"imageUri", 5}, {"name", "x"}}), "");
  EXPECT_EQ(sites::imagem_da_galeria(json::array()), "");
}

// A TSR item's preview is kept under the entry's name, the library shows
// it, and it goes when the item is uninstalled.
TEST_F(ImagensDasPaginas, TsrGuardaMostraEApaga) {
  apoio::ItemTsr i;
  // A path on the site's own host.
  i.pagina =
      "<html><head><meta property=\"og:image\" content=\"/img/casa.jpg\"><title>Casa</title>"
      "</head><body>{\"id\": 1000001}</body></html>";
  i.conteudo = zip_com("casa.package");
  i.content_disposition = "attachment; filename=\"casa.zip\"";
  sites.item_tsr("1000001", i);
  sites.rota("/tsr/img/casa.jpg", 200, {{"Content-Type", "image/jpeg"}}, JPEG);
  Trabalhos t(ui);
  t.enfileirar(Job{TrabalhoTsr{"1000001"}}, "item");
  t.esperar_ocioso();
  const fs::path foto = biblioteca::imagem_da_pagina("Casa", ".jpg");
  ASSERT_TRUE(fs::exists(foto)) << ui.texto();
  EXPECT_EQ(apoio::ler(foto), JPEG);
  EXPECT_THAT(ui.texto(), Not(HasSubstr("sem a imagem")));
  const auto itens = biblioteca::ler();
  const auto* casa = item(itens, "Casa");
  ASSERT_NE(casa, nullptr);
  EXPECT_EQ(casa->imagem, text::path_to_utf8(foto));
  ASSERT_EQ(ui.resultados().size(), 1u);
  EXPECT_EQ(ui.resultados()[0].desfecho, Desfecho::concluido);

  t.enfileirar(Job{TrabalhoDesinstalar{{"Casa"}}}, "desinstalar");
  t.esperar_ocioso();
  EXPECT_FALSE(fs::exists(foto));
}

// Whatever goes wrong with the picture is one line; the item is installed
// and the job ends as it would without it.
TEST_F(ImagensDasPaginas, FalhaDaImagemNuncaFalhaOItem) {
  const std::string grande(limites::MINIATURA_MAX_BYTES + 1, '\xFF');
  sites.rota("/img/404.png", 404, {}, "nada");
  sites.rota("/img/texto.png", 200, {}, "<html>não é imagem</html>");
  sites.rota("/img/grande.jpg", 200, {}, grande);
  sites.rota("/img/ok.png", 200, {}, PNG);
  // A host the site does not use (the name, not the address, decides).
  const std::string fora = "http://localhost:" + sites.raiz().substr(sites.raiz().rfind(':') + 1);
  struct Caso {
    const char* projeto;
    std::string imagem;
    const char* linha;  // "" the picture is kept
  } casos[] = {
      {"a", sites.raiz() + "/img/404.png", "(sem a imagem da página: o site respondeu 404)"},
      {"b", sites.raiz() + "/img/texto.png",
       "(sem a imagem da página: não é uma imagem JPEG ou PNG)"},
      {"c", sites.raiz() + "/img/grande.jpg", "(sem a imagem da página: "},
      {"d", fora + "/img/ok.png", "(sem a imagem da página: endereço fora do site (localhost:"},
      {"e", "file:///etc/passwd", "(sem a imagem da página: endereço fora do site"},
      {"f", sites.raiz() + "/img/ok.png", ""},
  };
  Trabalhos t(ui);
  int n = 0;
  for (const auto& c : casos) {
    const std::string p = std::string("sims4/mods/") + c.projeto;
    json proj = {{"title", std::string("Mod ") + c.projeto},
                 {"thumbnail", c.imagem},
                 {"files", {{{"id", 10 + n}, {"name", std::string(c.projeto) + ".zip"}}}}};
    sites.rota("/cfapi/" + p, 200, {}, proj.dump());
    sites.rota("/cdn/files/0/" + std::to_string(10 + n) + "/" + c.projeto + ".zip", 200, {},
               zip_com(std::string(c.projeto) + ".package"));
    t.enfileirar(Job{TrabalhoCurseForge{CurseForgeRef{p, std::nullopt}}}, c.projeto);
    ++n;
  }
  t.esperar_ocioso();
  const auto r = ui.resultados();
  ASSERT_EQ(r.size(), std::size(casos));
  const std::string tudo = ui.texto();
  for (std::size_t i = 0; i < std::size(casos); ++i) {
    const auto& c = casos[i];
    const std::string nome = std::string("Mod ") + c.projeto;
    EXPECT_EQ(r[i].desfecho, Desfecho::concluido) << c.projeto;
    EXPECT_TRUE(store::load_registry().contains(nome)) << c.projeto;
    const bool guardada = fs::exists(biblioteca::imagem_da_pagina(nome, ".png")) ||
                          fs::exists(biblioteca::imagem_da_pagina(nome, ".jpg"));
    if (*c.linha) {
      EXPECT_THAT(tudo, HasSubstr(c.linha)) << c.projeto;
      EXPECT_FALSE(guardada) << c.projeto;
    } else {
      EXPECT_TRUE(guardada) << c.projeto;
    }
  }
}

// A Gallery item's image is the installation's picture.
TEST_F(ImagensDasPaginas, GaleriaGuardaAImagemDoItem) {
  apoio::ItemTsr i;
  i.pagina = "<title>Cabelo</title>";
  i.conteudo = zip_com("cabelo.package");
  sites.item_tsr("1234567", i);
  sites.rota("/img/lote.jpg", 200, {}, JPEG);
  json dados = {{"data",
                 {{"name", "Lote"},
                  {"imageUri", sites.raiz() + "/img/lote.jpg"},
                  {"description", "https://www.thesimsresource.com/downloads/1234567"}}}};
  sites.rota("/galeria/ugx/the-sims-4/item/g1", 200, {}, dados.dump());
  Trabalhos t(ui);
  t.enfileirar(Job{TrabalhoGaleria{"g1"}}, "galeria");
  t.esperar_ocioso();
  EXPECT_EQ(apoio::ler(biblioteca::imagem_da_pagina("Galeria - Lote", ".jpg")), JPEG) << ui.texto();
}
