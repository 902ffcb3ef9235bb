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

fs::path u8(const std::string& s) { return text::to_path(s); }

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

// A flipped byte in a member is a damaged archive, stored or deflated.
TEST(ZipDanificado, CrcErradoEErro) {
  apoio::Ambiente amb;
  apoio::PastaTemp tmp;
  apoio::escrever_zip_bruto(tmp / "guardado.zip",
                            {{"bom.package", "bom"}, {"ruim.package", "dados", false, true}});
  // A deflated member: written by libarchive, then one byte of its data flipped.
  apoio::escrever_zip(tmp / "comprimido.zip", {{"ruim.package", std::string(20000, 'q') + "fim"}});
  std::string z = apoio::ler(tmp / "comprimido.zip");
  auto u16 = [&](std::size_t i) {
    return static_cast<std::size_t>(static_cast<unsigned char>(z[i]) |
                                    (static_cast<unsigned char>(z[i + 1]) << 8));
  };
  auto pos = 30 + u16(26) + u16(28) + 10;  // inside the first member's compressed data
  z[pos] = static_cast<char>(z[pos] ^ 0x10);
  apoio::escrever(tmp / "comprimido.zip", z);
  for (const char* nome : {"guardado.zip", "comprimido.zip"}) {
    InstallStats st;
    try {
      installer::install_path(tmp / nome, "Z", {}, st);
      ADD_FAILURE() << nome;
    } catch (const ZipError& e) {
      EXPECT_THAT(e.what(), HasSubstr(std::string("o ZIP ") + nome + ": o arquivo está danificado"))
          << nome;
    }
    EXPECT_FALSE(fs::exists(mods(amb) / "Z" / "ruim.package")) << nome;
  }
  EXPECT_TRUE(amb.temporarias().empty());
}

// Member names: code page 850 without the UTF-8 flag, UTF-8 with or without
// it, refused names logged and counted; the recorded path is the path on disk.
// (The test binary runs without a UTF-8 locale, as players' systems may.)
TEST(NomesNoZip, PaginaDeCodigoUtf8ERecusas) {
  apoio::Ambiente amb;
  apoio::PastaTemp tmp;
  apoio::escrever_zip_bruto(tmp / "Verão.zip", {
                                                   {"Vestido Ver\xC6o.package", "cp850"},
                                                   {"Saia Ver\xC3\xA3o.package", "utf8 sem marca"},
                                                   {"Blusa Ver\xC3\xA3o.package", "utf8", true},
                                                   {"apaga\x7F.package", "del"},
                                                   {"linha\nnova.package", "controle"},
                                                   {"../fora.package", "fora"},
                                                   {"ok.package", "ok"},
                                               });
  apoio::UiGravador ui;
  {
    Trabalhos t(ui);
    t.enfileirar(
        Job{TrabalhoLocal{std::vector<std::string>{text::path_to_utf8(tmp / "Verão.zip")}}}, "x");
    t.esperar_ocioso();
  }
  auto pasta = mods(amb) / u8("Verão");
  for (const char* n :
       {"Vestido Verão.package", "Saia Verão.package", "Blusa Verão.package", "ok.package"})
    EXPECT_TRUE(fs::exists(pasta / u8(n))) << n;
  std::string log = ui.texto();
  EXPECT_THAT(log, HasSubstr("    ignorado: apaga?.package (nome inválido)\n"));
  EXPECT_THAT(log, HasSubstr("    ignorado: linha?nova.package (nome inválido)\n"));
  EXPECT_THAT(log, HasSubstr("    ignorado: ../fora.package (nome inválido)\n"));
  EXPECT_FALSE(fs::exists(amb.jogo / "Mods" / "fora.package"));
  // The registry holds the names as they are on disk, so uninstalling finds them.
  auto reg = store::load_registry();
  ASSERT_TRUE(reg.contains("Verão"));
  for (const auto& p : reg["Verão"]["arquivos"]) {
    EXPECT_TRUE(fs::exists(text::to_path(p.get<std::string>()))) << p;
  }
  apoio::UiGravador ui2;
  {
    Trabalhos t(ui2);
    t.enfileirar(Job{TrabalhoDesinstalar{std::vector<std::string>{"Verão"}}}, "d");
    t.esperar_ocioso();
  }
  EXPECT_THAT(ui2.linhas().back(), HasSubstr("4 arquivo(s) removido(s)."));
  EXPECT_THAT(ui2.texto(), ::testing::Not(HasSubstr("já não existiam")));
  EXPECT_FALSE(fs::exists(pasta));
}

