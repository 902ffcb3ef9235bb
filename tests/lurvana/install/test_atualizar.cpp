// SPDX-License-Identifier: GPL-3.0-or-later
// Atualizar as a transaction: the new files first, then the old ones that
// are gone from the new version; a failure or a kill at any step leaves either
// the old version whole or the new one, and the registry saying which.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lurvana/config/config.h"
#include "lurvana/install/atualizar.h"
#include "lurvana/install/biblioteca.h"
#include "lurvana/install/diario.h"
#include "lurvana/install/installer.h"
#include "lurvana/jobs/contexto.h"
#include "lurvana/store/registro.h"
#include "support/apoio.h"

using namespace lurvana;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
namespace fs = std::filesystem;

namespace {

using apoio::Morte;

struct Atualizar : ::testing::Test {
  apoio::Ambiente amb;
  apoio::Gravador log;
  apoio::PastaTemp downloads;
  fs::path item() const { return amb.jogo / "Mods" / "Baixados Automaticamente" / "Mod"; }
  fs::path fora() const { return amb.jogo / text::to_path("Tervalho e CC - desativados"); }

  // The version of "Mod" given by its files, installed and recorded as a job does.
  fs::path versao(const std::string& nome_zip,
                  const std::vector<std::pair<std::string, std::string>>& membros) {
    const fs::path z = downloads / nome_zip;
    apoio::escrever_zip(z, membros);
    return z;
  }
  void instalar(const fs::path& z) {
    InstallStats st;
    installer::install_path(z, "Mod", log.fn(), st);
    registrar_instalacao("Mod", st, "https://exemplo.com/mod.zip");
    store::atualizar_registry([](store::Json& reg) {
      auto e = store::EntradaRegistro::de(reg["Mod"]);
      e.data = "2026-11-20";
      reg["Mod"] = e.json();
    });
  }
  store::EntradaRegistro entrada() {
    return store::EntradaRegistro::de(store::load_registry()["Mod"]);
  }
  std::vector<std::string> nomes_listados() {
    std::vector<std::string> r;
    for (const auto& a : entrada().arquivos) r.push_back(text::nome_arquivo(a));
    return r;
  }
  // Nothing of the program's own is left in the game folder.
  void sem_sobras() {
    for (const auto& e : fs::directory_iterator(amb.jogo))
      EXPECT_FALSE(text::path_to_utf8(e.path().filename()).starts_with(".tervalho")) << e.path();
    EXPECT_FALSE(fs::exists(config::atualizando_file()));
  }
  void TearDown() override { diario::detail::apos_passo = nullptr; }
};

const std::vector<std::pair<std::string, std::string>> V1 = {{"a.package", "a da versão 1"},
                                                             {"b.package", "b só da versão 1"}};
const std::vector<std::pair<std::string, std::string>> V2 = {{"a.package", "a da versão 2"},
                                                             {"c.package", "c só da versão 2"}};

}  // namespace

TEST_F(Atualizar, NovosArquivosNoLugarDosVelhos) {
  instalar(versao("v1.zip", V1));
  const auto antes = entrada();
  store::Procedencia p;
  p.url_final = "https://exemplo.com/mod.zip";
  p.etag = "\"2\"";
  const auto f = atualizar::aplicar("Mod", versao("v2.zip", V2), p, log.fn());
  EXPECT_EQ(f.removidos, 1);
  EXPECT_EQ(apoio::ler(item() / "a.package"), "a da versão 2");
  EXPECT_EQ(apoio::ler(item() / "c.package"), "c só da versão 2");
  EXPECT_FALSE(fs::exists(item() / "b.package"));
  EXPECT_THAT(nomes_listados(), UnorderedElementsAre("a.package", "c.package"));
  const auto depois = entrada();
  EXPECT_EQ(depois.data, "2026-11-20");
  EXPECT_EQ(depois.atualizado, store::hoje_iso());
  EXPECT_EQ(depois.origem, antes.origem);
  EXPECT_EQ(depois.procedencia.etag, "\"2\"");
  sem_sobras();
}

