// SPDX-License-Identifier: GPL-3.0-or-later
#include <archive.h>
#include <archive_entry.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "lurvana/archive/archive.h"
#include "lurvana/install/installer.h"
#include "lurvana/platform/plataforma.h"
#include "support/apoio.h"

using namespace lurvana;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

using apoio::Gravador;

// Every file below a folder, relative, sorted.
std::vector<std::string> arvore(const fs::path& raiz) {
  std::vector<std::string> out;
  if (!fs::exists(raiz)) return out;
  for (const auto& e : fs::recursive_directory_iterator(raiz)) {
    if (!e.is_directory()) out.push_back(e.path().lexically_relative(raiz).generic_string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string fixture(const std::string& nome) { return std::string(LURVANA_FIXTURES) + "/" + nome; }

void sete_zip(const fs::path& sete, const std::vector<std::string>& args) {
  ASSERT_EQ(lurvana::platform::executar(sete, args, std::chrono::seconds(60)).status, 0);
}

}  // namespace

TEST(Sanitize, Exemplos) {
  struct Caso {
    const char* nome;
    const char* pasta;
  } casos[] = {{"Casa: Moderna?", "Casa_ Moderna"},
               {"<Meu CC>", "Meu CC"},
               {"...", "Sem nome"},
               {"_Vestido.", "Vestido"},
               {"a/b\\c|d", "a_b_c_d"},
               {"  ", "Sem nome"},
               {"Árvore . _", "Árvore"}};
  for (const auto& c : casos) EXPECT_EQ(installer::_sanitize(c.nome), c.pasta) << c.nome;
}

// Where each kind of file goes, by its name alone.
TEST(Destino, PorExtensao) {
  const installer::PastasDoJogo pastas{"/jogo/Mods", "/jogo/Tray"};
  using Lugar = installer::Destino::Lugar;
  const fs::path sub = fs::path("/jogo/Mods") / "Baixados Automaticamente";
  struct Caso {
    const char* nome;
    Lugar lugar;
    fs::path pasta;
    bool pasta_do_item;
  } casos[] = {
      {"Casa.package", Lugar::mods, sub, true},
      {"CASA.PACKAGE", Lugar::mods, sub, true},
      {"mc_cmd.ts4script", Lugar::mods, sub, false},
      {"lote.trayitem", Lugar::tray, "/jogo/Tray", false},
      {"x.blueprint", Lugar::tray, "/jogo/Tray", false},
      {"0x1.householdbinary", Lugar::tray, "/jogo/Tray", false},
      {"musica.midi", Lugar::tray, "/jogo/Tray", false},
      {"leia-me.txt", Lugar::ignorado, {}, false},
      {"package", Lugar::ignorado, {}, false},
      {"Casa.package.part", Lugar::ignorado, {}, false},
  };
  for (const auto& c : casos) {
    const auto d = installer::destino_de(c.nome, pastas);
    EXPECT_EQ(d.lugar, c.lugar) << c.nome;
    EXPECT_EQ(d.pasta, c.pasta) << c.nome;
    EXPECT_EQ(d.pasta_do_item, c.pasta_do_item) << c.nome;
  }
}

TEST(NomesDeMembro, SoCaminhosQueFicamDentro) {
  const char* recusados[] = {"../x",
                             "a/../../x",
                             "..\\x",
                             "a/..\\..\\x",
                             "./../x",
                             "a/..",
                             "",
                             "/",
                             ".",
                             "/etc/x",
                             "\\x",
                             "C:\\x",
                             "C:x",
                             "\\\\server\\share\\x",
                             "\\\\?\\C:\\x",
                             "W:../x",
                             "a\x01"
                             "b"};
  for (const char* n : recusados) EXPECT_FALSE(archives::caminho_membro(n)) << n;
  EXPECT_EQ(archives::caminho_membro("a//b"), fs::path("a/b"));
  EXPECT_EQ(archives::caminho_membro("pasta\\sub\\casa.package"),
            fs::path("pasta/sub/casa.package"));
  EXPECT_EQ(archives::caminho_membro("./a/./b.package"), fs::path("a/b.package"));
}

TEST(Zip, MembrosPerigososNuncaSaemDoDestino) {
  apoio::PastaTemp tmp;
  auto destino = tmp.path() / "dest";
  auto irma = tmp.path() / "dest-evil";
  apoio::escrever(tmp.path() / "sentinela", "original");
  auto zip = tmp.path() / "mau.zip";
  {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_options(a, "hdrcharset=UTF-8");
    apoio::abrir_para_gravar(a, zip);
    auto membro = [&](const char* nome, int tipo, const char* dados, const char* link = nullptr) {
      archive_entry* e = archive_entry_new();
      archive_entry_set_pathname_utf8(e, nome);
      archive_entry_set_filetype(e, static_cast<unsigned>(tipo));
      archive_entry_set_perm(e, 0644);
      if (link) archive_entry_set_symlink(e, link);
      archive_entry_set_size(e, dados ? static_cast<la_int64_t>(strlen(dados)) : 0);
      archive_write_header(a, e);
      if (dados) archive_write_data(a, dados, strlen(dados));
      archive_entry_free(e);
    };
    membro("../sentinela", AE_IFREG, "mau");
    membro("..\\sentinela", AE_IFREG, "mau");
    membro("ok/../../sentinela", AE_IFREG, "mau");
    membro("../dest-evil/x", AE_IFREG, "mau");
    membro(text::path_to_utf8(tmp.path() / "sentinela").c_str(), AE_IFREG, "mau");
    membro("C:\\sentinela", AE_IFREG, "mau");
    membro("link", AE_IFLNK, nullptr, "..");
    membro("link/sentinela", AE_IFREG, "mau");
    membro("win\\pasta\\casa.package", AE_IFREG, "bom");
    membro("bom.package", AE_IFREG, "bom");
    archive_write_close(a);
    archive_write_free(a);
  }
  archives::_extract_archive(zip, destino);
  EXPECT_EQ(apoio::ler(tmp.path() / "sentinela"), "original");
  EXPECT_FALSE(fs::exists(irma));
  EXPECT_FALSE(fs::is_symlink(destino / "link"));
  EXPECT_THAT(arvore(destino),
              ElementsAre("bom.package", "link/sentinela", "win/pasta/casa.package"));
}

TEST(Zip, ArquivosQueNaoAbremSaoErroDoLeitor) {
  apoio::PastaTemp tmp;
  // Encrypted members, with the old ZIP cipher and with AES (the data is only
  // noise: the reader stops at the mark).
  auto cripto = tmp.path() / "senha.zip";
  apoio::escrever_zip_bruto(
      cripto, {{"segredo.txt", "0123456789ab", false, false, apoio::MembroBruto::tradicional}});
  auto aes = tmp.path() / "aes.zip";
  apoio::escrever_zip_bruto(
      aes, {{"segredo.txt", std::string(28, 'x'), false, false, apoio::MembroBruto::aes}});
  auto truncado = tmp.path() / "truncado.zip";
  apoio::escrever_zip(truncado, {{"a.package", std::string(5000, 'a')}, {"b.package", "bbbb"}});
  fs::resize_file(truncado, 60);
  auto lixo = tmp.path() / "lixo.zip";
  apoio::escrever(lixo, "<html>não é um zip</html>");
  for (const auto& z : {cripto, aes, truncado, lixo, tmp.path() / "sumiu.zip"}) {
    auto dest = tmp.path() / ("d_" + text::path_to_utf8(z.stem()));
    try {
      archives::_extract_archive(z, dest);
      ADD_FAILURE() << "sem erro: " << z;
    } catch (const InstallError&) {
      ADD_FAILURE() << "virou InstallError: " << z;
    } catch (const ZipError& e) {
      EXPECT_THAT(e.what(), HasSubstr("o ZIP " + text::path_to_utf8(z.filename()) + ": ")) << z;
    }
    // Never a garbage file.
    for (const auto& f : arvore(dest)) ADD_FAILURE() << z << " deixou " << f;
  }
}

class Externos : public ::testing::Test {
 protected:
  apoio::Ambiente amb;
  apoio::PastaTemp ferramentas;
  fs::path reg7 = ferramentas.path() / "args7.txt";
  fs::path regRar = ferramentas.path() / "argsRar.txt";
};

TEST_F(Externos, OrdemDosCandidatosEArgumentos) {
  auto arquivo = amb.raiz.path() / text::to_path("Área de Trabalho") / "-casa nova.rar";
  apoio::escrever(arquivo, "x");
  auto dest = amb.raiz.path() / text::to_path("saída");
  const std::string arq = text::path_to_utf8(arquivo), d = text::path_to_utf8(dest);
  // UnRAR takes the folder with a separator at the end: this system's own.
  const std::string d_barra = text::path_to_utf8(dest / "");
  auto sete = apoio::programa_substituto(ferramentas.path() / "7z.exe", reg7, 2);
  auto unrar = apoio::programa_substituto(ferramentas.path() / "UnRAR.exe", regRar, 0);
  auto winrar = apoio::programa_substituto(ferramentas.path() / "x86" / "WinRAR.exe", regRar, 0);
  // 7-Zip fails, then UnRAR (the first present) succeeds.
  config::ambiente().sevenzip_candidates = {ferramentas.path() / "nao" / "7z.exe", sete};
  config::ambiente().winrar_candidates = {unrar, ferramentas.path() / "WinRAR.exe", winrar};
  archives::_extract_archive(arquivo, dest);
  EXPECT_THAT(apoio::linhas_de(reg7), ElementsAre("x", "-y", "-o" + d, arq));
  EXPECT_THAT(apoio::linhas_de(regRar), ElementsAre("x", "-y", arq, d_barra));
  // Only WinRAR present: -ibck, and its failure names the tool.
  fs::remove(regRar);
  config::ambiente().sevenzip_candidates = {};
  config::ambiente().winrar_candidates = {ferramentas.path() / "UnRAR.exe.nao", winrar};
  apoio::programa_substituto(winrar, regRar, 1);
  try {
    archives::_extract_archive(arquivo, dest);
    ADD_FAILURE();
  } catch (const InstallError& e) {
    EXPECT_STREQ(e.what(),
                 "Não consegui extrair -casa nova.rar com WinRAR.exe: o arquivo está danificado "
                 "ou incompleto — baixe de novo.");
  }
  EXPECT_THAT(apoio::linhas_de(regRar), ElementsAre("x", "-y", "-ibck", arq, d_barra));
  // 7-Zip present but failing and no WinRAR: the archive is damaged, never "not found".
  config::ambiente().sevenzip_candidates = {sete};
  config::ambiente().winrar_candidates = {};
  try {
    archives::_extract_archive(arquivo, dest);
    ADD_FAILURE();
  } catch (const InstallError& e) {
    EXPECT_STREQ(e.what(),
                 "Não consegui extrair -casa nova.rar com o 7-Zip: o arquivo está danificado ou "
                 "incompleto — baixe de novo.");
  }
  // A 7-Zip that succeeds: WinRAR is never started.
  fs::remove(regRar);
  apoio::programa_substituto(sete, reg7, 0);
  config::ambiente().winrar_candidates = {unrar};
  archives::_extract_archive(arquivo, dest);
  EXPECT_FALSE(fs::exists(regRar));
}

TEST_F(Externos, ProgramaQueNuncaTerminaEEncerrado) {
  auto arquivo = amb.raiz.path() / "lento.7z";
  apoio::escrever(arquivo, "x");
  auto sete = apoio::programa_substituto(ferramentas.path() / "7z", reg7, 0, 30);
  config::ambiente().sevenzip_candidates = {sete};
  config::ambiente().espera_extrator = std::chrono::milliseconds(300);
  auto inicio = std::chrono::steady_clock::now();
  try {
    installer::install_path(arquivo, "Lento");
    ADD_FAILURE();
  } catch (const InstallError& e) {
    EXPECT_STREQ(e.what(), "O programa 7z demorou demais para extrair lento.7z e foi encerrado.");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(20));
  EXPECT_TRUE(amb.temporarias().empty());
}

TEST_F(Externos, SeteZipRealRarEAninhamento) {
  auto real = apoio::sete_zip_real();
  if (!real) GTEST_SKIP() << "o 7-Zip de verdade não está instalado nesta máquina";
  config::ambiente().sevenzip_candidates = {*real};
  config::ambiente().winrar_candidates = {};
  // A ZIP inside a RAR inside a ZIP, all placed under one name.
  apoio::PastaTemp tmp;
  apoio::escrever_zip(tmp.path() / "interno.zip",
                      {{"dentro/fundo.package", "f"}, {"tray.hhi", "h"}});
  apoio::escrever_rar4(
      tmp.path() / "meio.rar",
      {{"meio.ts4script", "s"}, {"interno.zip", apoio::ler(tmp.path() / "interno.zip")}});
  apoio::escrever_zip(
      tmp.path() / "fora.zip",
      {{"a.package", "a"}, {"meio.rar", apoio::ler(tmp.path() / "meio.rar")}, {"z.package", "z"}});
  // A 7z made by the real 7-Zip.
  apoio::escrever(tmp.path() / "sete" / "casa.trayitem", "c");
  apoio::escrever(tmp.path() / "sete" / "leia.txt", "l");
  sete_zip(*real, {"a", text::path_to_utf8(tmp.path() / "casa.7z"),
                   text::path_to_utf8(tmp.path() / "sete") + "/*"});
  Gravador g;
  InstallStats st;
  installer::install_path(tmp.path() / "fora.zip", "Tudo", g.fn(), st);
  installer::install_path(tmp.path() / "casa.7z", "Tudo", g.fn(), st);
  installer::install_path(fixture("rar/test_read_format_rar5_stored.rar"), "Tudo", g.fn(), st);
  installer::install_path(fixture("rar/test_read_format_rar.rar"), "Tudo", g.fn(), st);
  // The nested ZIP sits at its place in path order ("interno.zip" < "meio.ts4script").
  // Every file left out says so.
  EXPECT_THAT(g.linhas, ElementsAre("    instalado: a.package", "    instalado: fundo.package",
                                    "    instalado: tray.hhi", "    instalado: meio.ts4script",
                                    "    instalado: z.package", "    instalado: casa.trayitem",
                                    "    ignorado: leia.txt (não é arquivo do jogo)",
                                    "    ignorado: helloworld.txt (não é arquivo do jogo)",
                                    "    ignorado: testlink (não é um arquivo comum)",
                                    "    ignorado: test.txt (não é arquivo do jogo)",
                                    "    ignorado: test.txt (não é arquivo do jogo)"));
  EXPECT_EQ(contagem(st.mods), 4);
  EXPECT_EQ(contagem(st.tray), 2);
  EXPECT_EQ(contagem(st.ignorados), 5);  // leia.txt, helloworld.txt, test.txt twice, the link
  EXPECT_THAT(arvore(amb.jogo), ElementsAre("Mods/Baixados Automaticamente/Tudo/a.package",
                                            "Mods/Baixados Automaticamente/Tudo/fundo.package",
                                            "Mods/Baixados Automaticamente/Tudo/z.package",
                                            "Mods/Baixados Automaticamente/meio.ts4script",
                                            "Tray/casa.trayitem", "Tray/tray.hhi"));
  EXPECT_TRUE(amb.temporarias().empty());
  // An encrypted RAR fails cleanly; nothing stray in the game folder.
  EXPECT_THROW(installer::install_path(fixture("rar/test_read_format_rar4_encrypted.rar"), "Senha"),
               InstallError);
  EXPECT_FALSE(fs::exists(amb.jogo / "Mods" / "Baixados Automaticamente" / "Senha"));
  EXPECT_TRUE(amb.temporarias().empty());
}

TEST(Install, ColocacaoEOrdemDosCaminhos) {
  apoio::Ambiente amb;
  apoio::PastaTemp tmp;
  auto zip = tmp.path() / "pacote.zip";
  apoio::escrever_zip(zip, {
                               {"b.package", "b-raiz"},
                               {"B/casa.package", "B"},
                               {"a.package", "a-raiz"},
                               {"a/casa.package", "a"},
                               {"_x.package", "x"},
                               {"Ébano.package", "e"},
                               {"zz.package", "z"},
                               {"CASA.PACKAGE", "C"},
                               {"MOD.TS4SCRIPT", "m"},
                               {"foto.png", "p"},
                               {".package", "sem ext"},
                               {"lote.BLUEPRINT", "bp"},
                               {"musica.midi", "mi"},
                               {"pasta-vazia/", ""},
                           });
  Gravador g;
  auto st = installer::install_path(zip, "<Meu CC>", g.fn());
  EXPECT_THAT(g.linhas, ElementsAre("    ignorado: .package (não é arquivo do jogo)",
                                    "    instalado: _x.package", "    instalado: casa.package",
                                    "    instalado: a.package", "    instalado: casa.package",
                                    "    instalado: b.package", "    instalado: CASA.PACKAGE",
                                    "    ignorado: foto.png (não é arquivo do jogo)",
                                    "    instalado: lote.BLUEPRINT", "    instalado: MOD.TS4SCRIPT",
                                    "    instalado: musica.midi", "    instalado: zz.package",
                                    "    instalado: Ébano.package"));
  EXPECT_EQ(contagem(st.mods), 9);
  EXPECT_EQ(contagem(st.tray), 2);
  EXPECT_EQ(contagem(st.ignorados), 2);
  auto pasta = amb.jogo / "Mods" / "Baixados Automaticamente" / "Meu CC";
  // The later file in path order wins a shared destination: B/casa.package after
  // a/casa.package; where the file system ignores letter case (Windows, macOS),
  // CASA.PACKAGE is that same file, and it comes later still.
  apoio::escrever(tmp.path() / "caixa", "");
  const bool ignora_caixa = fs::exists(tmp.path() / "CAIXA");
  EXPECT_EQ(apoio::ler(pasta / "casa.package"), ignora_caixa ? "C" : "B");
  EXPECT_EQ(st.arquivos->at(1), text::path_to_utf8(pasta / "casa.package"));
  EXPECT_EQ(st.arquivos->at(3), text::path_to_utf8(pasta / "casa.package"));
  EXPECT_EQ(apoio::ler(amb.jogo / "Mods" / "Baixados Automaticamente" / "MOD.TS4SCRIPT"), "m");
  EXPECT_EQ(apoio::ler(amb.jogo / "Tray" / "musica.midi"), "mi");
  // Modification times come from the archive.
  auto t = fs::last_write_time(pasta / "zz.package");
  auto esperado =
      std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(1600000000));
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(t - esperado).count(), 0);
  EXPECT_TRUE(amb.temporarias().empty());
  // Installing again gives the same destinations and counts them again.
  auto st2 = installer::install_path(zip, "<Meu CC>");
  EXPECT_EQ(st2.arquivos, st.arquivos);
}

