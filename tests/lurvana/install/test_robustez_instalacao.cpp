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

namespace {

using apoio::Gravador;

fs::path mods(const apoio::Ambiente& amb) { return amb.jogo / "Mods" / "Baixados Automaticamente"; }

}  // namespace

// Replacing an installed file when the disk is full leaves the old one intact.
TEST(Colocacao, DiscoCheioNaoDestroiOArquivoAntigo) {
  if (!apoio::LimiteDeTamanho::existe)
    GTEST_SKIP() << "sem limite de tamanho por processo neste sistema para simular o disco cheio";
  apoio::Ambiente amb;
  apoio::PastaTemp pc;
  apoio::escrever(mods(amb) / "Casa" / "casa.package", "versão antiga");
  apoio::escrever(pc / "casa.package", std::string(64 * 1024, 'n'));
  apoio::escrever_zip(pc / "Casa.zip", {{"casa.package", std::string(64 * 1024, 'z')}});
  for (const char* origem : {"casa.package", "Casa.zip"}) {  // copied, and moved from staging
    InstallStats st;
    {
      apoio::LimiteDeTamanho limite(16 * 1024);
      try {
        installer::install_path(pc / origem, "Casa", {}, st);
        ADD_FAILURE() << origem;
      } catch (const LurvanaError& e) {
        EXPECT_THAT(e.what(), HasSubstr("disco cheio")) << origem;
      }
    }
    EXPECT_EQ(apoio::ler(mods(amb) / "Casa" / "casa.package"), "versão antiga") << origem;
    EXPECT_EQ(contagem(st.mods), 0);
    // No temporary file left in the game folder.
    std::vector<std::string> nomes;
    for (const auto& e : fs::directory_iterator(mods(amb) / "Casa"))
      nomes.push_back(text::path_to_utf8(e.path().filename()));
    EXPECT_THAT(nomes, ElementsAre("casa.package")) << origem;
  }
  EXPECT_TRUE(amb.temporarias().empty());
  // With room again, the new file replaces the old one.
  installer::install_path(pc / "casa.package", "Casa");
  EXPECT_EQ(apoio::ler(mods(amb) / "Casa" / "casa.package"), std::string(64 * 1024, 'n'));
}

// Whatever was placed is recorded even when the job then fails.
TEST(RegistroParcial, AninhamentoEDownloadCortado) {
  apoio::Ambiente amb;
  apoio::PastaTemp tmp;
  // "a.package" is placed before the 9th level is met.
  std::string dados = "fundo", nome = "fundo.package";
  for (int i = 9; i >= 2; --i) {
    auto z = tmp / ("n" + std::to_string(i) + ".zip");
    apoio::escrever_zip(z, {{nome, dados}});
    dados = apoio::ler(z);
    nome = text::path_to_utf8(z.filename());
  }
  apoio::escrever_zip(tmp / "Fundo.zip", {{"a.package", "a"}, {nome, dados}});
  apoio::UiGravador ui;
  Trabalhos t(ui);
  t.enfileirar(Job{TrabalhoLocal{std::vector<std::string>{text::path_to_utf8(tmp / "Fundo.zip")}}},
               "x");
  t.esperar_ocioso();
  EXPECT_THAT(ui.texto(), HasSubstr("ERRO: O arquivo n9.zip tem arquivos compactados demais"));
  auto reg = store::load_registry();
  ASSERT_TRUE(reg.contains("Fundo"));
  EXPECT_EQ(reg["Fundo"]["arquivos"],
            config::Json::array({text::path_to_utf8(mods(amb) / "Fundo" / "a.package")}));

  // A TSR item whose required item is cut mid-transfer.
  apoio::SitesFalsos sites;
  apoio::EnderecosFalsos enderecos{sites};
  apoio::ItemTsr principal;
  principal.pagina = R"({"id": 1000001, "title": "Casa", "requiredDownloadIds": [2000002]})";
  principal.content_disposition = "attachment; filename=\"casa.package\"";
  sites.item_tsr("1000001", principal);
  apoio::ItemTsr cortado;
  cortado.pagina = "x";
  cortado.polls = {R"({"url":")" + sites.raiz() + R"(/cortado.zip"})"};
  sites.item_tsr("2000002", cortado);
  sites.rota_cortada("/cortado.zip", 100000, std::string(500, 'z'));
  apoio::UiGravador ui2;
  Trabalhos t2(ui2);
  t2.enfileirar(Job{TrabalhoTsr{"1000001"}}, "tsr");
  t2.esperar_ocioso();
  EXPECT_THAT(ui2.texto(), HasSubstr("ERRO: A conexão com 127.0.0.1"));
  reg = store::load_registry();
  ASSERT_TRUE(reg.contains("Casa"));
  EXPECT_EQ(reg["Casa"]["arquivos"],
            config::Json::array({text::path_to_utf8(mods(amb) / "Casa" / "casa.package")}));
  auto man = store::load_manifest();
  EXPECT_TRUE(man.contains("1000001"));
  EXPECT_FALSE(man.contains("2000002"));
}

