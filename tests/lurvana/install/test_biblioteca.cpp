// SPDX-License-Identifier: GPL-3.0-or-later
// The library: turning items off and on, files shared by identical content,
// and packages that override each other's resources.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lurvana/config/config.h"
#include "lurvana/install/biblioteca.h"
#include "lurvana/install/colecao.h"
#include "lurvana/install/dbpf.h"
#include "lurvana/install/saude.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/platform/lixeira.h"
#include "lurvana/platform/plataforma.h"
#include "support/apoio.h"

using namespace lurvana;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

struct Biblioteca : ::testing::Test {
  apoio::Ambiente amb;
  apoio::PastaTemp pc;
  apoio::UiGravador ui;
  Trabalhos t{ui};
  fs::path mods() const { return amb.jogo / "Mods" / "Baixados Automaticamente"; }
  fs::path fora() const { return amb.jogo / text::to_path("Tervalho e CC - desativados"); }
  void rodar(Job job) {
    t.enfileirar(std::move(job), "teste");
    t.esperar_ocioso();
  }
  void local(const fs::path& arquivo) {
    rodar(Job{TrabalhoLocal{std::vector<std::string>{text::path_to_utf8(arquivo)}}});
  }
  bool desativado(const std::string& nome) {
    return store::EntradaRegistro::de(store::load_registry()[nome]).desativado;
  }
};

}  // namespace

// Off and on again: the files leave Mods for the program's folder (keeping
// their path under the game folder) and come back; a file that now sits in
// the way refuses Ativar with nothing moved.
TEST_F(Biblioteca, DesativarEAtivarComArquivoNoCaminho) {
  apoio::escrever_zip(pc / "Casa.zip", {{"casa.package", "c"}, {"script.ts4script", "s"}});
  local(pc / "Casa.zip");
  const fs::path pacote = mods() / "Casa" / "casa.package";
  const fs::path script = mods() / "script.ts4script";
  ASSERT_TRUE(fs::exists(pacote) && fs::exists(script));

  rodar(Job{TrabalhoDesativar{{"Casa"}, false}});
  EXPECT_FALSE(fs::exists(pacote));
  EXPECT_FALSE(fs::exists(script));
  EXPECT_EQ(
      apoio::ler(fora() / "Casa" / "Mods" / "Baixados Automaticamente" / "Casa" / "casa.package"),
      "c");
  EXPECT_TRUE(desativado("Casa"));
  EXPECT_THAT(ui.texto(), HasSubstr("1 item(ns) desativado(s), 2 arquivo(s) movido(s)."));
  auto itens = biblioteca::ler();
  ASSERT_EQ(itens.size(), 1u);
  EXPECT_EQ(itens[0].estado, biblioteca::Estado::desativado);
  EXPECT_EQ(itens[0].bytes, 2);  // read where the files wait

  // Something else took the script's place: refused, nothing moved.
  apoio::escrever(script, "outro");
  rodar(Job{TrabalhoDesativar{{"Casa"}, true}});
  EXPECT_THAT(ui.texto(), HasSubstr("    ERRO: não ativei Casa: já existe script.ts4script no "
                                    "lugar de um dos seus arquivos."));
  EXPECT_EQ(ui.status().back().tom, Tom::aviso);
  EXPECT_FALSE(fs::exists(pacote));
  EXPECT_EQ(apoio::ler(script), "outro");
  EXPECT_TRUE(desativado("Casa"));

  fs::remove(script);
  rodar(Job{TrabalhoDesativar{{"Casa"}, true}});
  EXPECT_EQ(apoio::ler(pacote), "c");
  EXPECT_EQ(apoio::ler(script), "s");
  EXPECT_FALSE(desativado("Casa"));
  EXPECT_FALSE(fs::exists(fora()));  // emptied folders go

  // A disabled item uninstalls from where its files wait.
  rodar(Job{TrabalhoDesativar{{"Casa"}, false}});
  rodar(Job{TrabalhoDesinstalar{{"Casa"}}});
  EXPECT_FALSE(fs::exists(fora() / "Casa"));
  EXPECT_TRUE(store::load_registry().empty());
}