TEST(Install, CasosDePastaDoJogo) {
  apoio::PastaTemp pc;
  apoio::escrever(pc / "x.package", "x");
  apoio::escrever(pc / "t.trayitem", "t");
  apoio::escrever(pc / "leia.txt", "l");
  apoio::escrever_zip(pc / "vazio.zip", {{"so-pasta/", ""}});
  {
    apoio::Ambiente amb(/*com_jogo=*/false);
    // No game folder: even an ignored file fails; an archive of folders does not.
    EXPECT_THROW(installer::install_path(pc / "leia.txt", "X"), InstallError);
    try {
      installer::install_path(pc / "x.package", "X");
    } catch (const InstallError& e) {
      EXPECT_STREQ(e.what(),
                   "Pasta do The Sims 4 não encontrada — escolha a pasta em “Pasta do jogo…”");
    }
    EXPECT_EQ(installer::install_path(pc / "vazio.zip", "X"), InstallStats{});
    // A path that does not exist and is not an archive: the record as passed.
    InstallStats st{1, {}, {}, {}, {}};
    EXPECT_EQ(installer::install_path(pc / "sumiu.package", "X", {}, st),
              (InstallStats{1, {}, {}, {}, {}}));
    // A configured folder that does not exist yet gets Mods and Tray as needed.
    auto novo = amb.raiz.path() / "Novo Jogo";
    apoio::escrever(amb.app_dir / "config.json",
                    config::Json{{"ts4_dir", text::path_to_utf8(novo)}}.dump());
    auto r = installer::install_path(pc / "x.package", "X");
    EXPECT_TRUE(fs::exists(novo / "Mods" / "Baixados Automaticamente" / "X" / "x.package"));
    EXPECT_EQ(contagem(installer::install_path(pc / "t.trayitem", "X").tray), 1);
    EXPECT_TRUE(fs::exists(novo / "Tray" / "t.trayitem"));
    EXPECT_TRUE(fs::exists(pc / "x.package"));  // copied, not moved
  }
}

