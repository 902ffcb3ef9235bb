// SPDX-License-Identifier: GPL-3.0-or-later
// The library's moves: each item parks its files in a folder of its own, a
// file two items list follows whichever needs it, links are never followed,
// and a kill at any step leaves the registry saying where every file is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "lurvana/config/config.h"
#include "lurvana/install/biblioteca.h"
#include "lurvana/install/colocacoes.h"
#include "lurvana/install/diario.h"
#include "lurvana/install/installer.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/registro.h"
#include "support/apoio.h"

using namespace lurvana;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

using apoio::Morte;

struct Movimentos : ::testing::Test {
  apoio::Ambiente amb;
  apoio::Gravador log;
  fs::path mods() const { return amb.jogo / "Mods" / "Baixados Automaticamente"; }
  fs::path fora() const { return amb.jogo / text::to_path("Tervalho e CC - desativados"); }

  // An entry listing these files (written with their contents when given).
  void item(const std::string& nome, const std::map<fs::path, std::string>& arquivos) {
    store::EntradaRegistro e;
    e.data = "2026-12-01";
    for (const auto& [p, c] : arquivos) {
      if (!c.empty()) apoio::escrever(p, c);
      e.arquivos.push_back(text::path_to_utf8(p));
    }
    store::atualizar_registry([&](store::Json& reg) { reg[nome] = e.json(); });
  }
  store::EntradaRegistro entrada(const std::string& nome) {
    return store::EntradaRegistro::de(store::load_registry()[nome]);
  }
  // Every copy of `nome_arquivo` under the game folder.
  std::vector<fs::path> copias(const std::string& nome_arquivo) {
    std::vector<fs::path> r;
    for (auto& e : fs::recursive_directory_iterator(amb.jogo)) {
      if (e.path().filename() == text::to_path(nome_arquivo)) r.push_back(e.path());
    }
    return r;
  }
  // What the library shows: every entry's files found, none missing.
  void nada_falta() {
    for (const auto& it : biblioteca::ler())
      EXPECT_EQ(it.faltam, 0u) << it.nome << "\n" << ::testing::PrintToString(log.linhas);
  }
  void TearDown() override { diario::detail::apos_passo = nullptr; }
};

}  // namespace

// Names that the folder rule makes equal ("Sofa:Azul" and "Sofa_Azul"), or
// that differ only in case (one folder on NTFS and macOS), each get a folder
// of their own: disabling both keeps both files, Ativar brings each its own.
TEST_F(Movimentos, NomesParecidosTemPastasProprias) {
  const std::vector<std::pair<std::string, std::string>> pares = {
      {"Sofa:Azul", "Sofa_Azul"}, {"Sofa", "sofa"}, {"CON", "con"}};
  for (const auto& [a, b] : pares) {
    SCOPED_TRACE(a + " / " + b);
    const fs::path fa = mods() / "A" / "sofa.package", fb = mods() / "B" / "sofa.package";
    item(a, {{fa, "bytes de " + a}});
    item(b, {{fb, "bytes de " + b}});
    biblioteca::desativar({a, b}, log.fn());
    const auto pa = entrada(a).pasta_desativada, pb = entrada(b).pasta_desativada;
    EXPECT_NE(text::dobrar_caixa(pa), text::dobrar_caixa(pb));
    EXPECT_FALSE(installer::_sanitize(pa).empty());
    EXPECT_EQ(copias("sofa.package").size(), 2u);
    biblioteca::ativar({b}, log.fn());
    EXPECT_EQ(apoio::ler(fb), "bytes de " + b);
    biblioteca::ativar({a}, log.fn());
    EXPECT_EQ(apoio::ler(fa), "bytes de " + a);
    nada_falta();
    installer::uninstall({a, b}, log.fn());
    EXPECT_TRUE(copias("sofa.package").empty());
  }
}

// Windows cannot make folders named after devices: the item folder never is one.
TEST(Sanitize, NomesDeDispositivoDoWindows) {
  for (const char* n : {"CON", "nul", "COM1", "lpt9.txt", "AUX "})
    EXPECT_FALSE(text::nome_reservado_windows(installer::_sanitize(n))) << n;
  EXPECT_EQ(installer::_sanitize("Console"), "Console");
}