// While the game runs nothing moves (it holds the files it loaded).
TEST_F(Biblioteca, JogoAbertoRecusaDesativar) {
  apoio::escrever(pc / "Casa.package", "c");
  local(pc / "Casa.package");
  apoio::Substituto jogo;
  jogo.espera = 30;
  auto exe = apoio::programa_substituto(pc / "Jogo_Teste.exe", jogo);
  config::ambiente().processos_jogo = {"Jogo_Teste.exe"};
  std::atomic<bool> fechar{false};
  std::thread rodando([&] {
    try {
      platform::executar(exe, {}, std::chrono::seconds(60), {}, [&] { return fechar.load(); });
    } catch (const std::exception&) {
    }
  });
  for (int i = 0; i < 500 && !platform::processo_rodando({"Jogo_Teste.exe"}); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  rodar(Job{TrabalhoDesativar{{"Casa"}, false}});
  fechar = true;
  rodando.join();
  EXPECT_THAT(ui.texto(), HasSubstr("ERRO: O The Sims 4 está aberto: feche o jogo antes de "
                                    "desativar ou ativar itens."));
  EXPECT_TRUE(fs::exists(mods() / "Casa" / "Casa.package"));
  EXPECT_FALSE(desativado("Casa"));
}

// The same bytes under another item are not placed twice: the second entry
// lists the first file, and it stays until neither lists it.
TEST_F(Biblioteca, ConteudoIgualCompartilhadoAteDesinstalarOsDois) {
  const std::string base_pkg = apoio::pacote("mesmos bytes", {{1, 0, 7}});
  apoio::escrever_zip(pc / "Um.zip", {{"base.package", base_pkg}, {"um.package", "1"}});
  apoio::escrever_zip(pc / "Dois.zip", {{"copia.package", base_pkg}, {"dois.package", "22"}});
  // Same size, other bytes: placed.
  std::string outro_pkg = base_pkg;
  outro_pkg[100] = 'M';
  apoio::escrever_zip(pc / "Tres.zip", {{"base.package", outro_pkg}});
  local(pc / "Um.zip");
  local(pc / "Dois.zip");
  local(pc / "Tres.zip");
  const std::string base = text::path_to_utf8(mods() / "Um" / "base.package");
  EXPECT_THAT(ui.texto(), HasSubstr("    já instalado (igual a base.package de Um)\n"));
  EXPECT_THAT(ui.texto(), HasSubstr("Concluído! 2 arquivo(s) em Mods"));
  EXPECT_FALSE(fs::exists(mods() / "Dois" / "copia.package"));
  EXPECT_EQ(apoio::ler(mods() / "Tres" / "base.package"), outro_pkg);
  auto reg = store::load_registry();
  EXPECT_THAT(store::arquivos_da_entrada(reg["Dois"]), ::testing::Contains(base));

  // A shared file is no conflict between the two.
  EXPECT_TRUE(biblioteca::conflitos()->de("Dois").empty());
  rodar(Job{TrabalhoDesinstalar{{"Um"}}});
  EXPECT_THAT(ui.texto(), HasSubstr("    mantido: base.package (também é de Dois)"));
  EXPECT_TRUE(fs::exists(text::to_path(base)));
  rodar(Job{TrabalhoDesinstalar{{"Dois"}}});
  EXPECT_FALSE(fs::exists(text::to_path(base)));
  EXPECT_EQ(apoio::ler(mods() / "Tres" / "base.package"), outro_pkg);
}

// Packages sharing resource keys conflict; the log says so after the install
// and the library lists it per item. A truncated or foreign package is
// skipped with a note.
TEST_F(Biblioteca, ConflitosEntrePacotes) {
  using K = apoio::ChaveDbpf;
  const K a{0x034AEECB, 0, 0x1111}, b{0x034AEECB, 0, 0x2222}, c{0x0C772E27, 0x80000000, 0x3333};
  apoio::escrever(pc / "Cabelo A.package", apoio::pacote("a", {a, b}));
  apoio::escrever(pc / "Cabelo B.package", apoio::pacote("bb", {b, c}));
  apoio::escrever(pc / "Outro.package", apoio::pacote("o", {K{1, 2, 3}}));
  const std::string cortado = apoio::pacote("x", {a, b, c});
  apoio::escrever(pc / "Cortado.package", cortado.substr(0, cortado.size() - 10));
  for (const char* n : {"Cabelo A.package", "Cabelo B.package", "Outro.package", "Cortado.package"})
    local(pc / n);
  EXPECT_THAT(ui.texto(), HasSubstr("    Conflita com: Cabelo A (1) — recursos iguais; o jogo usa "
                                    "só um.\n"));
  EXPECT_THAT(ui.texto(), HasSubstr("    aviso: não li o índice de Cortado.package (índice fora "
                                    "do arquivo (pacote danificado)); ele fica fora da "
                                    "verificação de conflitos."));
  auto conf = biblioteca::conflitos();
  EXPECT_THAT(conf->de("Cabelo A"), ElementsAre(std::make_pair(std::string("Cabelo B"), 1u)));
  EXPECT_THAT(conf->de("Cabelo B"), ElementsAre(std::make_pair(std::string("Cabelo A"), 1u)));
  EXPECT_TRUE(conf->de("Outro").empty());
  EXPECT_EQ(conf->ignorados.size(), 1u);
  // A disabled item overrides nothing.
  rodar(Job{TrabalhoDesativar{{"Cabelo B"}, false}});
  EXPECT_TRUE(biblioteca::conflitos()->de("Cabelo A").empty());
}

// Desativar todos and Ativar todos restore exactly what the first took out:
// an item kept off before (the search's culprit, the player's choice) stays off.
TEST_F(Biblioteca, DesativarTodosEAtivarTodosDevolvemSoOQueTiraram) {
  for (const char* n : {"A", "B", "Culpado"}) {
    apoio::escrever(pc / (std::string(n) + ".package"), apoio::pacote(n));
    local(pc / (std::string(n) + ".package"));
  }
  rodar(Job{TrabalhoDesativar{{"Culpado"}, false}});
  ASSERT_TRUE(desativado("Culpado"));
  // The window passes the active ones, then the disabled ones.
  rodar(Job{TrabalhoDesativar{{"A", "B"}, false, true}});
  EXPECT_TRUE(desativado("A"));
  EXPECT_TRUE(desativado("B"));
  rodar(Job{TrabalhoDesativar{{"A", "B", "Culpado"}, true, true}});
  EXPECT_FALSE(desativado("A"));
  EXPECT_FALSE(desativado("B"));
  EXPECT_TRUE(desativado("Culpado"));
  // Nothing written down any more: a later Ativar todos turns on all.
  rodar(Job{TrabalhoDesativar{{"Culpado"}, true, true}});
  EXPECT_FALSE(desativado("Culpado"));
}

// A kill between the exam's two writes (its cache written, its report not):
// the next start's quiet exam sees they disagree and examines again.
TEST_F(Biblioteca, MorteEntreAsDuasGravacoesDoExame) {
  apoio::escrever(amb.jogo / "Mods" / "A" / "a.package", apoio::pacote("a", {{1, 0, 1}}));
  auto fala_do_vazio = [] {
    for (const auto& a : saude::ler().achados) {
      if (a.texto.find("vazio.package") != std::string::npos) return true;
    }
    return false;
  };
  rodar(Job{TrabalhoExaminar{true}});
  EXPECT_FALSE(fala_do_vazio());
  // The cache is written, the report is not (the program was killed).
  apoio::escrever(amb.jogo / "Mods" / "vazio.package", "");
  colecao::examinar(amb.jogo);
  EXPECT_FALSE(fala_do_vazio());
  EXPECT_FALSE(colecao::precisa_examinar(amb.jogo));
  rodar(Job{TrabalhoExaminar{true}});
  EXPECT_TRUE(fala_do_vazio());
  // In step again: the next start examines nothing.
  ui.linhas();
  const auto antes = ui.texto().size();
  rodar(Job{TrabalhoExaminar{true}});
  EXPECT_EQ(ui.texto().size(), antes);
}

// One button for a kind: every duplicate set fixed, one exam after; a point
// that cannot be fixed is said and the job ends orange with the count.
TEST_F(Biblioteca, ManterUmaDeCadaComUmExame) {
  apoio::PastaTemp lixo;
  platform::definir_lixeira([&](const fs::path& p, std::string&) -> std::optional<fs::path> {
    fs::rename(p, lixo / text::path_to_utf8(p.filename()));
    return lixo / text::path_to_utf8(p.filename());
  });
  struct SemLixeira {
    ~SemLixeira() { platform::definir_lixeira(nullptr); }
  } sem_lixeira;
  for (int i = 0; i < 3; ++i) {
    const std::string p =
        apoio::pacote("x" + std::to_string(i), {{9, 0, static_cast<unsigned>(i)}});
    apoio::escrever(amb.jogo / "Mods" / "Um" / ("x" + std::to_string(i) + ".package"), p);
    apoio::escrever(amb.jogo / "Mods" / "Dois" / ("x" + std::to_string(i) + " (1).package"), p);
  }
  const auto ex = colecao::examinar(amb.jogo);
  std::vector<colecao::Achado> dup;
  for (const auto& a : ex.achados) {
    if (a.problema == colecao::Problema::duplicado) dup.push_back(a);
  }
  ASSERT_EQ(dup.size(), 3u);
  // One set changed since the exam: that one cannot be fixed.
  fs::remove(amb.jogo / "Mods" / "Dois" / "x2 (1).package");
  rodar(Job{TrabalhoSaude{{}, 0, dup, "Manter uma de cada"}});
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(fs::exists(amb.jogo / "Mods" / "Um" / ("x" + std::to_string(i) + ".package")));
    EXPECT_FALSE(
        fs::exists(amb.jogo / "Mods" / "Dois" / ("x" + std::to_string(i) + " (1).package")));
  }
  EXPECT_THAT(ui.texto(), HasSubstr("Manter uma de cada: 2 de 3 ponto(s) corrigido(s)"));
  EXPECT_THAT(ui.texto(), HasSubstr("não corrigi “2 cópias iguais de x2"));
  ASSERT_FALSE(ui.resultados().empty());
  EXPECT_EQ(ui.resultados().back().desfecho, Desfecho::falhou);
  EXPECT_EQ(ui.status().back().tom, lurvana::Tom::aviso);
  // One exam after all of them.
  const std::string t = ui.texto();
  std::size_t exames = 0;
  for (auto p = t.find("arquivo(s) em Mods e Tray"); p != std::string::npos;
       p = t.find("arquivo(s) em Mods e Tray", p + 1))
    ++exames;
  EXPECT_EQ(exames, 1u);
}