// The same names when the archive ends with ZIP64 records, as big ones do.
TEST(NomesNoZip, PaginaDeCodigoComFimZip64) {
  apoio::Ambiente amb;
  apoio::PastaTemp tmp;
  apoio::escrever_zip_bruto(tmp / "Grande.zip",
                            {{"Vestido Ver\xC6o.package", "cp850"},
                             {"Saia Ver\xC3\xA3o.package", "utf8 sem marca"},
                             {"Blusa Ver\xC3\xA3o.package", "utf8", true}},
                            /*zip64=*/true);
  InstallStats st;
  installer::install_path(tmp / "Grande.zip", "Grande", {}, st);
  EXPECT_EQ(contagem(st.mods), 3);
  for (const char* n : {"Vestido Verão.package", "Saia Verão.package", "Blusa Verão.package"})
    EXPECT_TRUE(fs::exists(mods(amb) / "Grande" / u8(n))) << n;
}

// Names beyond any ANSI code page (emoji, CJK, Cyrillic) arrive whole; a name
// that cannot be read at all (marked UTF-8, but it is not) makes the archive an
// error, with nothing of it placed.
TEST(NomesNoZip, NomesForaDaPaginaDeCodigoEIlegiveis) {
  apoio::Ambiente amb;
  apoio::PastaTemp tmp;
  const std::vector<std::string> nomes = {
      "Vestido \xF0\x9F\x8C\xB8.package", "\xE5\xAE\xB6\xE5\x85\xB7/mesa.package",
      "\xD0\x9F\xD0\xBB\xD0\xB0\xD1\x82\xD1\x8C\xD0\xB5.package"};
  std::vector<apoio::MembroBruto> membros;
  for (const auto& n : nomes) membros.push_back({n, "dados de " + n, true});
  apoio::escrever_zip_bruto(tmp / "Mundo.zip", membros);
  Gravador g;
  InstallStats st;
  installer::install_path(tmp / "Mundo.zip", "Mundo", g.fn(), st);
  EXPECT_THAT(g.linhas, ::testing::Each(::testing::Not(HasSubstr("ignorado"))));
  EXPECT_EQ(contagem(st.mods), 3);
  EXPECT_EQ(apoio::ler(mods(amb) / "Mundo" / u8(nomes[0])), "dados de " + nomes[0]);
  EXPECT_EQ(apoio::ler(mods(amb) / "Mundo" / u8("mesa.package")), "dados de " + nomes[1]);
  EXPECT_EQ(apoio::ler(mods(amb) / "Mundo" / u8(nomes[2])), "dados de " + nomes[2]);

  membros.push_back({"ruim \xC3(.package", "inválido", true});
  apoio::escrever_zip_bruto(tmp / "Ruim.zip", membros);
  Gravador g2;
  InstallStats st2;
  try {
    installer::install_path(tmp / "Ruim.zip", "Ruim", g2.fn(), st2);
    ADD_FAILURE();
  } catch (const ZipError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Não consegui abrir o ZIP Ruim.zip: o nome do membro nº 4 não pode ser lido");
  }
  EXPECT_FALSE(fs::exists(mods(amb) / "Ruim"));
  EXPECT_EQ(contagem(st2.mods), 0);
  EXPECT_TRUE(amb.temporarias().empty());
}

