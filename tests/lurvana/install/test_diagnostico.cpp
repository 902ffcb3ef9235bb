// SPDX-License-Identifier: GPL-3.0-or-later
// The evening after a patch: the game's error reports read into the script
// mods they name, GameVersion.txt, and what the program says at start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lurvana/install/biblioteca.h"
#include "lurvana/install/busca_cc.h"
#include "lurvana/install/diagnostico.h"
#include "lurvana/jobs/corpos.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/registro.h"
#include "support/apoio.h"

using namespace lurvana;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// A report in the shape the game writes: XML around a Python traceback whose
// line breaks are character references, paths in the player's Documents.
std::string relatorio(const std::string& traceback) {
  std::string t = traceback;
  std::string com_refs;
  for (char c : t) com_refs += c == '\n' ? std::string("&#13;&#10;") : std::string(1, c);
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n<report><version>2</version>"
         "<sessionid>5f3e</sessionid><type>desync</type><createtime>2026-12-16 21:04:11"
         "</createtime><desyncdata>" +
         com_refs + "</desyncdata></report>\n</root>\n";
}

const std::string TRACEBACK_MOD =
    "Traceback (most recent call last):\n"
    "  File \"T:\\InGame\\Gameplay\\Scripts\\Server\\sims4\\tuning\\instances.py\", line 30, in "
    "load\n"
    "  File \"C:\\Users\\Ana\\Documents\\Electronic Arts\\The Sims 4\\Mods\\Receitas Extra\\"
    "receitas.ts4script\\receitas\\menu.py\", line 88, in injetar\n"
    "  File \"C:\\Users\\Ana\\Documents\\Electronic Arts\\The Sims 4\\Mods\\Receitas Extra\\"
    "receitas.ts4script\\receitas\\util.py\", line 12, in achar\n"
    "AttributeError: 'NoneType' object has no attribute 'guid64'\n";

const std::string TRACEBACK_JOGO =
    "Traceback (most recent call last):\n"
    "  File \"T:\\InGame\\Gameplay\\Scripts\\Server\\sims\\sim.py\", line 1, in x\n"
    "KeyError: 12345\n";

std::string utf16le(const std::string& ascii, bool marca) {
  std::string r = marca ? "\xFF\xFE" : "";
  for (char c : ascii) {
    r.push_back(c);
    r.push_back('\0');
  }
  return r;
}

}  // namespace

// Each shape a report comes in: the script named below Mods, once, and the
// first error line; a report of the game's own code names no mod.
TEST(Relatorio, FormasDoRelatorio) {
  struct Caso {
    const char* nome;
    std::string bytes;
    std::vector<std::string> scripts;
    std::string erro;
  } casos[] = {
      {"utf-8",
       relatorio(TRACEBACK_MOD),
       {"Receitas Extra/receitas.ts4script"},
       "AttributeError: 'NoneType' object has no attribute 'guid64'"},
      {"utf-16 com marca",
       utf16le(relatorio(TRACEBACK_MOD), true),
       {"Receitas Extra/receitas.ts4script"},
       "AttributeError: 'NoneType' object has no attribute 'guid64'"},
      {"utf-16 sem marca",
       utf16le(relatorio(TRACEBACK_MOD), false),
       {"Receitas Extra/receitas.ts4script"},
       "AttributeError: 'NoneType' object has no attribute 'guid64'"},
      {"sem mod", relatorio(TRACEBACK_JOGO), {}, "KeyError: 12345"},
      // Cut in the middle of the second path: what came before still counts.
      {"cortado",
       relatorio(TRACEBACK_MOD).substr(0, relatorio(TRACEBACK_MOD).find("menu.py")),
       {"Receitas Extra/receitas.ts4script"},
       "Traceback (most recent call last):"},
      {"mod solto em Mods",
       "File \"C:\\x\\The Sims 4\\Mods\\solto.ts4script\\a.py\"\nOSError",
       {"solto.ts4script"},
       "OSError"},
      // A Python repr doubles each backslash.
      {"barras dobradas",
       "OSError: [Errno 2] 'C:\\\\Users\\\\Ana\\\\Documents\\\\Electronic Arts\\\\The "
       "Sims 4\\\\Mods\\\\Receitas Extra\\\\receitas.ts4script\\\\menu.py'",
       {"Receitas Extra/receitas.ts4script"},
       "OSError: [Errno 2] 'C:\\\\Users\\\\Ana\\\\Documents\\\\Electronic Arts\\\\The Sims "
       "4\\\\Mods\\\\Receitas Extra\\\\receitas.ts4script\\\\menu.py'"},
      {"barras para a frente",
       "File \"C:/Users/Ana/Documents/Electronic Arts/The Sims 4/Mods/Receitas "
       "Extra/receitas.ts4script/menu.py\"\nOSError",
       {"Receitas Extra/receitas.ts4script"},
       "OSError"},
      {"vazio", "", {}, ""},
  };
  for (const auto& c : casos) {
    const auto a = diagnostico::analisar_relatorio(c.bytes);
    EXPECT_EQ(a.scripts, c.scripts) << c.nome;
    EXPECT_EQ(a.erro, c.erro) << c.nome;
  }
  // A very large report is read whole as given, and a long error line is cut.
  const auto grande = diagnostico::analisar_relatorio(std::string(6'000'000, 'x') + "\n" +
                                                      "ValueError: " + std::string(1000, 'y'));
  EXPECT_EQ(grande.erro.size(), 300u + std::string("…").size());
}