// The index reader on headers and indexes as they come: the compact form,
// the full form, an empty index, and damage of every kind.
TEST(Dbpf, IndicesInteirosEDanificados) {
  using K = apoio::ChaveDbpf;
  const std::vector<K> chaves = {{1, 2, 0x0000000500000006ull}, {7, 8, 9}};
  auto lido = dbpf::ler_indice_bytes(apoio::pacote("corpo", chaves));
  ASSERT_TRUE(lido);
  EXPECT_EQ(*lido, (dbpf::Indice{{1, 2, 0x0000000500000006ull}, {7, 8, 9}}));
  lido = dbpf::ler_indice_bytes(apoio::pacote("corpo", {{4, 4, 1}, {4, 4, 2}}));  // shared fields
  ASSERT_TRUE(lido);
  EXPECT_EQ(*lido, (dbpf::Indice{{4, 4, 1}, {4, 4, 2}}));
  EXPECT_EQ(dbpf::ler_indice_bytes(apoio::pacote("vazio", {})), dbpf::Indice{});

  const std::string bom = apoio::pacote("corpo", chaves);
  struct Caso {
    std::string dados, motivo;
  };
  std::string versao1 = bom;
  versao1[4] = 1;
  std::string entradas_demais = bom;
  entradas_demais[36] = 100;
  const std::string corpo(64, 'd');
  const std::string outro_jogo = dbpf::OUTRO_JOGO;
  const std::vector<Caso> casos = {
      {"PK\x03\x04 um zip com outro nome", "arquivo curto demais para um pacote"},
      {std::string(96, 'x'), "não é um pacote do jogo: não começa com a marca DBPF"},
      {bom.substr(0, bom.size() - 1), "índice fora do arquivo (pacote danificado)"},
      {entradas_demais, "índice menor do que diz (pacote danificado)"},
      // Headers this game never writes.
      {versao1, outro_jogo + " (The Sims 2)"},
      {apoio::pacote_bruto(corpo, {{{1, 0, 1}, 96, 8}}, 0, {{8, 0}}), outro_jogo},  // The Sims 3
      {apoio::pacote_bruto(corpo, {{{1, 0, 1}, 96, 8}}, 0, {{8, 2}}),
       "versão de pacote desconhecida (2.2)"},
      {apoio::pacote_bruto(corpo, {{{1, 0, 1}, 96, 8}}, 0, {{4, 3}}),
       "versão de pacote desconhecida (3.1)"},
      {apoio::pacote_bruto(corpo, {{{1, 0, 1}, 96, 8}}, 0, {{60, 0}}),
       "versão de índice desconhecida (pacote danificado)"},
      {apoio::pacote_bruto(corpo, {{{1, 0, 1}, 96, 8}}, 0, {{68, 1}}),
       "índice fora do arquivo (pacote danificado)"},
      // Entries the index alone shows to be wrong.
      {apoio::pacote_bruto(corpo, {{{1, 0, 1}, 40, 8}}),
       "recurso dentro do cabeçalho (pacote danificado)"},
      {apoio::pacote_bruto(corpo, {{{1, 0, 1}, 96, 8}, {{1, 0, 2}, 5000, 8}}),
       "recurso fora do arquivo (pacote cortado ou danificado)"},
      {apoio::pacote_bruto(corpo, {{{1, 0, 1}, 96, 5000}}),
       "recurso fora do arquivo (pacote cortado ou danificado)"},
      {apoio::pacote_bruto(corpo, {{{1, 0, 1}, 96, 16}, {{1, 0, 2}, 104, 16}}),
       "recursos um por cima do outro (pacote danificado)"},
      // The index placed over a resource's bytes.
      {apoio::pacote_bruto(corpo, {{{1, 0, 1}, 96, 64}}, 120),
       "índice por cima dos dados de um recurso (pacote danificado)"},
      // A download cut short whose index comes before its data.
      {apoio::pacote_bruto(std::string(40, 'i'), {{{1, 0, 1}, 136, 4000}}, 96),
       "recurso fora do arquivo (pacote cortado ou danificado)"},
  };
  for (const auto& c : casos) {
    std::string motivo;
    EXPECT_FALSE(dbpf::ler_indice_bytes(c.dados, &motivo)) << c.motivo;
    EXPECT_EQ(motivo, c.motivo);
  }
  // Well-formed entries: side by side, the same bytes listed twice, an empty
  // resource; a deletion marker (compression 0xFFE0) is no resource.
  lido = dbpf::ler_indice_bytes(apoio::pacote_bruto(
      corpo, {{{1, 0, 1}, 96, 32}, {{1, 0, 2}, 128, 32}, {{1, 0, 3}, 128, 32}, {{1, 0, 4}, 0, 0}}));
  ASSERT_TRUE(lido);
  EXPECT_EQ(lido->size(), 4u);
  lido = dbpf::ler_indice_bytes(
      apoio::pacote_bruto(corpo, {{{1, 0, 1}, 96, 32}, {{1, 0, 2}, 128, 0, 0xFFE0}}));
  ASSERT_TRUE(lido);
  EXPECT_EQ(*lido, (dbpf::Indice{{1, 0, 1}}));
}

