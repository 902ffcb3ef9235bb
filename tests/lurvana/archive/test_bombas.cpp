// SPDX-License-Identifier: GPL-3.0-or-later
// Archive bombs on a small disk: a few hundred kilobytes of 7z that declare
// far more than the disk holds are refused before a byte is written, by the
// 7-Zip program and by libarchive alike, nested inside a ZIP too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include "lurvana/config/config.h"
#include "lurvana/install/installer.h"
#include "lurvana/platform/plataforma.h"
#include "support/apoio.h"

using namespace lurvana;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MIB = 1024 * 1024;

struct BombaEmDiscoPequeno : ::testing::Test {
  apoio::Ambiente amb;
  apoio::PastaTemp fora;
  fs::path disco = amb.raiz.path() / "disco";
  bool montado = false;

  void SetUp() override {
    fs::create_directories(disco);
    // A 32 MiB disk of its own (needs the right to mount, as CI has).
    if (::mount("tmpfs", disco.c_str(), "tmpfs", 0, "size=32m") != 0)
      GTEST_SKIP() << "sem permissão para montar um disco pequeno (tmpfs) aqui";
    montado = true;
    fs::create_directories(disco / "tmp");
    fs::create_directories(disco / "Documentos" / "Electronic Arts" / "The Sims 4" / "Mods");
    config::ambiente().temp_dir = disco / "tmp";
    const fs::path docs = disco / "Documentos";
    config::ambiente().documents_dir = [docs] { return docs; };
  }
  void TearDown() override {
    if (montado) ::umount2(disco.c_str(), MNT_DETACH);
  }
  std::uint64_t livre() { return fs::space(disco).available; }
};

}  // namespace

TEST_F(BombaEmDiscoPequeno, SeteZipQueNaoCabeERecusadoAntes) {
  auto sete = apoio::sete_zip_real();
  if (!sete) GTEST_SKIP() << "7-Zip não está instalado";
  {
    std::FILE* f = std::fopen((fora / "zeros.package").c_str(), "wb");
    std::vector<char> zeros(MIB);
    for (int i = 0; i < 100; ++i) std::fwrite(zeros.data(), 1, zeros.size(), f);
    std::fclose(f);
  }
  const fs::path bomba = fora / "bomba.7z";
  auto r =
      platform::executar(*sete, {"a", "-mx1", bomba.string(), (fora / "zeros.package").string()},
                         std::chrono::minutes(2));
  ASSERT_EQ(r.status, 0);
  ASSERT_LT(fs::file_size(bomba), MIB);
  apoio::escrever_zip(fora / "caixa.zip", {{"bomba.7z", apoio::ler(bomba)}});

  const std::uint64_t antes = livre();
  struct Caso {
    const char* nome;
    fs::path arquivo;
    bool com_programa;
  };
  for (const auto& c : {Caso{"com o 7-Zip", bomba, true}, Caso{"com o libarchive", bomba, false},
                        Caso{"dentro de um ZIP", fora / "caixa.zip", true}}) {
    SCOPED_TRACE(c.nome);
    config::ambiente().sevenzip_candidates =
        c.com_programa ? std::vector<fs::path>{*sete} : std::vector<fs::path>{};
    config::ambiente().winrar_candidates = {};
    try {
      installer::install_path(c.arquivo, "Bomba");
      ADD_FAILURE() << "deveria recusar";
    } catch (const InstallError& e) {
      EXPECT_THAT(e.what(), HasSubstr("Não há espaço para extrair bomba.7z"));
    }
    EXPECT_GE(livre() + MIB, antes);  // nothing was written
    EXPECT_TRUE(fs::is_empty(disco / "tmp"));
  }
}

// A pipe stored in a 7z is written by 7-Zip as an empty file: it never
// becomes an empty package in Mods.
TEST(MembrosVazios, PipeNoSeteZipNaoViraPacote) {
  auto sete = apoio::sete_zip_real();
  if (!sete) GTEST_SKIP() << "7-Zip não está instalado";
  apoio::Ambiente amb;
  apoio::PastaTemp pc;
  ASSERT_EQ(::mkfifo((pc / "cano.package").c_str(), 0644), 0);
  apoio::escrever(pc / "bom.package", apoio::pacote("b"));
  auto r = platform::executar(
      *sete,
      {"a", (pc / "x.7z").string(), (pc / "cano.package").string(), (pc / "bom.package").string()},
      std::chrono::minutes(1));
  ASSERT_EQ(r.status, 0);
  config::ambiente().sevenzip_candidates = {*sete};
  apoio::Gravador log;
  const auto st = installer::install_path(pc / "x.7z", "X", log.fn());
  const fs::path pasta = amb.jogo / "Mods" / "Baixados Automaticamente" / "X";
  EXPECT_TRUE(fs::exists(pasta / "bom.package"));
  EXPECT_FALSE(fs::exists(pasta / "cano.package"));
  EXPECT_THAT(log.linhas, ::testing::Contains("    ignorado: cano.package (arquivo vazio)"));
}