TEST(Relatorio, VersaoDoJogo) {
  EXPECT_EQ(diagnostico::versao_do_texto("1.109.185.1030"), "1.109.185.1030");
  EXPECT_EQ(diagnostico::versao_do_texto(std::string("\x0e\x00\x00\x00", 4) + "1.98.127.1030\r\n"),
            "1.98.127.1030");
  EXPECT_EQ(diagnostico::versao_do_texto("versão 2.5 de 1.10.2."), "1.10.2");
  EXPECT_EQ(diagnostico::versao_do_texto("1.2"), std::nullopt);
  EXPECT_EQ(diagnostico::versao_do_texto(""), std::nullopt);
}

struct Diagnostico : ::testing::Test {
  apoio::Ambiente amb;
  fs::path mods = amb.jogo / "Mods";
  fs::file_time_type agora = fs::file_time_type::clock::now();

  void SetUp() override {
    // Two script mods, one from before the update and one from after it,
    // and a package item.
    apoio::escrever(mods / "Receitas Extra" / "receitas.ts4script", "r");
    apoio::escrever(mods / "Novo" / "novo.ts4script", "n");
    apoio::escrever(mods / "Casa" / "casa.package", "c");
    fs::last_write_time(mods / "Receitas Extra" / "receitas.ts4script",
                        agora - std::chrono::hours(24 * 30));
    fs::last_write_time(mods / "Novo" / "novo.ts4script", agora + std::chrono::hours(1));
    auto entrada = [](const fs::path& f) {
      return store::Json{{"data", "2026-11-01"},
                         {"arquivos", store::Json::array({text::path_to_utf8(f)})}};
    };
    store::save_registry(
        {{"Receitas Extra", entrada(mods / "Receitas Extra" / "receitas.ts4script")},
         {"Novo", entrada(mods / "Novo" / "novo.ts4script")},
         {"Casa", entrada(mods / "Casa" / "casa.package")}});
  }
  void versao(const std::string& v) {
    apoio::escrever(amb.jogo / "GameVersion.txt", v);
    fs::last_write_time(amb.jogo / "GameVersion.txt", agora);
  }
};