// A file two items list, through every order of Desativar, Ativar and
// Desinstalar: it is always found by every item that lists it, exists once,
// and goes only when no item lists it.
TEST_F(Movimentos, ArquivoCompartilhadoEmQualquerOrdem) {
  struct Caso {
    const char* nome;
    std::vector<std::pair<char, std::set<std::string>>> passos;  // d, a, u
  };
  const std::vector<Caso> casos = {
      {"todos fora, ativa só o segundo", {{'d', {"A", "B"}}, {'a', {"B"}}, {'a', {"A"}}}},
      {"todos fora, ativa só o primeiro", {{'d', {"A", "B"}}, {'a', {"A"}}}},
      {"todos fora, desinstala o primeiro", {{'d', {"A", "B"}}, {'u', {"A"}}, {'a', {"B"}}}},
      {"todos fora, desinstala os dois", {{'d', {"A", "B"}}, {'u', {"A"}}, {'u', {"B"}}}},
      {"um de cada vez", {{'d', {"A"}}, {'d', {"B"}}, {'a', {"A"}}, {'u', {"A"}}, {'a', {"B"}}}},
      {"desinstala o ativo", {{'d', {"A"}}, {'u', {"B"}}, {'a', {"A"}}}},
      {"desinstala o desativado", {{'d', {"A", "B"}}, {'a', {"B"}}, {'u', {"A"}}, {'d', {"B"}}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const fs::path comum = mods() / "A" / "textura.package";
    item("A", {{comum, "comum"}, {mods() / "A" / "a.package", "a"}});
    item("B", {{comum, ""}, {mods() / "B" / "b.package", "b"}});
    std::set<std::string> vivos = {"A", "B"};
    for (const auto& [op, nomes] : c.passos) {
      const std::vector<std::string> v(nomes.begin(), nomes.end());
      if (op == 'd') biblioteca::desativar(v, log.fn());
      if (op == 'a') biblioteca::ativar(v, log.fn());
      if (op == 'u') {
        installer::uninstall(v, log.fn());
        for (const auto& n : v) vivos.erase(n);
      }
      nada_falta();
      EXPECT_EQ(copias("textura.package").size(), vivos.empty() ? 0u : 1u);
      // An active item's files are in the game.
      for (const auto& n : vivos) {
        if (entrada(n).desativado) continue;
        for (const auto& a : entrada(n).arquivos) EXPECT_TRUE(fs::exists(text::to_path(a))) << a;
      }
    }
    installer::uninstall({"A", "B"}, log.fn());
    fs::remove_all(fora());
    EXPECT_TRUE(copias("textura.package").empty());
  }
}

// A kill after any single move, or after the registry was saved, during
// "Desativar todos" and "Ativar todos": the next start finishes or undoes the
// move so that every item is recorded where its files are.
TEST_F(Movimentos, MorteEmCadaPassoDeixaORegistroCerto) {
  std::map<std::string, std::vector<fs::path>> proprios;
  std::vector<std::string> nomes;
  const fs::path comum = mods() / "I0" / "comum.package";
  for (int i = 0; i < 4; ++i) {
    const std::string n = "I" + std::to_string(i);
    nomes.push_back(n);
    std::map<fs::path, std::string> arquivos;
    for (int k = 0; k < 3; ++k) {
      const fs::path p = mods() / n / ("f" + std::to_string(k) + ".package");
      arquivos[p] = n + std::to_string(k);
      proprios[n].push_back(p);
    }
    arquivos[comum] = i == 0 ? "comum" : "";
    item(n, arquivos);
  }
  auto conferir = [&] {
    for (const auto& n : nomes) {
      const bool fora_do_jogo = entrada(n).desativado;
      for (const auto& p : proprios[n]) EXPECT_EQ(fs::exists(p), !fora_do_jogo) << n << " " << p;
    }
    nada_falta();
    EXPECT_EQ(copias("comum.package").size(), 1u);
    EXPECT_FALSE(fs::exists(config::movimentos_file()));
  };
  auto todos = [&](bool desativando) {
    if (desativando)
      biblioteca::desativar(nomes, log.fn());
    else
      biblioteca::ativar(nomes, log.fn());
  };
  for (const bool desativando : {true, false}) {
    todos(!desativando);  // where this operation starts from
    for (int morte = 1;; ++morte) {
      SCOPED_TRACE((desativando ? "desativar, passo " : "ativar, passo ") + std::to_string(morte));
      int passos = 0;
      bool morreu = false;
      diario::detail::apos_passo = [&](const char*) {
        if (++passos == morte) throw Morte{};
      };
      try {
        todos(desativando);
      } catch (const Morte&) {
        morreu = true;
      }
      diario::detail::apos_passo = nullptr;
      biblioteca::retomar_movimentos(log.fn());  // the next start
      conferir();
      todos(!desativando);
      conferir();
      if (!morreu) break;
    }
  }
}

#ifndef _WIN32
// Links planted in the folder of the disabled are never followed: a parked
// file that is a link stays out of Mods, a linked item folder takes nothing
// out of the game folder, and nothing outside it is touched.
TEST_F(Movimentos, AtalhosNaPastaDosDesativadosNaoSaoSeguidos) {
  apoio::PastaTemp outro;
  apoio::escrever(outro / "segredo.package", "de fora");
  const fs::path p = mods() / "X" / "x.package";
  item("X", {{p, "x"}});
  biblioteca::desativar({"X"}, log.fn());
  const fs::path parado = fora() / text::to_path(entrada("X").pasta_desativada) / "Mods" /
                          "Baixados Automaticamente" / "X" / "x.package";
  ASSERT_TRUE(fs::exists(parado));
  fs::remove(parado);
  fs::create_symlink(outro / "segredo.package", parado);
  const auto m = biblioteca::ativar({"X"}, log.fn());
  EXPECT_EQ(m.falhas, 1);
  EXPECT_FALSE(fs::exists(fs::symlink_status(p)));
  EXPECT_TRUE(entrada("X").desativado);
  EXPECT_EQ(apoio::ler(outro / "segredo.package"), "de fora");

  // A new item whose folder names are taken by links to somewhere else.
  const fs::path q = mods() / "Y" / "y.package";
  item("Y", {{q, "y"}});
  for (const char* n : {"Y", "Y (2)", "Y (3)"})
    fs::create_directory_symlink(outro.path(), fora() / n);
  biblioteca::desativar({"Y"}, log.fn());
  EXPECT_EQ(entrada("Y").pasta_desativada, "Y (4)");  // the folders on the disk were never its own
  EXPECT_FALSE(fs::exists(q));
  EXPECT_EQ(std::distance(fs::directory_iterator(outro.path()), fs::directory_iterator()), 1);
  biblioteca::ativar({"Y"}, log.fn());
  ASSERT_EQ(apoio::ler(q), "y");
  // The folder of the disabled itself as a link: nothing moves through it.
  fs::remove_all(fora());
  fs::create_directory_symlink(outro.path(), fora());
  const auto m2 = biblioteca::desativar({"Y"}, log.fn());
  EXPECT_EQ(m2.falhas, 1);
  EXPECT_EQ(apoio::ler(q), "y");
  EXPECT_EQ(std::distance(fs::directory_iterator(outro.path()), fs::directory_iterator()), 1);
  EXPECT_THAT(::testing::PrintToString(log.linhas), HasSubstr("atalho"));
}

#endif

// Killed between placing files and recording them: the next start records
// under their item the files the journal names that are still as placed,
// never a file that was there before, and removes the leftovers of the kill.
TEST_F(Movimentos, MorteEntreColocarERegistrar) {
  apoio::PastaTemp pc;
  apoio::escrever_zip(pc / "Casa.zip",
                      {{"a.package", "a"}, {"b.package", "b"}, {"c.ts4script", "c"}});
  installer::install_path(pc / "Casa.zip", "Casa");  // placed, never recorded
  ASSERT_TRUE(store::load_registry().empty());
  // A placement that did not happen: the player's own file stays theirs.
  const fs::path do_jogador = mods() / "Casa" / "meu.package";
  apoio::escrever(do_jogador, "do jogador");
  apoio::escrever(pc / "meu.package", "outro conteúdo");
  installer::anotar_colocacao("Casa", do_jogador, pc / "meu.package");
  const fs::path sobra = mods() / "Casa" / ".tervalho-999999999-1.tmp";
  apoio::escrever(sobra, "pela metade");
  const fs::path pasta_morta = amb.temp / "lurvana_999999999_abc";
  const fs::path pasta_viva =
      amb.temp / ("lurvana_" + std::to_string(platform::id_processo()) + "_abc");
  fs::create_directories(pasta_morta / "x");
  fs::create_directories(pasta_viva);

  EXPECT_EQ(installer::adotar_colocacoes(log.fn()), 3u);
  installer::limpar_sobras();
  const auto e = entrada("Casa");
  EXPECT_EQ(e.arquivos.size(), 3u);
  EXPECT_EQ(std::count(e.arquivos.begin(), e.arquivos.end(), text::path_to_utf8(do_jogador)), 0);
  EXPECT_FALSE(fs::exists(sobra));
  EXPECT_FALSE(fs::exists(config::diario_instalacao_file()));
  EXPECT_FALSE(fs::exists(pasta_morta));
  EXPECT_TRUE(fs::exists(pasta_viva));
  EXPECT_THAT(::testing::PrintToString(log.linhas),
              HasSubstr("O programa foi fechado no meio da instalação de Casa: registrei os 3"));
  installer::uninstall({"Casa"}, log.fn());
  EXPECT_EQ(apoio::ler(do_jogador), "do jogador");
  EXPECT_FALSE(fs::exists(mods() / "c.ts4script"));
  EXPECT_EQ(installer::adotar_colocacoes(log.fn()), 0u);  // nothing twice
}