// A member whose name the file system refuses ends neither the archive nor
// the batch.
TEST(NomesNoZip, NomeQueODiscoRecusaSoPulaOMembro) {
  apoio::Ambiente amb;
  apoio::PastaTemp tmp;
  const std::string longo(300, 'x');
  apoio::escrever_zip_bruto(tmp / "nomes.zip", {
                                                   {"a", "arquivo"},
                                                   {"a/dentro.package", "sob um arquivo"},
                                                   {longo + ".package", "longo"},
                                                   {"b.package", "b"},
                                               });
  Gravador g;
  InstallStats st;
  installer::install_path(tmp / "nomes.zip", "N", g.fn(), st);
  EXPECT_THAT(g.linhas,
              ElementsAre("    ignorado: a/dentro.package (nome inválido)",
                          "    ignorado: " + longo + ".package (nome inválido)",
                          "    ignorado: a (não é arquivo do jogo)", "    instalado: b.package"));
  EXPECT_EQ(contagem(st.mods), 1);
  EXPECT_EQ(contagem(st.ignorados), 3);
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
  EXPECT_EQ(ui.status().back().cor, COR_AVISO);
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

class Ferramentas : public ::testing::Test {
 protected:
  apoio::Ambiente amb;
  apoio::PastaTemp pasta;
};

// Each tool starts from an empty folder: what a failed 7-Zip left must not
// stop UnRAR (which refuses to overwrite, as with -o- ).
TEST_F(Ferramentas, CadaProgramaComecaDePastaLimpa) {
  apoio::Substituto falha;
  falha.cria = "casa.package";
  falha.saida = "ERROR: Unsupported Method";
  falha.status = 2;
  auto sete = apoio::programa_substituto(pasta / "7z.exe", falha);
  apoio::Substituto limpo;
  limpo.recusa_se_existe = "casa.package";
  limpo.cria = "casa.package";
  limpo.conteudo = "conteudo";
  auto unrar = apoio::programa_substituto(pasta / "UnRAR.exe", limpo);
  config::ambiente().sevenzip_candidates = {sete};
  config::ambiente().winrar_candidates = {unrar};
  apoio::escrever(pasta / "Casa.rar", "Rar!\x1a\x07\x01\x00 qualquer coisa");
  auto st = installer::install_path(pasta / "Casa.rar", "Casa");
  EXPECT_EQ(contagem(st.mods), 1);
  EXPECT_EQ(apoio::ler(mods(amb) / "Casa" / "casa.package"), "conteudo");
  EXPECT_TRUE(amb.temporarias().empty());
}

// A password-protected 7z, made by the real 7-Zip.
TEST_F(Ferramentas, ArquivoComSenha) {
  auto real = apoio::sete_zip_real();
  if (!real) GTEST_SKIP() << "o 7-Zip de verdade não está instalado nesta máquina";
  config::ambiente().sevenzip_candidates = {*real};
  config::ambiente().winrar_candidates = {};
  apoio::escrever(pasta / "f" / "casa.package", "c");
  for (const char* extra : {"-mhe=off", "-mhe=on"}) {
    auto arq = pasta / (std::string("senha") + extra + ".7z");
    auto r = lurvana::platform::executar(
        *real,
        {"a", "-psegredo", extra, text::path_to_utf8(arq), text::path_to_utf8(pasta / "f") + "/*"},
        std::chrono::seconds(60));
    ASSERT_EQ(r.status, 0);
    try {
      installer::install_path(arq, "Senha");
      ADD_FAILURE() << extra;
    } catch (const InstallError& e) {
      EXPECT_THAT(e.what(), HasSubstr("é protegido por senha")) << extra;
    }
  }
  EXPECT_FALSE(fs::exists(mods(amb) / "Senha"));
  EXPECT_TRUE(amb.temporarias().empty());
}

// An empty .7z or .rar is damaged even when a program answers "All OK".
TEST_F(Ferramentas, ArquivoVazio) {
  apoio::Substituto ok;
  ok.saida = "Everything is Ok";
  config::ambiente().sevenzip_candidates = {apoio::programa_substituto(pasta / "7z.exe", ok)};
  config::ambiente().winrar_candidates = {};
  for (const char* nome : {"vazio.7z", "vazio.rar"}) {
    apoio::escrever(pasta / nome, "");
    try {
      installer::install_path(pasta / nome, "V");
      ADD_FAILURE() << nome;
    } catch (const InstallError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("O arquivo ") + nome + " está vazio ou danificado.");
    }
  }
  EXPECT_TRUE(amb.temporarias().empty());
}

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
  Trabalhos::registrar_instalacao("A", installer::install_path(pc / "a.package", "A"));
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