// A kill after each step: the next start (retomar) puts the old version back
// until the registry was saved, and finishes the new one after.
TEST_F(Atualizar, MorteEmCadaPasso) {
  struct Caso {
    const char* passo;
    bool nova;
  } casos[] = {{"reserva", false}, {"novo", false}, {"registro", true}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.passo);
    fs::remove_all(item());
    store::save_registry(store::Json::object());
    instalar(versao("v1.zip", V1));
    const auto antes = entrada();
    diario::detail::apos_passo = [&](const char* p) {
      if (std::string(p) == c.passo) throw Morte{};
    };
    EXPECT_THROW(atualizar::aplicar("Mod", versao("v2.zip", V2), {}, log.fn()), Morte);
    diario::detail::apos_passo = nullptr;
    atualizar::retomar(log.fn());
    if (c.nova) {
      EXPECT_EQ(apoio::ler(item() / "a.package"), "a da versão 2");
      EXPECT_FALSE(fs::exists(item() / "b.package"));
      EXPECT_THAT(nomes_listados(), UnorderedElementsAre("a.package", "c.package"));
      EXPECT_THAT(log.linhas.back(), HasSubstr("ela terminou agora"));
    } else {
      EXPECT_EQ(apoio::ler(item() / "a.package"), "a da versão 1");
      EXPECT_EQ(apoio::ler(item() / "b.package"), "b só da versão 1");
      EXPECT_FALSE(fs::exists(item() / "c.package"));
      EXPECT_EQ(entrada().json(), antes.json());
      EXPECT_THAT(log.linhas.back(), HasSubstr("a versão anterior voltou ao lugar"));
    }
    sem_sobras();
  }
}

// Failures the player meets: a broken archive, a new version with no game
// file, a file that cannot take its place. The old version stays whole.
TEST_F(Atualizar, FalhaMantemAVersaoInstalada) {
  instalar(versao("v1.zip", V1));
  const auto antes = entrada();
  auto intacta = [&] {
    EXPECT_EQ(apoio::ler(item() / "a.package"), "a da versão 1");
    EXPECT_EQ(apoio::ler(item() / "b.package"), "b só da versão 1");
    EXPECT_FALSE(fs::exists(item() / "c.package"));
    EXPECT_EQ(entrada().json(), antes.json());
    sem_sobras();
  };
  apoio::escrever(downloads / "quebrado.zip", "PK\x03\x04 isto não é um zip inteiro");
  EXPECT_THROW(atualizar::aplicar("Mod", downloads / "quebrado.zip", {}, log.fn()), LurvanaError);
  intacta();
  try {
    atualizar::aplicar("Mod", versao("leia.zip", {{"leia-me.txt", "oi"}}), {}, log.fn());
    ADD_FAILURE();
  } catch (const InstallError& e) {
    EXPECT_THAT(e.what(), HasSubstr("não traz nenhum arquivo do jogo"));
  }
  intacta();
  // A folder sits where a new file goes: that file cannot move, and the
  // ones already moved go back.
  fs::create_directories(item() / "c.package");
  try {
    atualizar::aplicar("Mod", versao("v2.zip", V2), {}, log.fn());
    ADD_FAILURE();
  } catch (const InstallError& e) {
    EXPECT_THAT(e.what(), HasSubstr("A versão instalada de Mod ficou como estava."));
  }
  fs::remove(item() / "c.package");
  intacta();
  try {
    atualizar::aplicar("Outro", versao("v2.zip", V2), {}, log.fn());
    ADD_FAILURE();
  } catch (const InstallError& e) {
    EXPECT_THAT(e.what(), HasSubstr("não está mais na lista de instalados"));
  }
}

// A disabled item is updated in its folder of the disabled and stays
// disabled; Ativar then brings the new version.
TEST_F(Atualizar, ItemDesativadoContinuaDesativado) {
  instalar(versao("v1.zip", V1));
  biblioteca::desativar({"Mod"}, log.fn());
  ASSERT_FALSE(fs::exists(item() / "a.package"));
  atualizar::aplicar("Mod", versao("v2.zip", V2), {}, log.fn());
  EXPECT_TRUE(entrada().desativado);
  EXPECT_FALSE(fs::exists(item() / "a.package"));
  EXPECT_FALSE(fs::exists(item() / "c.package"));
  for (const auto& it : biblioteca::ler()) EXPECT_EQ(it.faltam, 0u) << it.nome;
  biblioteca::ativar({"Mod"}, log.fn());
  EXPECT_EQ(apoio::ler(item() / "a.package"), "a da versão 2");
  EXPECT_EQ(apoio::ler(item() / "c.package"), "c só da versão 2");
  EXPECT_FALSE(fs::exists(item() / "b.package"));
  EXPECT_FALSE(fs::exists(fora()));
  sem_sobras();
}
