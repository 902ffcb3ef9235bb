// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lurvana/config/config.h"
#include "support/apoio.h"

using namespace lurvana;
namespace fs = std::filesystem;

// Checks how the registry and the manifest are kept on disk: their exact text, what happens to a
// file that cannot be read, and what survives a failed save. Each test builds its own Ambiente
// before it touches a store, then saves and loads through the store functions and reads the files
// directly to compare. The later tests make a save fail at two points, before the rename and
// during the write, and expect the old file, no leftover temporary and a load that agrees with the
// disk.
TEST(Stores, FormatoExatoEmBytes) {
  apoio::Ambiente amb;
  // A missing file loads as an empty store, without an error.
  EXPECT_TRUE(store::load_registry().empty());
  EXPECT_TRUE(store::load_manifest().empty());

  config::Json reg = config::Json::object();
  reg["Casa da Vovó"] = {{"data", "2026-12-16"},
                         {"arquivos", {"C:\\Jogo\\Mods\\a.package", "/x/\"q\"\x01"}}};
  reg["Zeta"] = {{"data", "2026-01-02"}, {"arquivos", config::Json::array()}};
  reg["Alfa"] = config::Json::object();
  store::save_registry(reg);
  // Two spaces per level, empty lists and objects on one line, and no line break at the end.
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
  // Sorted keys would give Alfa, Casa, Novo, Zeta, so this order shows that insertion decides.
  EXPECT_EQ(chaves, (std::vector<std::string>{"Casa da Vovó", "Zeta", "Alfa", "Novo"}));

  store::save_manifest({{"123", "a.zip"}, {"cf:99", "b.zip"}});
  EXPECT_EQ(apoio::ler(config::manifest_file()),
            apoio::quebras_do_sistema("{\n  \"123\": \"a.zip\",\n  \"cf:99\": \"b.zip\"\n}"));
  store::save_manifest(config::Json::object());
  EXPECT_EQ(apoio::ler(config::manifest_file()), "{}");
}

TEST(Stores, ArquivoCorrompidoFicaGuardado) {
  apoio::Ambiente amb;
  // The text stops in the middle of the list, as after a write that was cut short.
  apoio::escrever(config::registry_file(), "{\"Casa\": {\"arquivos\": [\"/x\"");
  EXPECT_TRUE(store::load_registry().empty());
  // Saving over an unreadable file must first move it aside, or its contents would be lost.
  store::save_registry({{"Novo", {{"data", "2026-01-01"}}}});
  std::vector<fs::path> guardados;
  for (const auto& e : fs::directory_iterator(amb.app_dir)) {
    // Only the start of the name is compared, because the part after the dash varies.
    if (text::path_to_utf8(e.path().filename()).rfind("instalados.json.corrompido-", 0) == 0) {
      guardados.push_back(e.path());
    }
  }
  // ASSERT, because the next line reads the first element.
  ASSERT_EQ(guardados.size(), 1u);
  EXPECT_EQ(apoio::ler(guardados[0]), "{\"Casa\": {\"arquivos\": [\"/x\"");
  EXPECT_EQ(store::load_registry().size(), 1u);
  // A valid store is simply replaced, nothing set aside.
  store::save_registry(config::Json::object());
  int n = 0;
  for (const auto& e : fs::directory_iterator(amb.app_dir))
    n += text::path_to_utf8(e.path()).find("corrompido") != std::string::npos;
  // Still only the copy from the broken file.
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
    // At this point the new bytes sit in one temporary file beside the untouched store.
    EXPECT_EQ(temporarios(), 1);
    throw std::runtime_error("interrompido");
  };
  EXPECT_THROW(store::save_manifest({{"2", "dois.zip"}}), std::runtime_error);
  // The hook is shared by all saves and refers to a local lambda, so it must be cleared before the
  // next save and before the test ends.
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
    // The new manifest needs 21 bytes even with one-character line breaks, so a limit of 8 makes
    // the write fail. The block ends the limit before the checks below.
    apoio::LimiteDeTamanho limite(8);
    try {
      store::save_manifest({{"3", "tres.zip"}});
      // Reached only if the save reports no error.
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
  // The half-written temporary file is removed by the failed save itself.
  EXPECT_EQ(temporarios, 0);
  EXPECT_FALSE(store::load_manifest().contains("3"));
}