// A large ZIP is inflated on every core: the same files, the same log (refused
// members in archive order), the same failure as one pass.
TEST(ZipGrande, ParaleloIgualAoSequencial) {
  apoio::Ambiente amb;
  apoio::PastaTemp tmp;
  std::vector<apoio::MembroBruto> membros;
  std::mt19937 gen(7);
  for (int i = 0; i < 40; ++i) {
    std::string dados(512 * 1024, '\0');
    for (auto& c : dados) c = static_cast<char>(gen());
    std::string nome = "pasta" + std::to_string(i % 3) + "/item_" + std::to_string(i) + ".package";
    if (i == 7) nome = "../fora_" + std::to_string(i) + ".package";
    if (i == 21) nome = "apaga\x7F.package";
    membros.push_back({nome, dados});
  }
  apoio::escrever_zip_bruto(tmp / "Grande.zip", membros);
  ASSERT_GE(fs::file_size(tmp / "Grande.zip"), 16u * 1024 * 1024);
  Gravador g;
  InstallStats st;
  installer::install_path(tmp / "Grande.zip", "Grande", g.fn(), st);
  EXPECT_EQ(contagem(st.mods), 38);
  EXPECT_EQ(contagem(st.ignorados), 2);
  ASSERT_GE(g.linhas.size(), 2u);
  EXPECT_EQ(g.linhas[0], "    ignorado: ../fora_7.package (nome inválido)");
  EXPECT_EQ(g.linhas[1], "    ignorado: apaga?.package (nome inválido)");
  EXPECT_EQ(apoio::ler(mods(amb) / "Grande" / "item_39.package"), membros[39].dados);
  EXPECT_TRUE(amb.temporarias().empty());
  // A damaged member in the middle: the archive's error; only refusals before it.
  membros[30].crc_errado = true;
  membros[35].nome = "../depois.package";
  apoio::escrever_zip_bruto(tmp / "Quebrado.zip", membros);
  Gravador g2;
  InstallStats st2;
  try {
    installer::install_path(tmp / "Quebrado.zip", "Quebrado", g2.fn(), st2);
    ADD_FAILURE();
  } catch (const ZipError& e) {
    EXPECT_THAT(e.what(), HasSubstr("o ZIP Quebrado.zip: o arquivo está danificado"));
  }
  EXPECT_THAT(g2.linhas, ElementsAre("    ignorado: ../fora_7.package (nome inválido)",
                                     "    ignorado: apaga?.package (nome inválido)"));
  EXPECT_FALSE(fs::exists(mods(amb) / "Quebrado"));
  EXPECT_TRUE(amb.temporarias().empty());
  // A repeated name keeps the last one, as one pass does.
  membros = {};
  for (int i = 0; i < 40; ++i) {
    std::string dados(512 * 1024, static_cast<char>('a' + i % 20));
    for (std::size_t k = 0; k < dados.size(); k += 7) dados[k] = static_cast<char>(gen());
    membros.push_back({i % 2 ? "mesmo.package" : "outro_" + std::to_string(i) + ".package", dados});
  }
  apoio::escrever_zip_bruto(tmp / "Repetido.zip", membros);
  installer::install_path(tmp / "Repetido.zip", "Repetido");
  EXPECT_EQ(apoio::ler(mods(amb) / "Repetido" / "mesmo.package"), membros[39].dados);
}

// Arguments reach a real program exactly as given: spaces, quotes, trailing
// backslashes, tabs, emoji, empty ones (on Windows through one command line).
TEST(Programas, ArgumentosChegamIguais) {
  apoio::PastaTemp pasta;
  const auto registro = pasta / "args.txt";
  const auto prog = apoio::programa_substituto(pasta / "ferramenta ção.exe", registro, 3);
  const std::vector<std::string> args = {"x",
                                         "-y",
                                         "com espaço",
                                         "",
                                         "aspas \"no\" meio",
                                         "C:\\pasta com espaço\\",
                                         "barra\\\\\"",
                                         "tab\taqui",
                                         "\xF0\x9F\x8C\xB8 Vestido.package",
                                         "-o" + text::path_to_utf8(pasta / "saída") + "/"};
  auto r = lurvana::platform::executar(prog, args, std::chrono::seconds(60));
  EXPECT_EQ(r.status, 3);
  EXPECT_FALSE(r.tempo_esgotado);
  EXPECT_EQ(apoio::linhas_de(registro), args);
}