TEST(Install, CopiaQueFalhaNoTerceiroArquivo) {
  apoio::Ambiente amb;
  apoio::PastaTemp tmp;
  apoio::escrever_zip(tmp.path() / "tres.zip",
                      {{"1.package", "1"}, {"2.package", "2"}, {"3.package", "3"}});
  // A folder standing where the third file goes makes its placement fail.
  auto pasta = amb.jogo / "Mods" / "Baixados Automaticamente" / "Tres";
  fs::create_directories(pasta / "3.package" / "ocupado");
  InstallStats st;
  try {
    installer::install_path(tmp.path() / "tres.zip", "Tres", {}, st);
    ADD_FAILURE();
  } catch (const InstallError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Não consegui instalar 3.package em "));
    EXPECT_THAT(e.what(), HasSubstr(": já existe uma pasta com esse nome ("));
  }
  EXPECT_EQ(apoio::ler(pasta / "1.package"), "1");
  EXPECT_EQ(apoio::ler(pasta / "2.package"), "2");
  EXPECT_EQ(contagem(st.mods), 2);
  EXPECT_TRUE(amb.temporarias().empty());
}

TEST(Install, AninhamentoLimitado) {
  apoio::Ambiente amb;
  apoio::PastaTemp tmp;
  // Level 1 is the outermost; 8 levels install, 9 do not.
  auto aninhar = [&](int niveis) {
    std::string dados = "fundo";
    std::string nome = "fundo.package";
    for (int i = niveis; i >= 1; --i) {
      auto z = tmp.path() / ("n" + std::to_string(i) + ".zip");
      apoio::escrever_zip(z, {{nome, dados}});
      dados = apoio::ler(z);
      nome = text::path_to_utf8(z.filename());
    }
    return tmp.path() / "n1.zip";
  };
  auto st = installer::install_path(aninhar(8), "Fundo");
  EXPECT_EQ(contagem(st.mods), 1);
  try {
    installer::install_path(aninhar(9), "Fundo");
    ADD_FAILURE();
  } catch (const InstallError& e) {
    EXPECT_THAT(e.what(), HasSubstr("n9.zip"));
  }
  EXPECT_TRUE(amb.temporarias().empty());
}

