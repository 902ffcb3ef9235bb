/*
 * Checks, on files inside an apoio::Ambiente built by each test, how the game folder is looked up
 * and how the registry and manifest stores reach the disk. The lookup tests change config.json or
 * the documents_dir hook and ask again, so a lookup may not reuse an earlier answer. The store
 * tests save, then compare raw bytes, the neighbouring files in app_dir and what a new load
 * returns. Two of them make a second save fail and require the first one's bytes to survive.
 */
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

  // There are three outcomes. A non-empty string in ts4_dir is returned as written, even if the
  // folder doesn't exist; an empty string gives nullopt; a file that can't be parsed, or has no
  // string there, falls back to amb.jogo. The default folder exists by now, so nullopt and the
  // fallback can be told apart.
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
  // This test writes no config.json, so the result must come from appending Electronic Arts/The
  // Sims 4 to what the hook returns. The lambda holds its own copy of the path.
  config::ambiente().documents_dir = [movido] { return movido; };
  EXPECT_EQ(config::ts4_dir(), movido / "Electronic Arts" / "The Sims 4");
}

TEST(Stores, FormatoExatoEmBytes) {
  apoio::Ambiente amb;
  EXPECT_TRUE(store::load_registry().empty());
  EXPECT_TRUE(store::load_manifest().empty());

  config::Json reg = config::Json::object();
  reg["Casa da Vovó"] = {{"data", "2026-12-16"},
                         {"arquivos", {"C:\\Jogo\\Mods\\a.package", "/x/\"q\"\x01"}}};
  reg["Zeta"] = {{"data", "2026-01-02"}, {"arquivos", config::Json::array()}};
  reg["Alfa"] = config::Json::object();
  store::save_registry(reg);
  const std::string esperado =
      "{\n"
      "  \"Casa da Vovó\": {\n"
      "    \"data\": \"2026-12-16\",\n"
      "    \"arquivos\": [\n"
      "      \"C:\\\\Jogo\\\\Mods\\\\a.package\",\n"
      "      \"/x/\\\"q\\\"\\u0001\"\n"
      "    ]\n"
      "  },\n"
      "  \"Zeta\": {\n"
      "    \"data\": \"2026-01-02\",\n"
      "    \"arquivos\": []\n"
      "  },\n"
      "  \"Alfa\": {}\n"
      "}";
  EXPECT_EQ(apoio::ler(config::registry_file()), apoio::quebras_do_sistema(esperado));
  // Round trip keeps the insertion order, and replacing an entry keeps its place.
  auto lido = store::load_registry();
  lido["Casa da Vovó"] = {{"data", "2026-12-17"}, {"arquivos", config::Json::array()}};
  lido["Novo"] = config::Json::object();
  store::save_registry(lido);
  std::vector<std::string> chaves;
  auto final = store::load_registry();
  for (auto it = final.begin(); it != final.end(); ++it) chaves.push_back(it.key());
  EXPECT_EQ(chaves, (std::vector<std::string>{"Casa da Vovó", "Zeta", "Alfa", "Novo"}));

  store::save_manifest({{"123", "a.zip"}, {"cf:99", "b.zip"}});
  EXPECT_EQ(apoio::ler(config::manifest_file()),
            apoio::quebras_do_sistema("{\n  \"123\": \"a.zip\",\n  \"cf:99\": \"b.zip\"\n}"));
  store::save_manifest(config::Json::object());
  EXPECT_EQ(apoio::ler(config::manifest_file()), "{}");
}

TEST(Stores, ArquivoCorrompidoFicaGuardado) {
  apoio::Ambiente amb;
  // The text stops with three brackets still open, so it can't be parsed. Loading reports an empty
  // store, and the save that follows must not destroy these bytes.
  apoio::escrever(config::registry_file(), "{\"Casa\": {\"arquivos\": [\"/x\"");
  EXPECT_TRUE(store::load_registry().empty());
  store::save_registry({{"Novo", {{"data", "2026-01-01"}}}});
  std::vector<fs::path> guardados;
  for (const auto& e : fs::directory_iterator(amb.app_dir)) {
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    if (text::path_to_utf8(e.path().filename()).rfind("instalados.json.corrompido-", 0) == 0) {
      guardados.push_back(e.path());
    }
  }
  ASSERT_EQ(guardados.size(), 1u);
  EXPECT_EQ(apoio::ler(guardados[0]), "{\"Casa\": {\"arquivos\": [\"/x\"");
  EXPECT_EQ(store::load_registry().size(), 1u);
  // A valid store is simply replaced, nothing set aside.
  store::save_registry(config::Json::object());
  int n = 0;
  for (const auto& e : fs::directory_iterator(amb.app_dir))
    n += text::path_to_utf8(e.path()).find("corrompido") != std::string::npos;
  // The one match is the copy set aside earlier; a second would mean a readable store was treated
  // as damaged.
  EXPECT_EQ(n, 1);
}

TEST(Stores, GravacaoInterrompidaMantemOArquivoAntigo) {
  apoio::Ambiente amb;
  store::save_manifest({{"1", "um.zip"}});
  const std::string antes = apoio::ler(config::manifest_file());
  auto temporarios = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(amb.app_dir))
      n += text::path_to_utf8(e.path().filename()).rfind("itens_baixados.json.tmp-", 0) == 0;
    return n;
  };
  // Interrupted after the new bytes were written, before the rename.
  store::detail::antes_de_substituir = [&] {
    // The temporary file must already exist when the hook runs, so the throw lands just before the
    // old manifest would be replaced.
    EXPECT_EQ(temporarios(), 1);
    throw std::runtime_error("interrompido");
  };
  EXPECT_THROW(store::save_manifest({{"2", "dois.zip"}}), std::runtime_error);
  // The hook outlives this test and captures locals by reference. Left set, it would also make the
  // save below throw.
  store::detail::antes_de_substituir = nullptr;
  EXPECT_EQ(apoio::ler(config::manifest_file()), antes);
  EXPECT_EQ(temporarios(), 0);
  EXPECT_FALSE(store::load_manifest().contains("2"));  // memory follows the disk
  store::save_manifest({{"2", "dois.zip"}});
  EXPECT_TRUE(store::load_manifest().contains("2"));
}

// Writing the temporary file itself fails (the disk fills up): the old file
// stays, and the message says why in Portuguese.
TEST(Stores, DiscoCheioMantemOArquivoAntigo) {
  if (!apoio::LimiteDeTamanho::existe)
    GTEST_SKIP() << "sem limite de tamanho por processo neste sistema para simular o disco cheio";
  apoio::Ambiente amb;
  store::save_manifest({{"1", "um.zip"}});
  const std::string antes = apoio::ler(config::manifest_file());
  {
    // The inner block ends this object's lifetime before the files are read back. The new manifest
    // would take 21 bytes.
    apoio::LimiteDeTamanho limite(8);
    try {
      store::save_manifest({{"3", "tres.zip"}});
      // Reached only if the save returns normally; an exception of another type isn't caught here
      // and fails the test too.
      ADD_FAILURE();
    } catch (const ArquivoError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("Não consegui gravar"));
      EXPECT_THAT(e.what(), ::testing::HasSubstr(": disco cheio ("));
    }
  }
  EXPECT_EQ(apoio::ler(config::manifest_file()), antes);
  int temporarios = 0;
  for (const auto& e : fs::directory_iterator(amb.app_dir))
    temporarios +=
        text::path_to_utf8(e.path().filename()).rfind("itens_baixados.json.tmp-", 0) == 0;
  EXPECT_EQ(temporarios, 0);
  EXPECT_FALSE(store::load_manifest().contains("3"));
}