// A program started while files are open here gets none of them: it would
// hold them as long as it runs, and renaming or deleting them would fail
// meanwhile (a store saved by another thread, an archive being read).
TEST(Programas, ArquivosAbertosNaoPassamAoPrograma) {
  apoio::PastaTemp pasta;
  apoio::Substituto o;
  o.cria = "comecou";  // in the output folder, once it runs
  o.espera = 30;
  const auto prog = apoio::programa_substituto(pasta / "ferramenta.exe", o);
  const auto saida = pasta / "saida";
  fs::create_directories(saida);
  const auto gravado = pasta / "gravado.json", lido = pasta / "lido.json";
  apoio::escrever(lido, "{}");
  std::FILE* f = lurvana::platform::abrir_arquivo(gravado, "wb");
  ASSERT_TRUE(f);
  std::ifstream in(lido, std::ios::binary);
  std::atomic<bool> parar{false};
  lurvana::platform::ResultadoProcesso r;
  std::thread rodando([&] {
    r = lurvana::platform::executar(prog, {"-o" + text::path_to_utf8(saida)},
                                    std::chrono::seconds(60), {}, [&] { return parar.load(); });
  });
  for (int i = 0; i < 1000 && !fs::exists(saida / "comecou"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::fclose(f);
  in.close();
  std::error_code renomear, apagar;
  fs::rename(gravado, pasta / "novo.json", renomear);
  fs::remove(lido, apagar);
  parar = true;
  rodando.join();
  EXPECT_TRUE(fs::exists(saida / "comecou"));
  EXPECT_FALSE(renomear) << renomear.message();
  EXPECT_FALSE(apagar) << apagar.message();
  EXPECT_TRUE(r.cancelado);
}

// A ZIP that says it unpacks to more than the disk holds is refused before a
// byte is written, naming the archive; a member that writes more than its
// header says stops as damage, before it fills the disk.
TEST(Bombas, TamanhosDeclaradosConferidos) {
  apoio::Ambiente amb;
  apoio::PastaTemp pc;
  std::vector<apoio::MembroBruto> bomba;
  for (int i = 0; i < 20; ++i) {
    apoio::MembroBruto m;
    m.nome = "zeros" + std::to_string(i) + ".package";
    m.dados = std::string(64 * 1024, '\0');
    m.deflate = true;
    m.declarado = std::uint64_t{1} << 50;  // 1 PiB each
    bomba.push_back(m);
  }
  apoio::escrever_zip_bruto(pc / "Bomba.zip", bomba);
  Gravador g;
  try {
    installer::install_path(pc / "Bomba.zip", "Bomba", g.fn());
    ADD_FAILURE();
  } catch (const InstallError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Não há espaço para extrair Bomba.zip: ele diz ter "));
    EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("disco cheio")));
  }
  EXPECT_FALSE(fs::exists(mods(amb) / "Bomba"));
  EXPECT_TRUE(amb.temporarias().empty());

  if (!apoio::LimiteDeTamanho::existe)
    GTEST_SKIP() << "sem limite de tamanho por processo neste sistema para simular o disco cheio";
  // 4 MiB of zeros whose headers say 10 bytes, on a "disk" of 256 KiB: the
  // archive is damaged, the disk is not to blame.
  apoio::MembroBruto mentira;
  mentira.nome = "mentira.package";
  mentira.dados = std::string(4 * 1024 * 1024, '\0');
  mentira.deflate = true;
  mentira.declarado = 10;
  apoio::escrever_zip_bruto(pc / "Mentira.zip", {mentira});
  {
    apoio::LimiteDeTamanho limite(256 * 1024);
    try {
      installer::install_path(pc / "Mentira.zip", "Mentira");
      ADD_FAILURE();
    } catch (const LurvanaError& e) {
      EXPECT_THAT(e.what(), HasSubstr("danificado")) << e.what();
      EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("disco cheio")));
    }
  }
  EXPECT_FALSE(fs::exists(mods(amb) / "Mentira"));
  EXPECT_TRUE(amb.temporarias().empty());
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
  apoio::escrever_zip(pc / "Pacote.zip", {{"mod_util.ts4script", "v1"}, {"extra.package", "e"}});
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

