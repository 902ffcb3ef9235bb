// SPDX-License-Identifier: GPL-3.0-or-later
// The installer and the stores under bad archives, full disks, odd names,
// shared files and two programs writing at once: nothing lost, nothing silent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "lurvana/config/config.h"
#include "lurvana/install/installer.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/platform/plataforma.h"
#include "support/apoio.h"
#include "support/sites_falsos.h"

using namespace lurvana;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

using apoio::Gravador;

// A store nested deeper than the bound is set aside like any unusable one.
TEST(StoresRobustos, AninhamentoProfundoEPostoDeLado) {
  apoio::Ambiente amb;
  std::string fundo = "{\"x\": " + std::string(50000, '[') + std::string(50000, ']') + "}";
  apoio::escrever(config::registry_file(), fundo);
  EXPECT_TRUE(store::load_registry().empty());
  std::string raso = "{\"x\": " + std::string(60, '[') + std::string(60, ']') + "}";
  EXPECT_TRUE(store::parse_linear(raso).has_value());
  apoio::PastaTemp pc;
  apoio::escrever(pc / "a.package", "a");
  registrar_instalacao("A", installer::install_path(pc / "a.package", "A"));
  EXPECT_TRUE(store::load_registry().contains("A"));
  int postos_de_lado = 0;
  for (const auto& e : fs::directory_iterator(amb.app_dir)) {
    if (text::path_to_utf8(e.path().filename()).rfind("instalados.json.corrompido-", 0) == 0) {
      ++postos_de_lado;
      EXPECT_EQ(apoio::ler(e.path()), fundo);
    }
  }
  EXPECT_EQ(postos_de_lado, 1);
}

// The reader keeps insertion order, the first place and the last value of a
// repeated key, as the JSON library does.
TEST(StoresRobustos, LeitorLinearMantemAOrdem) {
  auto j = store::parse_linear(R"({"b": 1, "a": {"z": [1, {"k": "v"}], "y": null}, "b": 2})");
  ASSERT_TRUE(j);
  EXPECT_EQ(j->dump(), R"({"b":2,"a":{"z":[1,{"k":"v"}],"y":null}})");
  EXPECT_FALSE(store::parse_linear("{\"a\": }"));
  EXPECT_FALSE(store::parse_linear(""));
}

// Two programs updating the same registry keep every entry. The second one is
// this test program again, started with the folder in LURVANA_TESTE_FILHO.
void gravar_entradas(const std::string& quem) {
  for (int i = 0; i < 150; ++i) {
    store::atualizar_registry([&](config::Json& reg) {
      reg[quem + std::to_string(i)] = {{"data", "2026-01-01"}, {"arquivos", {"x"}}};
    });
  }
}

TEST(StoresRobustos, DoisProgramasNaoPerdemEntradas) {
  if (const char* pasta = std::getenv("LURVANA_TESTE_FILHO")) {
    config::ambiente().app_dir = text::to_path(pasta);
    gravar_entradas("filho");
    return;
  }
  apoio::Ambiente amb;
  store::save_registry(config::Json::object());
  apoio::VariavelDeAmbiente filho_de("LURVANA_TESTE_FILHO", text::path_to_utf8(amb.app_dir));
  lurvana::platform::ResultadoProcesso r;
  std::thread filho([&] {
    r = lurvana::platform::executar(
        apoio::este_programa(), {"--gtest_filter=StoresRobustos.DoisProgramasNaoPerdemEntradas"},
        std::chrono::seconds(120));
  });
  try {
    gravar_entradas("pai");
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  filho.join();
  ASSERT_EQ(r.status, 0);
  auto reg = store::load_registry();
  EXPECT_EQ(reg.size(), 300u);
  int temporarios = 0;
  for (const auto& e : fs::directory_iterator(amb.app_dir))
    temporarios += text::path_to_utf8(e.path().filename()).find(".tmp-") != std::string::npos;
  EXPECT_EQ(temporarios, 0);
}

// Temporary stores left by a program killed mid-save are removed at start;
// those of a program still running, and other files, stay.
TEST(StoresRobustos, TemporariosDeProgramasQueAcabaram) {
  apoio::Ambiente amb;
  const std::string vivo = std::to_string(platform::id_processo());
  const std::string morto = "4194303";
  const char* nomes[] = {"instalados.json.tmp-", "itens_baixados.json.tmp-",
                         "preferencias.json.tmp-", "outro.txt.tmp-"};
  for (const char* n : nomes) {
    apoio::escrever(amb.app_dir / (std::string(n) + morto + "-1"), "{}");
    apoio::escrever(amb.app_dir / (std::string(n) + vivo + "-2"), "{}");
  }
  apoio::escrever(amb.app_dir / "instalados.json.tmp-abc", "{}");
  store::limpar_temporarios();
  std::vector<std::string> ficaram;
  for (const auto& e : fs::directory_iterator(amb.app_dir))
    ficaram.push_back(text::path_to_utf8(e.path().filename()));
  EXPECT_THAT(ficaram,
              ::testing::UnorderedElementsAre(
                  "instalados.json.tmp-" + vivo + "-2", "instalados.json.tmp-abc",
                  "itens_baixados.json.tmp-" + vivo + "-2", "outro.txt.tmp-" + morto + "-1",
                  "outro.txt.tmp-" + vivo + "-2", "preferencias.json.tmp-" + vivo + "-2"));
}
