// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "lurvana/jobs/trabalhos.h"
#include "lurvana/sites/curseforge.h"
#include "lurvana/sites/galeria.h"
#include "lurvana/sites/tsr.h"
#include "lurvana/text/web.h"

using namespace lurvana;

TEST(Reconhecedores, IdDoTsr) {
  struct Caso {
    const char* link;
    std::optional<std::string> id;
  } casos[] = {
      {"https://www.thesimsresource.com/downloads/details/category/sims4/title/casa/id/1234567/",
       "1234567"},
      {"https://x.com/downloads/34/id/12", "12"},  // "/id/" is tried first
      {"https://x.com/downloads/0034/", "0034"},
      {"https://x.com/waiting/itemId/998877/", "998877"},
      {"https://x.com/?itemid=123", std::nullopt},
      {"https://x.com/?ID=123", std::nullopt},
      {"https://x.com/?a=1&id=456", "456"},
      {"id=789", "789"},
      {"https://x.com/x-id=5", "5"},
      {"https://x.com/x_id=5", std::nullopt},
      {"https://x.com/éid=5", std::nullopt},  // a non-ASCII letter before counts as a letter
      {"https://x.com/ID/77", std::nullopt},
      {"https://www.thesimsresource.com/", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(tsr::parse_item_id(c.link), c.id) << c.link;
}

TEST(Reconhecedores, SlugDaGaleria) {
  struct Caso {
    const char* link;
    std::optional<std::string> slug;
  } casos[] = {
      {"https://www.ea.com/pt-br/games/the-sims/the-sims-4/gallery/item/abc%2Bdef%3D%3D",
       "abc+def=="},
      {"https://www.EA.com/PT/games/the-sims/the-sims-4/gallery/item/xyz?x=1", "xyz"},
      {"https://www.ea.com/games/the-sims/the-sims-4/gallery/item/xyz/mais", "xyz"},
      {"https://www.ea.com/pt-br-xx/games/the-sims/the-sims-4/gallery/item/xyz", std::nullopt},
      {"https://www.ea.com/games/the-sims/the-sims-4/gallery/item/a%FFb%C3%A9%%zz+",
       "a\uFFFDbé%%zz+"},
      {"https://www.ea.com/games/the-sims/the-sims-4/gallery/", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(galeria::parse_gallery_slug(c.link), c.slug) << c.link;
}

TEST(Reconhecedores, LinkDoCurseForge) {
  using R = std::optional<std::pair<std::string, std::optional<std::string>>>;
  auto p = [](const char* proj, std::optional<std::string> f = std::nullopt) {
    return R(std::make_pair(std::string(proj), f));
  };
  struct Caso {
    const char* link;
    R ref;
  } casos[] = {
      {"https://www.curseforge.com/sims4/mods/MeuMod", p("sims4/mods/MeuMod")},
      {"https://www.curseforge.com/sims4/mods/meumod/", p("sims4/mods/meumod")},
      {"https://www.curseforge.com/sims4/mods/meumod/files", p("sims4/mods/meumod")},
      {"https://www.curseforge.com/SIMS4/mods/meumod/FILES/5007", p("SIMS4/mods/meumod", "5007")},
      {"https://www.curseforge.com/sims4/mods/meumod/download/99/", p("sims4/mods/meumod", "99")},
      {"https://www.curseforge.com/sims4/mods/meumod?x=1", p("sims4/mods/meumod")},
      {"https://www.curseforge.com/sims4/mods/meumod#y", p("sims4/mods/meumod")},
      {"https://www.curseforge.com/sims4/mods/meumod\n", p("sims4/mods/meumod")},
      {"https://www.curseforge.com/sims4/mods/meumod/description", std::nullopt},
      {"https://www.curseforge.com/sims4/mods/meumod/files/abc", std::nullopt},
      {"https://www.curseforge.com/sims4/mods/meumod/files/12ab", std::nullopt},
      {"https://www.curseforge.com/minecraft/mc-mods/jm", std::nullopt},
      {"https://www.curseforge.com/sims4/search?q=x", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(curseforge::parse_url(c.link), c.ref) << c.link;
}

TEST(Reconhecedores, LinksEmTexto) {
  std::string t =
      "Veja (https://a.com/x?y=1;z=2). e [https://b.com/c] ou thesimsresource.com/downloads/1;"
      " https://thesimsresource.com/downloads/1 www.patreon.com/p/abc... HTTPS://C.COM/D?!"
      " http://a.com/x?y=1;z=2 https://a.com/x?y=1;z=2 loja.com/x www.loja.com/y tumblr.com/ "
      "meupatreon.com/zz https://d.com/e\u00a0fim";
  std::vector<std::string> esperado = {
      "https://a.com/x?y=1;z=2",       "https://b.com/c", "https://thesimsresource.com/downloads/1",
      "https://www.patreon.com/p/abc", "HTTPS://C.COM/D", "http://a.com/x?y=1;z=2",
      "https://patreon.com/zz",        "https://d.com/e"};
  EXPECT_EQ(galeria::extract_links(t), esperado);
  EXPECT_TRUE(galeria::extract_links(std::nullopt).empty());
  EXPECT_TRUE(galeria::extract_links("").empty());
}

TEST(Classificacao, Tabela) {
  struct Caso {
    const char* texto;
    const char* tipo;  // nullptr: refused
    const char* descricao;
  } casos[] = {
      {"https://www.thesimsresource.com/downloads/details/id/1234567/", "tsr",
       "item 1234567 do TSR"},
      {"HTTPS://WWW.THESIMSRESOURCE.COM/downloads/details/id/1234567/", "tsr",
       "item 1234567 do TSR"},
      {"https://www.TheSimsResource.com/DOWNLOADS/DETAILS/ID/1234567/", nullptr, nullptr},
      {"https://www.thesimsresource.com/", nullptr, nullptr},
      {"https://outro.com/?u=https://www.thesimsresource.com/id/55", "tsr", "item 55 do TSR"},
      {"https://www.ea.com/games/the-sims/the-sims-4/gallery/item/x?r=curseforge.com", "galeria",
       "item da Galeria"},
      {"https://www.curseforge.com/sims4/mods/mod", "curseforge", "mod do CurseForge"},
      {"https://www.curseforge.com/sims4/search", nullptr, nullptr},
      {"www.loja.com/arquivo.zip", "direto", "download direto"},
      {"HTTP://LOJA.COM/A.ZIP", "direto", "download direto"},
      {"ftp://loja.com/a.zip", nullptr, nullptr},
      {"loja.com/a.zip", nullptr, nullptr},
  };
  for (const auto& c : casos) {
    auto r = classificar_link(c.texto);
    if (!c.tipo) {
      EXPECT_FALSE(r) << c.texto;
      continue;
    }
    ASSERT_TRUE(r) << c.texto;
    const std::string d = descrever(r->first);
    EXPECT_EQ(d.substr(0, d.find(' ')), c.tipo) << c.texto;
    EXPECT_EQ(r->second, c.descricao) << c.texto;
  }
  EXPECT_EQ(std::get<TrabalhoDireto>(classificar_link("www.loja.com/a.zip")->first).url,
            "https://www.loja.com/a.zip");
  EXPECT_EQ(std::get<TrabalhoDireto>(classificar_link("HTTP://LOJA.COM/A.ZIP")->first).url,
            "HTTP://LOJA.COM/A.ZIP");
  EXPECT_EQ(std::get<TrabalhoCurseForge>(
                classificar_link("https://www.curseforge.com/sims4/mods/M/files/9")->first)
                .ref,
            (CurseForgeRef{"sims4/mods/M", "9"}));
}

TEST(Web, CodificacaoEReferencias) {
  EXPECT_EQ(text::form_encode("a b+c/é~_.-"), "a+b%2Bc%2F%C3%A9~_.-");
  EXPECT_EQ(text::percent_encode("a b/c+=", true), "a%20b/c%2B%3D");
  EXPECT_EQ(text::percent_encode("a/+="), "a%2F%2B%3D");
  EXPECT_EQ(text::percent_decode("%E2%82"), "\uFFFD");  // one replacement per maximal subpart
  EXPECT_EQ(text::percent_decode("%F0%80%80"), "\uFFFD\uFFFD\uFFFD");
  struct Caso {
    const char* entrada;
    const char* saida;
  } casos[] = {
      {"&quot;id&quot;: 1", "\"id\": 1"},
      {"&amp;&lt;&gt;", "&<>"},
      {"&amp", "&"},
      {"&notit;", "¬it;"},
      {"&notin;", "∉"},
      {"&#128;&#x80;", "€€"},
      {"&#0;&#xD800;&#1114112;", "\uFFFD\uFFFD\uFFFD"},
      {"&#;&#x;&q", "&#;&#x;&q"},
      {"&#39&#x27;", "''"},
      {"&NotEqualTilde;", "≂̸"},
      {"&AMP;x", "&x"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(text::decode_html_references(c.entrada), c.saida) << c.entrada;
}