// A package that only deletes a resource replaces nothing: no conflict with
// the package that holds it, in the library or in the health report.
TEST_F(Biblioteca, MarcaDeApagadoNaoConflita) {
  apoio::escrever(pc / "Cabelo.package", apoio::pacote_bruto("cabelo", {{{7, 0, 70}, 96, 6}}));
  apoio::escrever(pc / "Limpeza.package", apoio::pacote_bruto("", {{{7, 0, 70}, 0, 0, 0xFFE0}}));
  local(pc / "Cabelo.package");
  local(pc / "Limpeza.package");
  EXPECT_TRUE(biblioteca::conflitos()->de("Cabelo").empty());
  EXPECT_TRUE(biblioteca::conflitos()->de("Limpeza").empty());
  const auto ex = colecao::examinar(amb.jogo);
  for (const auto& a : ex.achados) EXPECT_NE(a.problema, colecao::Problema::conflito) << a.texto;
}

// A header that claims millions of resources (far past the game's largest
// merged packages) is refused at once, whatever its index holds.
TEST(Dbpf, RecursosDemaisRecusadosDeUmaVez) {
  apoio::PastaTemp t;
  const fs::path p = t / "enorme.package";
  const std::uint32_t entradas = 4'000'000;
  const std::uint32_t tamanho = 4 + 12 + 16 * entradas;  // type, group, high instance shared
  std::string cab(96, '\0');
  auto por32 = [&](std::size_t pos, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) cab[pos + i] = static_cast<char>(v >> (8 * i) & 0xFF);
  };
  cab.replace(0, 4, "DBPF");
  por32(4, 2);
  por32(8, 1);
  por32(36, entradas);
  por32(60, 3);
  por32(44, tamanho);
  por32(64, 96);
  cab += std::string("\x07\0\0\0", 4);
  apoio::escrever(p, cab);
  fs::resize_file(p, 96 + tamanho);  // the rest of the index: zeros, sparse on disk
  std::string motivo;
  EXPECT_FALSE(dbpf::ler_indice(p, &motivo));
  EXPECT_THAT(motivo, HasSubstr("recursos demais"));
}