// A damaged archive in a batch from the PC ends only itself.
TEST(LoteDoPc, ArquivoDanificadoNaoParaOLote) {
  apoio::Ambiente amb;
  apoio::PastaTemp pc;
  apoio::escrever(pc / "quebrado.zip", "PK\x03\x04 isto não é um zip de verdade");
  apoio::escrever(pc / "depois.package", "d");
  apoio::escrever_zip(pc / "fim.zip", {{"fim.package", "f"}});
  apoio::UiGravador ui;
  Trabalhos t(ui);
  t.enfileirar(Job{TrabalhoLocal{std::vector<std::string>{text::path_to_utf8(pc / "quebrado.zip"),
                                                          text::path_to_utf8(pc / "depois.package"),
                                                          text::path_to_utf8(pc / "fim.zip")}}},
               "3");
  t.esperar_ocioso();
  std::string log = ui.texto();
  EXPECT_THAT(log, HasSubstr("\nInstalando quebrado.zip…\n    ERRO: Não consegui abrir o ZIP "
                             "quebrado.zip: o arquivo está danificado"));
  EXPECT_THAT(log, HasSubstr("\nInstalando depois.package…\n    instalado: depois.package\n"));
  EXPECT_THAT(log, HasSubstr("\nInstalando fim.zip…\n    instalado: fim.package\n"));
  EXPECT_EQ(ui.linhas().back(),
            "\nConcluído! 2 arquivo(s) em Mods, 0 arquivo(s) em Tray. 1 arquivo(s) com erro — veja "
            "as linhas de ERRO acima.");
  EXPECT_EQ(ui.status().back().tom, Tom::aviso);
}

// A file another installation still lists is kept.
TEST(DesinstalarCompartilhado, ArquivoDeOutraInstalacaoFica) {
  apoio::Ambiente amb;
  auto script = mods(amb) / "x.ts4script";
  apoio::escrever(script, "s");
  apoio::escrever(mods(amb) / "Mod v1" / "v1.package", "1");
  apoio::escrever(mods(amb) / "Mod v2" / "v2.package", "2");
  store::save_registry(
      {{"Mod v1",
        {{"data", "2026-01-01"},
         {"arquivos",
          {text::path_to_utf8(script), text::path_to_utf8(mods(amb) / "Mod v1" / "v1.package")}}}},
       {"Mod v2",
        {{"data", "2026-02-01"},
         {"arquivos",
          {text::path_to_utf8(script),
           text::path_to_utf8(mods(amb) / "Mod v2" / "v2.package")}}}}});
  Gravador g;
  auto st = installer::uninstall({"Mod v1"}, g.fn());
  EXPECT_THAT(g.linhas, ElementsAre("\nDesinstalando: Mod v1",
                                    "    mantido: x.ts4script (também é de Mod v2)",
                                    "    removido: v1.package"));
  EXPECT_EQ(st.removidos, 1);
  EXPECT_TRUE(fs::exists(script));
  auto reg = store::load_registry();
  EXPECT_FALSE(reg.contains("Mod v1"));
  EXPECT_TRUE(reg.contains("Mod v2"));
  // Once no entry lists it, it goes.
  installer::uninstall({"Mod v2"});
  EXPECT_FALSE(fs::exists(script));
}

