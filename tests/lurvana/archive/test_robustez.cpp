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

fs::path u8(const std::string& s) { return text::to_path(s); }

fs::path mods(const apoio::Ambiente& amb) { return amb.jogo / "Mods" / "Baixados Automaticamente"; }

}  // namespace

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