// The first version seen is remembered silently; a new one is a change, and
// only the script mods older than it are named and marked in the library.
TEST_F(Diagnostico, AtualizacaoDoJogo) {
  EXPECT_EQ(diagnostico::verificar_versao(amb.jogo), std::nullopt);  // no GameVersion.txt
  versao("1.108.1.1020");
  EXPECT_EQ(diagnostico::verificar_versao(amb.jogo), std::nullopt);
  EXPECT_EQ(diagnostico::verificar_versao(amb.jogo), std::nullopt);
  for (const auto& i : biblioteca::ler()) EXPECT_EQ(i.aviso, "") << i.nome;
  versao("1.109.185.1030");
  apoio::UiGravador ui;
  Trabalhos t(ui);
  t.enfileirar(Job{TrabalhoFuncao{"verificar o jogo", trabalho_verificar_jogo}}, "v");
  t.esperar_ocioso();
  const std::string dia = diagnostico::dia_mes(
      platform::identidade_arquivo(amb.jogo / "GameVersion.txt").mtime_ns / 1'000'000'000);
  EXPECT_THAT(ui.linhas(),
              ElementsAre("O jogo foi atualizado (1.108.1.1020 → 1.109.185.1030). Mods de script "
                          "costumam quebrar depois de uma atualização:",
                          "    Receitas Extra (receitas.ts4script), de antes de " + dia));
  for (const auto& i : biblioteca::ler())
    EXPECT_EQ(i.aviso, i.nome == "Receitas Extra" ? "⚠ anterior à atualização de " + dia : "")
        << i.nome;
  // Said once: the next start has nothing to say.
  t.enfileirar(Job{TrabalhoFuncao{"verificar o jogo", trabalho_verificar_jogo}}, "v");
  t.esperar_ocioso();
  EXPECT_EQ(ui.linhas().size(), 2u);
}

// Reports newest first, each mapped to the library item whose script it
// names; at start only the reports not seen before are said.
TEST_F(Diagnostico, RelatoriosDeErro) {
  apoio::escrever(amb.jogo / "lastException_63887259912.txt", relatorio(TRACEBACK_MOD));
  fs::last_write_time(amb.jogo / "lastException_63887259912.txt", agora - std::chrono::hours(2));
  apoio::escrever(amb.jogo / "lastUIException_63887260000.txt",
                  utf16le(relatorio(TRACEBACK_JOGO), true));
  fs::last_write_time(amb.jogo / "lastUIException_63887260000.txt", agora - std::chrono::hours(1));
  apoio::escrever(amb.jogo / "lastCrash.txt", "não é relatório de script");
  auto r = diagnostico::relatorios(amb.jogo, 10);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].arquivo.filename(), "lastUIException_63887260000.txt");
  EXPECT_TRUE(r[0].itens.empty());
  EXPECT_THAT(r[1].itens, ElementsAre("Receitas Extra"));

  apoio::UiGravador ui;
  Trabalhos t(ui);
  t.enfileirar(Job{TrabalhoFuncao{"verificar o jogo", trabalho_verificar_jogo}}, "v");
  t.esperar_ocioso();
  const std::string texto = ui.texto();
  EXPECT_THAT(texto, HasSubstr("(lastUIException_63887260000.txt, "));
  EXPECT_THAT(texto, HasSubstr("): nenhum mod identificado: pode ser do próprio jogo."));
  EXPECT_THAT(texto, HasSubstr("): aponta para Receitas Extra. Veja “Diagnóstico” em "
                               "“Instalados…”."));
  // A newer report is said at the next start; the old ones are not said again.
  apoio::escrever(amb.jogo / "lastException_63887261111.txt", relatorio(TRACEBACK_MOD));
  apoio::UiGravador ui2;
  Trabalhos t2(ui2);
  t2.enfileirar(Job{TrabalhoFuncao{"verificar o jogo", trabalho_verificar_jogo}}, "v");
  t2.esperar_ocioso();
  ASSERT_EQ(ui2.linhas().size(), 1u);
  EXPECT_THAT(ui2.linhas()[0], HasSubstr("lastException_63887261111.txt"));
  // Removing the old ones keeps the newest.
  EXPECT_EQ(diagnostico::apagar_relatorios_antigos(amb.jogo), 2u);
  EXPECT_TRUE(fs::exists(amb.jogo / "lastException_63887261111.txt"));
  EXPECT_FALSE(fs::exists(amb.jogo / "lastException_63887259912.txt"));
  EXPECT_TRUE(fs::exists(amb.jogo / "lastCrash.txt"));
}

