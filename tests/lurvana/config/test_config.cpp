#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lurvana/config/config.h"
#include "support/apoio.h"

using namespace lurvana;
namespace fs = std::filesystem;

TEST(Config, PastaDoJogoPadraoEConfigJson) {
  apoio::Ambiente amb(/*com_jogo=*/false);
  auto cfg = amb.app_dir / "config.json";
  // No config.json, no default folder.
  EXPECT_FALSE(config::ts4_dir());
  EXPECT_FALSE(config::mods_dir());
  EXPECT_FALSE(config::tray_dir());
  // The default folder appears: Mods and Tray need not exist.
  fs::create_directories(amb.jogo);
  EXPECT_EQ(config::ts4_dir(), amb.jogo);
  EXPECT_EQ(config::mods_dir(), amb.jogo / "Mods");
  EXPECT_EQ(config::tray_dir(), amb.jogo / "Tray");

  struct Caso {
    const char* nome;
    std::string conteudo;
    std::optional<fs::path> esperado;
  } casos[] = {
      {"pasta que não existe", R"({"ts4_dir": "/nao/existe/Sims"})", fs::path("/nao/existe/Sims")},
      {"ts4_dir vazio", R"({"ts4_dir": ""})", std::nullopt},
      {"erro de sintaxe", R"({"ts4_dir": "/x",})", amb.jogo},
      {"marca BOM", "\xEF\xBB\xBF{\"ts4_dir\": \"/x\"}", amb.jogo},
      {"outras chaves", R"({"tema": "escuro"})", amb.jogo},
      {"não é objeto", R"(["/x"])", amb.jogo},
      {"ts4_dir não é texto", R"({"ts4_dir": 5})", amb.jogo},
      {"UTF-8 inválido", "{\"ts4_dir\": \"/x\xFF\"}", amb.jogo},
      {"acentos", R"({"ts4_dir": "/home/joão/Jogos/Sims"})",
       lurvana::text::to_path("/home/joão/Jogos/Sims")},
  };
  for (const auto& c : casos) {
    apoio::escrever(cfg, c.conteudo);
    EXPECT_EQ(config::ts4_dir(), c.esperado) << c.nome;
  }
  // A change between two lookups takes effect at once.
  apoio::escrever(cfg, R"({"ts4_dir": "/a"})");
  EXPECT_EQ(config::mods_dir(), fs::path("/a/Mods"));
  apoio::escrever(cfg, R"({"ts4_dir": "/b"})");
  EXPECT_EQ(config::mods_dir(), fs::path("/b/Mods"));
  // The default is never written to the file.
  fs::remove(cfg);
  EXPECT_EQ(config::ts4_dir(), amb.jogo);
  EXPECT_FALSE(fs::exists(cfg));
}

TEST(Config, DocumentosMovidos) {
  apoio::Ambiente amb(false);
  auto movido = amb.raiz.path() / "D" / "Meus Documentos";
  fs::create_directories(movido / "Electronic Arts" / "The Sims 4");
  config::ambiente().documents_dir = [movido] { return movido; };
  EXPECT_EQ(config::ts4_dir(), movido / "Electronic Arts" / "The Sims 4");
}