// No 7-Zip and no WinRAR (most players): 7z and RAR are read here, with the
// same name checks, refusals, password message and records as a ZIP; only an
// archive this reader cannot handle asks for 7-Zip, naming it.
TEST_F(Ferramentas, SemProgramaSeteERarLidosAqui) {
  config::ambiente().sevenzip_candidates = {};
  config::ambiente().winrar_candidates = {};
  const fs::path sete = fs::path(LURVANA_FIXTURES) / "sete";
  for (const char* n :
       {"lzma.7z", "lzma2.7z", "bzip2.7z", "ppmd.7z", "deflate.7z", "copia.7z", "solido.7z"}) {
    Gravador g;
    const std::string item = std::string("Sofa ") + n;
    auto st = installer::install_path(sete / n, item, g.fn());
    EXPECT_EQ(contagem(st.mods), 1) << n;
    EXPECT_EQ(contagem(st.tray), 1) << n;
    std::string esperado;
    for (int i = 0; i < 200; ++i) esperado += "pacote de sofá ";
    EXPECT_EQ(apoio::ler(mods(amb) / u8(item) / "sofa.package"), esperado) << n;
    EXPECT_EQ(apoio::ler(amb.jogo / "Tray" / "sofa.trayitem"), "tray") << n;
  }
  {
    auto st = installer::install_path(sete / "bcj2.7z", "Filtro");
    EXPECT_EQ(contagem(st.tray), 1);
  }
  // A RAR 4 of ours: names that leave the folder are refused, the rest placed.
  apoio::escrever_rar4(
      pasta / "Mesa.rar",
      {{"Mesa/mesa.package", "mesa"}, {"../fora.package", "fora"}, {"leia.txt", "l"}});
  Gravador g;
  auto st = installer::install_path(pasta / "Mesa.rar", "Mesa", g.fn());
  EXPECT_EQ(apoio::ler(mods(amb) / "Mesa" / "mesa.package"), "mesa");
  EXPECT_FALSE(fs::exists(amb.jogo / "Mods" / "fora.package"));
  EXPECT_THAT(g.linhas, ::testing::Contains("    ignorado: ../fora.package (nome inválido)"));
  EXPECT_EQ(contagem(st.ignorados), 2);
  // Real RAR 4 and RAR 5 archives (links are never written).
  const fs::path rar = fs::path(LURVANA_FIXTURES) / "rar";
  for (const char* n :
       {"test_read_format_rar.rar", "test_read_format_rar5_stored.rar",
        "test_read_format_rar5_multiple_files.rar", "test_read_format_rar5_solid.rar"}) {
    Gravador gr;
    EXPECT_NO_THROW(installer::install_path(rar / n, "Rar", gr.fn())) << n;
    EXPECT_FALSE(gr.linhas.empty()) << n;
  }
  // Passwords: the same message as with an archive program.
  for (const fs::path& p : {sete / "senha_cabecalho.7z", sete / "senha_dados.7z",
                            rar / "test_read_format_rar4_encrypted.rar"}) {
    const std::string nome = text::path_to_utf8(p.filename());
    try {
      installer::install_path(p, "Senha");
      ADD_FAILURE() << nome;
    } catch (const InstallError& e) {
      EXPECT_EQ(std::string(e.what()),
                "O arquivo " + nome +
                    " é protegido por senha. Extraia com a senha que o criador divulgou e instale "
                    "os arquivos pelo botão “Instalar arquivos do PC…”.");
    }
  }
  // A filter this reader does not know: then 7-Zip is needed.
  try {
    installer::install_path(sete / "arm64.7z", "Arm");
    ADD_FAILURE();
  } catch (const InstallError& e) {
    EXPECT_STREQ(e.what(), "Não achei WinRAR nem 7-Zip para extrair arm64.7z. Instale um deles.");
  }
  // Damage is damage, not a missing program.
  std::string cortado = apoio::ler(sete / "lzma2.7z");
  cortado.resize(cortado.size() / 2);
  apoio::escrever(pasta / "Cortado.7z", cortado);
  try {
    installer::install_path(pasta / "Cortado.7z", "Cortado");
    ADD_FAILURE();
  } catch (const InstallError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Não consegui abrir o arquivo Cortado.7z: o arquivo está "
                                    "danificado ou incompleto"));
  }
  EXPECT_TRUE(amb.temporarias().empty());
  EXPECT_FALSE(fs::exists(mods(amb) / "Senha"));
  EXPECT_FALSE(fs::exists(mods(amb) / "Arm"));
}