TEST(Desinstalar, PastasVaziasSoDentroDaSubpasta) {
  apoio::Ambiente amb;
  auto sub = amb.jogo / "Mods" / "Baixados Automaticamente";
  fs::create_directories(sub / "a" / "b" / "c");
  fs::create_directories(amb.jogo / "Mods" / "Outra Vazia");
  apoio::escrever(sub / "cheia" / "x.package", "x");
  installer::_remove_empty_dirs(sub);
  EXPECT_FALSE(fs::exists(sub / "a"));
  EXPECT_TRUE(fs::exists(sub / "cheia" / "x.package"));
  EXPECT_TRUE(fs::exists(amb.jogo / "Mods" / "Outra Vazia"));
  installer::_remove_empty_dirs(amb.raiz.path() / "nao-existe");
  // Without a game folder the recorded files are still deleted, nothing swept.
  apoio::Ambiente sem(/*com_jogo=*/false);
  apoio::escrever(sem.raiz.path() / "solto.package", "s");
  store::save_registry(
      {{"Solto", {{"arquivos", {text::path_to_utf8(sem.raiz.path() / "solto.package")}}}},
       {"Vazio", config::Json::object()}});
  Gravador g;
  auto st = installer::uninstall({"Solto", "Vazio"}, g.fn());
  EXPECT_EQ(st.removidos, 1);
  EXPECT_THAT(g.linhas, ElementsAre("\nDesinstalando: Solto", "    removido: solto.package"));
  EXPECT_TRUE(store::load_registry().contains("Vazio"));  // an empty entry stays
}