// Names that differ only in case: each item keeps its own package folder
// ("Cadeira" and "cadeira (2)": one folder on NTFS and APFS otherwise), so
// uninstalling one never takes the other's file. Where the file system
// ignores case, a script of the same name is a replacement, said and recorded.
TEST_F(Biblioteca, NomesQueSoDiferemNaCaixa) {
  apoio::escrever(pc / "Cadeira.package", apoio::pacote("C"));
  apoio::escrever(pc / "outra" / "cadeira.package", apoio::pacote("c"));
  local(pc / "Cadeira.package");
  local(pc / "outra" / "cadeira.package");
  EXPECT_TRUE(fs::exists(mods() / "Cadeira" / "Cadeira.package"));
  EXPECT_TRUE(fs::exists(mods() / "cadeira (2)" / "cadeira.package")) << ui.texto();
  rodar(Job{TrabalhoDesinstalar{{"cadeira"}}});
  EXPECT_EQ(apoio::ler(mods() / "Cadeira" / "Cadeira.package"), apoio::pacote("C"));
  EXPECT_EQ(biblioteca::ler().size(), 1u);
  EXPECT_EQ(biblioteca::ler()[0].faltam, 0u);

  // Only where the file system ignores case (Windows, macOS).
  apoio::escrever(amb.temp / "caixa", "x");
  if (!fs::exists(amb.temp / "CAIXA")) GTEST_SKIP() << "este sistema de arquivos diferencia caixa";
  apoio::escrever(pc / "ModUm" / "Util.ts4script", "um");
  apoio::escrever(pc / "ModDois" / "util.ts4script", "dois");
  local(pc / "ModUm" / "Util.ts4script");
  local(pc / "ModDois" / "util.ts4script");
  EXPECT_THAT(ui.texto(), HasSubstr("    substituído: util.ts4script (era de Util)"));
  EXPECT_FALSE(store::load_registry().contains("Util"));
}