namespace {

// The player's game: broken while any culprit is active. Runs the search to
// its end and returns it; `fora_no_fim`: what stays off once its end is applied.
busca::Fim simular(std::size_t n, const std::vector<std::size_t>& culpados,
                   std::vector<std::string>* fora_no_fim = nullptr) {
  std::vector<std::string> itens;
  for (std::size_t i = 0; i < n; ++i) itens.push_back("item " + std::to_string(i));
  auto e = busca::comecar(itens, "tudo");
  for (int guarda = 0; guarda < 64; ++guarda) {
    bool quebrado = false;
    const auto fora = busca::fora_do_jogo(e);
    for (auto c : culpados) {
      if (c >= itens.size()) {  // a culprit outside the scope: always broken
        quebrado = true;
        continue;
      }
      if (std::find(fora.begin(), fora.end(), itens[c]) == fora.end()) quebrado = true;
    }
    auto r = busca::responder(e, quebrado ? busca::Resposta::continua : busca::Resposta::sumiu);
    if (auto* fim = std::get_if<busca::Fim>(&r)) {
      if (fora_no_fim) {
        *fora_no_fim = fora;
        if (fim->culpado && std::find(fora.begin(), fora.end(), *fim->culpado) == fora.end())
          fora_no_fim->push_back("(o culpado estava ativo)");
        std::erase_if(*fora_no_fim, [&](const std::string& x) {
          return std::find(fim->reativar.begin(), fim->reativar.end(), x) != fim->reativar.end();
        });
      }
      return *fim;
    }
    // Each step turns off only suspects, and the ones no longer suspected go back on.
    const auto novo = std::get<busca::Estado>(r);
    for (const auto& d : novo.desligados)
      EXPECT_NE(std::find(novo.suspeitos.begin(), novo.suspeitos.end(), d), novo.suspeitos.end());
    e = novo;
  }
  ADD_FAILURE() << "a busca não terminou";
  return {};
}

}  // namespace

// Every size and every culprit: the item is found within ⌈log₂ N⌉ + 1
// answers; no culprit in scope ends saying so with everything back on; with
// two culprits one of them is named.
TEST(Busca, AchaOCulpadoEmPoucasPerguntas) {
  for (std::size_t n : {1u, 2u, 3u, 5u, 8u, 40u, 41u}) {
    for (std::size_t c = 0; c < n; ++c) {
      std::vector<std::string> fora;
      const auto fim = simular(n, {c}, &fora);
      EXPECT_EQ(fim.culpado, "item " + std::to_string(c)) << n << " " << c;
      // Only the item found stays off.
      EXPECT_THAT(fora, ElementsAre("item " + std::to_string(c))) << n << " " << c;
      EXPECT_LE(fim.perguntas, busca::perguntas_no_maximo(n)) << n << " " << c;
    }
    // No culprit in scope: every answer says the problem continues.
    std::vector<std::string> fora;
    const auto nenhum = simular(n, {n}, &fora);
    EXPECT_EQ(nenhum.culpado, std::nullopt) << n;
    EXPECT_TRUE(fora.empty()) << n;  // everything on again
    EXPECT_LE(nenhum.perguntas, busca::perguntas_no_maximo(n)) << n;
  }
  EXPECT_EQ(busca::perguntas_no_maximo(40), 7);
  // Two broken items, in either half or the same one: one of them is named.
  for (std::vector<std::size_t> dois : {std::vector<std::size_t>{2, 7}, {0, 1}, {8, 9}, {3, 9}}) {
    const auto fim = simular(10, dois);
    ASSERT_TRUE(fim.culpado) << dois[0] << " " << dois[1];
    EXPECT_TRUE(*fim.culpado == "item " + std::to_string(dois[0]) ||
                *fim.culpado == "item " + std::to_string(dois[1]))
        << *fim.culpado;
  }
}

// The search in progress survives a restart, as it was.
TEST(Busca, EstadoSobreviveAoReinicio) {
  apoio::Ambiente amb;
  EXPECT_EQ(busca::carregar(), std::nullopt);
  auto e = busca::comecar({"A", "B", "C", "Sofá ✨", "E"}, "scripts");
  e = std::get<busca::Estado>(busca::responder(e, busca::Resposta::continua));
  ASSERT_FALSE(e.mantidos.empty());
  busca::salvar(e);
  EXPECT_EQ(busca::carregar(), e);
  busca::esquecer();
  EXPECT_EQ(busca::carregar(), std::nullopt);
}