// A name as long as the file system allows installs (the copy's temporary
// name is short); a failed install leaves no empty folder of its own behind.
TEST(NomesLongos, NomeNoLimiteEPastaDoItemQueFalhou) {
  apoio::Ambiente amb;
  apoio::PastaTemp pc;
  const std::string longo = std::string(247, 'a') + ".package";  // 255 bytes
  apoio::escrever(pc / longo, "longo");
  Gravador g;
  auto st = installer::install_path(pc / longo, "Longo", g.fn());
  EXPECT_EQ(contagem(st.mods), 1);
  EXPECT_EQ(apoio::ler(mods(amb) / "Longo" / longo), "longo");
  EXPECT_THAT(g.linhas, ElementsAre("    instalado: " + longo));

  if (!apoio::LimiteDeTamanho::existe)
    GTEST_SKIP() << "sem limite de tamanho por processo neste sistema para simular o disco cheio";
  apoio::escrever(pc / "grande.package", std::string(64 * 1024, 'g'));
  {
    apoio::LimiteDeTamanho limite(16 * 1024);
    EXPECT_THROW(installer::install_path(pc / "grande.package", "Item Novo"), InstallError);
  }
  EXPECT_FALSE(fs::exists(mods(amb) / "Item Novo"));
  EXPECT_TRUE(fs::exists(mods(amb) / "Longo"));  // another item's folder stays
}

#ifndef _WIN32
// Names from the player's folders follow the same rule as downloads: no
// control character reaches the game folder or splits a log line.
TEST(NomesDeFora, CaracteresDeControleViramSublinhado) {
  apoio::Ambiente amb;
  apoio::PastaTemp pc;
  apoio::escrever(pc / "a\x01"
                       "b\nc.package",
                  "x");
  apoio::UiGravador ui;
  Trabalhos t(ui);
  t.enfileirar(
      Job{TrabalhoLocal{std::vector<std::string>{text::path_to_utf8(pc / "a\x01"
                                                                         "b\nc.package")}}},
      "pc");
  t.esperar_ocioso();
  EXPECT_EQ(apoio::ler(mods(amb) / "a_b_c" / "a_b_c.package"), "x");
  EXPECT_THAT(ui.linhas(), ::testing::Contains("    instalado: a_b_c.package"));
  for (const auto& l : ui.linhas()) EXPECT_EQ(l.find('\x01'), std::string::npos) << l;
}
#endif

// Installing over a file another installation placed says whose it was and
// moves it to the new owner: uninstalling the new one removes it.
TEST(Substituicao, ArquivoDeOutraInstalacaoMudaDeDono) {
  apoio::Ambiente amb;
  apoio::PastaTemp pc;
  apoio::escrever(pc / "mod_util.ts4script", "v1");
  // Another version of the script: the same bytes would be shared instead.
  apoio::escrever_zip(pc / "Pacote.zip", {{"mod_util.ts4script", "v1b"}, {"extra.package", "e"}});
  apoio::escrever_zip(
      pc / "Outro Mod.zip",
      {{"mod_util.ts4script", "v2"}, {"outro.package", "o"}, {"extra.package", "e2"}});
  apoio::UiGravador ui;
  Trabalhos t(ui);
  auto local = [&](const char* nome) {
    t.enfileirar(Job{TrabalhoLocal{std::vector<std::string>{text::path_to_utf8(pc / nome)}}}, nome);
    t.esperar_ocioso();
  };
  local("mod_util.ts4script");
  local("Pacote.zip");  // the same script again: now Pacote's; mod_util had only that
  EXPECT_THAT(ui.texto(), HasSubstr("    substituído: mod_util.ts4script (era de mod_util)\n"));
  EXPECT_THAT(ui.texto(), HasSubstr("    mod_util ficou sem arquivos (todos foram substituídos) e "
                                    "saiu da lista de instalados."));
  local("Outro Mod.zip");
  EXPECT_THAT(ui.texto(), HasSubstr("    substituído: mod_util.ts4script (era de Pacote)\n"));
  const fs::path script = amb.jogo / "Mods" / "Baixados Automaticamente" / "mod_util.ts4script";
  auto reg = store::load_registry();
  EXPECT_FALSE(reg.contains("mod_util"));
  EXPECT_THAT(store::arquivos_da_entrada(reg["Pacote"]),
              ElementsAre(text::path_to_utf8(mods(amb) / "Pacote" / "extra.package")));
  EXPECT_THAT(store::arquivos_da_entrada(reg["Outro Mod"]),
              ::testing::Contains(text::path_to_utf8(script)));
  // The new owner's uninstall takes it; the old owner's other file stays.
  t.enfileirar(Job{TrabalhoDesinstalar{std::vector<std::string>{"Outro Mod"}}}, "d");
  t.esperar_ocioso();
  EXPECT_FALSE(fs::exists(script));
  EXPECT_TRUE(fs::exists(mods(amb) / "Pacote" / "extra.package"));
}
