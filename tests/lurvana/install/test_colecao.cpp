// SPDX-License-Identifier: GPL-3.0-or-later
// The player's collection: a game folder the program did not fill is found,
// grouped and checked; each finding is fixed with one click and undone; the
// duplicate search agrees with brute force; the rescan reads only what
// changed; a kill in the middle of a fix leaves the records right.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <random>
#include <set>

#include "lurvana/config/config.h"
#include "lurvana/install/bandeja.h"
#include "lurvana/install/biblioteca.h"
#include "lurvana/install/colecao.h"
#include "lurvana/install/diario.h"
#include "lurvana/install/installer.h"
#include "lurvana/install/saude.h"
#include "lurvana/jobs/contexto.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/platform/lixeira.h"
#include "lurvana/platform/so.h"
#include "lurvana/store/registro.h"
#include "support/apoio.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

using namespace lurvana;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
namespace fs = std::filesystem;

namespace {

using apoio::Morte;

struct Colecao : ::testing::Test {
  apoio::Ambiente amb;
  apoio::Gravador log;
  apoio::PastaTemp lixeira;
  int jogados = 0;

  void SetUp() override {
    // A recycle bin of our own: the file moves there and its place is told.
    platform::definir_lixeira(
        [this](const fs::path& p, std::string& erro) -> std::optional<fs::path> {
          const fs::path para =
              lixeira.path() / (std::to_string(++jogados) + "-" + text::path_to_utf8(p.filename()));
          std::error_code ec;
          fs::rename(p, para, ec);
          if (ec) {
            erro = ec.message();
            return std::nullopt;
          }
          return para;
        });
  }
  void TearDown() override {
    platform::definir_lixeira(nullptr);
    diario::detail::apos_passo = nullptr;
  }
  fs::path em(const std::string& rel) const {
    fs::path p = amb.jogo;
    for (const auto& parte : text::to_path(rel)) p /= parte;
    return p;
  }
  void por(const std::string& rel, const std::string& bytes) { apoio::escrever(em(rel), bytes); }
  std::map<std::string, store::EntradaRegistro> entradas() {
    std::map<std::string, store::EntradaRegistro> r;
    const auto reg = store::load_registry();
    for (const auto& [n, e] : reg.items()) r[n] = store::EntradaRegistro::de(e);
    return r;
  }
  // The registry by name, its order aside.
  std::map<std::string, std::string> registro() {
    std::map<std::string, std::string> r;
    const auto reg = store::load_registry();
    for (const auto& [n, e] : reg.items()) r[n] = e.dump();
    return r;
  }
  // The entries listing `rel` now.
  std::vector<std::string> donos(const std::string& rel) {
    std::vector<std::string> r;
    const std::string alvo = text::path_to_utf8(em(rel));
    for (const auto& [n, e] : entradas()) {
      if (std::count(e.arquivos.begin(), e.arquivos.end(), alvo)) r.push_back(n);
    }
    return r;
  }
  const colecao::Achado* achado(const colecao::Exame& ex, colecao::Problema p,
                                const std::string& trecho) {
    for (const auto& a : ex.achados) {
      if (a.problema == p && a.texto.find(trecho) != std::string::npos) return &a;
    }
    return nullptr;
  }
};

const std::string PAGINA = "<!DOCTYPE html>\n<html><head><title>TSR</title></head></html>";

// A .trayitem as the game writes it: two 32-bit words, then the metadata's
// fields (id, kind, name, description, creator) as protocol-buffer bytes.
std::string campo_texto(unsigned campo, const std::string& v) {
  std::string s(1, static_cast<char>(campo << 3 | 2));
  for (std::size_t n = v.size();; n >>= 7) {
    s.push_back(static_cast<char>((n & 0x7F) | (n > 0x7F ? 0x80 : 0)));
    if (n <= 0x7F) break;
  }
  return s + v;
}
std::string item_de_bandeja(const std::string& nome) {
  const std::string corpo = std::string("\x08\x9a\xf7\x02\x10\x01", 6) + campo_texto(4, nome) +
                            campo_texto(5, "Uma casa\ncom jardim") +
                            std::string("\x30\xd4\xe3\x93\x9b\x09", 6) + campo_texto(7, "Criadora");
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((corpo.size() >> (8 * i)) & 0xFF));
  return s + corpo;
}

}  // namespace

TEST_F(Colecao, AchaAgrupaEDizOTipo) {
  por("Mods/Cabelos/a.package", apoio::pacote("a", {{1, 0, 1}}));
  por("Mods/Cabelos/sub/b.package", apoio::pacote("b", {{1, 0, 2}}));
  por("Mods/MCCC/mc_cmd_center.ts4script", "script");
  por("Mods/MCCC/mc_cmd_center.package", apoio::pacote("mc", {{1, 0, 3}}));
  por("Mods/solto.package", apoio::pacote("s", {{1, 0, 4}}));
  por("Mods/leia-me.txt", "não é do jogo");
  por("Tray/0x00000000!0x0abc.trayitem", "t");
  por("Tray/0x00000000!0x0abc.householdbinary", "h");
  por("Tray/0x00000002!0x0def.blueprint", "b");
  // A household's tray item names it.
  por("Tray/0x00000001!0x0fed.trayitem", item_de_bandeja("Família Ávila"));
  por("Tray/0x00000001!0x0fed.householdbinary", "h");
  // What the program installed stays its own entry.
  por("Mods/Baixados Automaticamente/Vestido/vestido.package", apoio::pacote("v", {{1, 0, 5}}));
  store::atualizar_registry([&](store::Json& reg) {
    store::EntradaRegistro e;
    e.data = "2026-01-01";
    e.origem = "https://www.thesimsresource.com/downloads/1";
    e.arquivos = {text::path_to_utf8(em("Mods/Baixados Automaticamente/Vestido/vestido.package"))};
    reg["Vestido"] = e.json();
  });

  const auto ex = colecao::examinar(amb.jogo);
  EXPECT_EQ(ex.arquivos, 12u);
  EXPECT_EQ(ex.novos, 10u);
  EXPECT_EQ(ex.entradas_novas, 6u);
  auto r = entradas();
  ASSERT_EQ(r.size(), 7u);
  EXPECT_EQ(r["Família Ávila"].achado, "Tray/!0x0fed");
  EXPECT_EQ(r["Família Ávila"].arquivos.size(), 2u);
  EXPECT_EQ(r["Cabelos"].achado, "Mods/Cabelos");
  EXPECT_EQ(r["Cabelos"].arquivos.size(), 2u);
  EXPECT_EQ(r["Vestido"].achado, "");
  EXPECT_EQ(r["Vestido"].arquivos.size(), 1u);
  EXPECT_EQ(r["solto.package"].achado, "Mods/solto.package");
  EXPECT_EQ(r["Sims e casas 0x0abc"].arquivos.size(), 2u);
  EXPECT_EQ(r["Sims e casas 0x0def"].arquivos.size(), 1u);
  const auto itens = biblioteca::ler();
  std::map<std::string, std::pair<std::string, bool>> tipos;
  for (const auto& i : itens) tipos[i.nome] = {i.tipo, i.achado};
  EXPECT_EQ(tipos["Cabelos"], std::make_pair(std::string("CC"), true));
  EXPECT_EQ(tipos["MCCC"], std::make_pair(std::string("Script"), true));
  EXPECT_EQ(tipos["Sims e casas 0x0abc"], std::make_pair(std::string("Sims e casas"), true));
  EXPECT_EQ(tipos["Vestido"], std::make_pair(std::string("CC"), false));

  // A second exam with nothing changed records nothing and reads nothing.
  EXPECT_FALSE(colecao::precisa_examinar(amb.jogo));
  const auto de_novo = colecao::examinar(amb.jogo);
  EXPECT_EQ(de_novo.novos, 0u);
  EXPECT_EQ(de_novo.bytes_lidos, 0u);
  EXPECT_EQ(entradas().size(), 7u);

  // A file added by hand joins its folder's entry; a folder emptied by hand
  // takes its entry out of the library.
  por("Mods/Cabelos/c.package", apoio::pacote("c", {{1, 0, 6}}));
  fs::remove(em("Mods/MCCC/mc_cmd_center.ts4script"));
  fs::remove(em("Mods/MCCC/mc_cmd_center.package"));
  EXPECT_TRUE(colecao::precisa_examinar(amb.jogo));
  const auto depois = colecao::examinar(amb.jogo);
  EXPECT_EQ(depois.novos, 1u);
  EXPECT_EQ(depois.sumidos, 2u);
  EXPECT_EQ(depois.entradas_removidas, 1u);
  r = entradas();
  EXPECT_EQ(r["Cabelos"].arquivos.size(), 3u);
  EXPECT_EQ(r.count("MCCC"), 0u);
}

// Outcomes are values: a fix whose files could not all move, and an undo
// that brought nothing back, end as failures with their count (orange),
// never as "Pronto." in green.
TEST_F(Colecao, CorrecaoParcialEDesfazerVazioNaoSaoSucesso) {
  const std::string pele = apoio::pacote(std::string(300, 'p'), {{1, 0, 1}});
  for (const char* r : {"Mods/pele.package", "Mods/pele (1).package", "Mods/pele (2).package"})
    por(r, pele);
  const auto ex = colecao::examinar(amb.jogo);
  const auto* a = achado(ex, colecao::Problema::duplicado, "cópias iguais");
  ASSERT_NE(a, nullptr);
  // A bin that takes the program's own probe and one copy, and refuses the other.
  platform::definir_lixeira(
      [this](const fs::path& p, std::string& erro) -> std::optional<fs::path> {
        if (text::path_to_utf8(p.filename()).find("(2)") != std::string::npos) {
          erro = "recusado";
          return std::nullopt;
        }
        const fs::path para =
            lixeira.path() / (std::to_string(++jogados) + "-" + text::path_to_utf8(p.filename()));
        fs::rename(p, para);
        return para;
      });
  apoio::UiGravador ui;
  Trabalhos t(ui);
  t.enfileirar(Job{TrabalhoSaude{*a, 0}}, "manter uma");
  t.esperar_ocioso();
  ASSERT_EQ(ui.resultados().size(), 1u);
  EXPECT_EQ(ui.resultados()[0].desfecho, Desfecho::falhou);
  EXPECT_THAT(ui.resultados()[0].causa, HasSubstr("1 arquivo(s) ou ponto(s) não foram movidos"));
  EXPECT_EQ(ui.status().back().tom, Tom::aviso);
  EXPECT_TRUE(fs::exists(em("Mods/pele.package")));
  EXPECT_FALSE(fs::exists(em("Mods/pele (1).package")));
  EXPECT_TRUE(fs::exists(em("Mods/pele (2).package")));
  // The copy that went is emptied from the bin: its undo brings nothing back.
  for (const auto& e : fs::directory_iterator(lixeira.path())) fs::remove(e.path());
  const int id = saude::ler().feitos.back().id;
  t.enfileirar(Job{TrabalhoSaude{{}, id}}, "desfazer");
  t.esperar_ocioso();
  ASSERT_EQ(ui.resultados().size(), 2u);
  EXPECT_EQ(ui.resultados()[1].desfecho, Desfecho::falhou);
  EXPECT_THAT(ui.texto(), HasSubstr("Nada voltou"));
  EXPECT_EQ(ui.status().back().tom, Tom::aviso);
}

// The name a tray item gives, or none: never more than its bytes hold.
TEST(Bandeja, NomeDoItem) {
  const std::string bom = item_de_bandeja("Família Ávila");
  const std::string longo(300, 'x');
  const struct {
    std::string bytes;
    std::optional<std::string> nome;
  } casos[] = {
      {bom, "Família Ávila"},
      {item_de_bandeja("  Casa\tda Praia  "), "Casa da Praia"},
      {item_de_bandeja(longo), std::string(bandeja::NOME_MAX_BYTES, 'x')},
      {item_de_bandeja(std::string("\xff\xfe", 2)), std::nullopt},  // not UTF-8
      {item_de_bandeja("   "), std::nullopt},
      {bom.substr(0, 20), std::nullopt},  // cut inside the name
      {bom.substr(0, 8), std::nullopt},
      {"t", std::nullopt},
      {std::string(8, '\0') + std::string("\x22\xff\xff\xff\xff\x0f", 6), std::nullopt},
      {std::string(8, '\0') + std::string(12, '\xff'), std::nullopt},  // endless number
  };
  for (const auto& c : casos) EXPECT_EQ(bandeja::nome_do_item(c.bytes), c.nome) << c.bytes.size();
}

// CC sorted into category folders: a folder that only holds folders is no
// item; the first folder down that holds game files is (creator, set).
// Conflicts between those items are then seen.
TEST_F(Colecao, PastasDeCategoriaNaoSaoItens) {
  por("Mods/CAS/Cabelos/Criador A/a.package", apoio::pacote("a", {{1, 0, 1}}));
  por("Mods/CAS/Cabelos/Criador A/b.package", apoio::pacote("b", {{1, 0, 2}}));
  por("Mods/CAS/Cabelos/Criador B/c.package", apoio::pacote("c", {{1, 0, 1}}));
  por("Mods/CAS/Roupas/Loja/Verão/d.package", apoio::pacote("d", {{1, 0, 4}}));
  por("Mods/Misto/e.package", apoio::pacote("e", {{1, 0, 5}}));
  por("Mods/Misto/sub/f.package", apoio::pacote("f", {{1, 0, 6}}));
  const auto ex = colecao::examinar(amb.jogo);
  std::map<std::string, std::pair<std::string, std::size_t>> r;
  for (const auto& [n, e] : entradas()) r[n] = {e.achado, e.arquivos.size()};
  EXPECT_EQ(r, (std::map<std::string, std::pair<std::string, std::size_t>>{
                   {"Criador A", {"Mods/CAS/Cabelos/Criador A", 2}},
                   {"Criador B", {"Mods/CAS/Cabelos/Criador B", 1}},
                   {"Verão", {"Mods/CAS/Roupas/Loja/Verão", 1}},
                   {"Misto", {"Mods/Misto", 2}},
               }));
  EXPECT_NE(achado(ex, colecao::Problema::conflito, "“Criador A” e “Criador B”"), nullptr);
}

// A found item's "Instalado em" is when its files were put there, not the
// day of the exam.
TEST_F(Colecao, DataDoAchadoVemDosArquivos) {
  por("Mods/Antigo/a.package", apoio::pacote("a", {{1, 0, 1}}));
  por("Mods/Antigo/b.package", apoio::pacote("b", {{1, 0, 2}}));
  const auto quando = [](int dia) {
    std::tm t{};
    t.tm_year = 2025 - 1900;
    t.tm_mon = 2;
    t.tm_mday = dia;
    t.tm_hour = 12;
    return fs::file_time_type::clock::from_sys(
        std::chrono::system_clock::from_time_t(std::mktime(&t)));
  };
  fs::last_write_time(em("Mods/Antigo/a.package"), quando(4));
  fs::last_write_time(em("Mods/Antigo/b.package"), quando(9));
  colecao::examinar(amb.jogo);
  EXPECT_EQ(entradas()["Antigo"].data, "2025-03-09");  // its newest file
}

TEST_F(Colecao, DesativarEDesinstalarOQueJaEstava) {
  por("Mods/Cabelos/a.package", apoio::pacote("a", {{1, 0, 1}}));
  colecao::examinar(amb.jogo);
  // Desativar moves it out and back like anything installed; the exam
  // between does not take it for gone.
  biblioteca::desativar({"Cabelos"}, log.fn());
  EXPECT_FALSE(fs::exists(em("Mods/Cabelos/a.package")));
  colecao::examinar(amb.jogo);
  ASSERT_EQ(entradas().count("Cabelos"), 1u);
  biblioteca::ativar({"Cabelos"}, log.fn());
  EXPECT_TRUE(fs::exists(em("Mods/Cabelos/a.package")));

  // Without a recycle bin nothing the program did not place is removed.
  platform::definir_lixeira(nullptr);
  auto st = installer::uninstall({"Cabelos"}, log.fn());
  EXPECT_EQ(st.falhas, 1);
  EXPECT_TRUE(fs::exists(em("Mods/Cabelos/a.package")));
  EXPECT_EQ(entradas().count("Cabelos"), 1u);
  EXPECT_THAT(log.linhas, Contains(HasSubstr("não tem lixeira")));

  SetUp();
  st = installer::uninstall({"Cabelos"}, log.fn());
  EXPECT_EQ(st.removidos, 1);
  EXPECT_FALSE(fs::exists(em("Mods/Cabelos/a.package")));
  EXPECT_EQ(std::distance(fs::directory_iterator(lixeira.path()), fs::directory_iterator()), 1);
  EXPECT_EQ(entradas().count("Cabelos"), 0u);
}

// The player's own folder and an installation of the same name: the
// installation gets an entry of its own ("X (2)"), so uninstalling it removes
// only what it placed, and the found item still goes only to the bin.
TEST_F(Colecao, InstalarComONomeDeUmItemAchadoNaoAbsorveOsArquivos) {
  struct Caso {
    std::vector<std::string> do_jogador;  // below the game folder
    std::string nome, arquivo;            // the installation and the file it brings
  } casos[] = {
      {{"Mods/MC Command Center/mc_cmd_center.ts4script",
        "Mods/MC Command Center/mc_cmd_center.package",
        "Mods/MC Command Center/mc_woohoo.ts4script"},
       "MC Command Center",
       "mc_cmd_center.ts4script"},
      {{"Mods/cadeira/cadeira_azul.package"}, "cadeira", "cadeira.package"},
  };
  for (const auto& c : casos) {
    int k = 0;
    for (const auto& rel : c.do_jogador) {
      por(rel, rel.ends_with(".package") ? apoio::pacote(rel, {{1, 0, static_cast<unsigned>(++k)}})
                                         : "do jogador " + rel);
    }
    colecao::examinar(amb.jogo);
    ASSERT_FALSE(entradas()[c.nome].achado.empty()) << c.nome;
    const auto do_achado = entradas()[c.nome].arquivos;

    apoio::PastaTemp pc;
    apoio::escrever(pc / c.arquivo, c.arquivo.ends_with(".package")
                                        ? apoio::pacote("novo", {{2, 0, 9}})
                                        : std::string("versão nova"));
    std::string como;
    registrar_instalacao(c.nome, installer::install_path(pc / c.arquivo, c.nome, log.fn()), {}, {},
                         &como);
    EXPECT_EQ(como, c.nome + " (2)");
    auto r = entradas();
    EXPECT_EQ(r[c.nome].arquivos, do_achado) << "the found entry keeps exactly its files";
    EXPECT_FALSE(r[c.nome].achado.empty());
    ASSERT_EQ(r[como].arquivos.size(), 1u);
    EXPECT_TRUE(r[como].achado.empty());

    // Installed again: the same entry, not a third one.
    registrar_instalacao(c.nome, installer::install_path(pc / c.arquivo, c.nome, log.fn()), {}, {},
                         &como);
    EXPECT_EQ(como, c.nome + " (2)");
    EXPECT_EQ(entradas().count(c.nome + " (3)"), 0u);

    installer::uninstall({como}, log.fn());
    for (const auto& rel : c.do_jogador) EXPECT_TRUE(fs::exists(em(rel))) << rel;
    EXPECT_EQ(entradas().count(como), 0u);

    // The found item itself: to the bin, each file, never deleted for good.
    const auto antes = std::distance(fs::directory_iterator(lixeira.path()), {});
    const auto st = installer::uninstall({c.nome}, log.fn());
    EXPECT_EQ(st.removidos, static_cast<long long>(c.do_jogador.size()));
    for (const auto& rel : c.do_jogador) EXPECT_FALSE(fs::exists(em(rel))) << rel;
    EXPECT_EQ(std::distance(fs::directory_iterator(lixeira.path()), {}) - antes,
              static_cast<long>(c.do_jogador.size()));
  }
}

// "Manter uma" keeps the copy a player would: the name without a browser's
// or Windows' copy mark, and a script inside its mod's folder.
TEST_F(Colecao, ManterUmaGuardaONomeSemMarcaDeCopia) {
  apoio::PastaTemp t;
  apoio::escrever_zip(t / "s.zip", {{"mod.py", "print(1)"}});
  const std::string script = apoio::ler(t / "s.zip");
  const std::string pele = apoio::pacote(std::string(300, 'p'), {{1, 0, 1}});
  struct Caso {
    std::vector<std::string> copias;
    std::string fica;
    std::string bytes;
  } casos[] = {
      {{"Mods/pele (1).package", "Mods/pele.package", "Mods/pele (2).package"},
       "Mods/pele.package",
       pele},
      {{"Mods/mc.ts4script", "Mods/MC/mc.ts4script"}, "Mods/MC/mc.ts4script", script},
      {{"Mods/a - Copy.package", "Mods/b/a.package"}, "Mods/b/a.package", pele + "x"},
      {{"Mods/x(2).package", "Mods/x.package"}, "Mods/x.package", pele + "y"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.fica);
    fs::remove_all(amb.jogo / "Mods");
    for (const auto& r : c.copias) por(r, c.bytes);
    const auto ex = colecao::examinar(amb.jogo);
    const auto* a = achado(ex, colecao::Problema::duplicado, "cópias iguais");
    ASSERT_NE(a, nullptr);
    saude::corrigir(*a, log.fn());
    for (const auto& r : c.copias) EXPECT_EQ(fs::exists(em(r)), r == c.fica) << r;
  }
}

// A resource many items override (a default replacement shipped by many
// creators) is one line with its count, never dropped.
TEST_F(Colecao, RecursoDeMuitosDonosViraUmaLinha) {
  for (int i = 0; i < 40; ++i)
    por("Mods/Criador " + std::to_string(i) + "/pele.package",
        apoio::pacote("p" + std::to_string(i), {{7, 0, 777}}));
  const auto ex = colecao::examinar(amb.jogo);
  std::vector<const colecao::Achado*> conflitos;
  for (const auto& a : ex.achados) {
    if (a.problema == colecao::Problema::conflito) conflitos.push_back(&a);
  }
  ASSERT_EQ(conflitos.size(), 1u);
  EXPECT_THAT(conflitos[0]->texto, HasSubstr("Um recurso é substituído por 40 itens"));
  EXPECT_EQ(conflitos[0]->arquivos.size(), 40u);
}

// Script mods that cannot be scripts: empty, a saved page, no ZIP, cut
// short. A good one and the same script under two names are told apart.
TEST_F(Colecao, ScriptsQueNaoSaoScripts) {
  apoio::PastaTemp t;
  apoio::escrever_zip(t / "s.zip", {{"mod.py", std::string(2000, 'x')}});
  const std::string bom = apoio::ler(t / "s.zip");
  por("Mods/Bom/bom.ts4script", bom);
  por("Mods/Bom/bom_2024.ts4script", bom);
  por("Mods/Vazio/vazio.ts4script", "");
  por("Mods/Pagina/pagina.ts4script", PAGINA);
  por("Mods/Texto/texto.ts4script", "isto não é um zip");
  por("Mods/Cortado/cortado.ts4script", bom.substr(0, bom.size() / 2));
  const auto ex = colecao::examinar(amb.jogo);
  std::vector<std::string> linhas;
  for (const auto& a : ex.achados) linhas.push_back(a.texto);
  EXPECT_THAT(linhas,
              Contains(HasSubstr("Script com defeito: Mods/Vazio/vazio.ts4script — 0 bytes")));
  EXPECT_THAT(linhas, Contains(HasSubstr("Script com defeito: Mods/Pagina/pagina.ts4script — é "
                                         "uma página da web")));
  EXPECT_THAT(linhas, Contains(HasSubstr("Script com defeito: Mods/Texto/texto.ts4script — não é "
                                         "um arquivo ZIP")));
  EXPECT_THAT(linhas, Contains(HasSubstr("Script com defeito: Mods/Cortado/cortado.ts4script — "
                                         "script cortado")));
  EXPECT_THAT(linhas, ::testing::Not(Contains(HasSubstr("defeito: Mods/Bom"))));
  EXPECT_THAT(linhas, Contains(HasSubstr("2 cópias iguais de bom")));
  // Read once: a second exam reads nothing.
  EXPECT_EQ(colecao::examinar(amb.jogo).bytes_lidos, 0u);
}

// A bin that refuses, and one that says yes but deletes for good (Windows
// where it cannot recycle, Wine): nothing of the player's is touched, one
// line says why, and the item stays listed.
TEST_F(Colecao, DesinstalarSemLixeiraQueGuardeNaoTocaEmNada) {
  por("Mods/Criador/a.package", apoio::pacote("a", {{1, 0, 1}}));
  por("Mods/Criador/b.package", apoio::pacote("b", {{1, 0, 2}}));
  colecao::examinar(amb.jogo);
  struct Caso {
    const char* nome;
    platform::Lixeira lixeira;
  } casos[] = {{"recusa",
                [](const fs::path&, std::string& erro) -> std::optional<fs::path> {
                  erro = "recusado";
                  return std::nullopt;
                }},
               {"apaga de vez",
                [](const fs::path& p, std::string&) -> std::optional<fs::path> {
                  fs::remove(p);
                  return p;
                }},
               {"não diz onde", [](const fs::path& p, std::string&) -> std::optional<fs::path> {
                  fs::remove(p);
                  return fs::path();
                }}};
  for (auto& c : casos) {
    platform::definir_lixeira(c.lixeira);
    log.linhas.clear();
    const auto st = installer::uninstall({"Criador"}, log.fn());
    EXPECT_EQ(st.removidos, 0) << c.nome;
    EXPECT_EQ(st.falhas, 1) << c.nome;
    EXPECT_TRUE(fs::exists(em("Mods/Criador/a.package"))) << c.nome;
    EXPECT_TRUE(fs::exists(em("Mods/Criador/b.package"))) << c.nome;
    EXPECT_EQ(entradas()["Criador"].arquivos.size(), 2u) << c.nome;
    EXPECT_EQ(std::count_if(log.linhas.begin(), log.linhas.end(),
                            [](const std::string& l) { return l.find("lixeira") != l.npos; }),
              1)
        << c.nome;
    // The probe of the program's own left nothing in the game folder.
    for (const auto& e : fs::recursive_directory_iterator(amb.jogo))
      EXPECT_EQ(text::path_to_utf8(e.path().filename()).find(".tervalho-"), std::string::npos);
  }
}

// A bin that keeps some files and refuses others: what stayed stays listed.
TEST_F(Colecao, DesinstalarPelaMetadeMantemOQueFicou) {
  por("Mods/Criador/a.package", apoio::pacote("a", {{1, 0, 1}}));
  por("Mods/Criador/b.package", apoio::pacote("b", {{1, 0, 2}}));
  colecao::examinar(amb.jogo);
  platform::definir_lixeira(
      [this](const fs::path& p, std::string& erro) -> std::optional<fs::path> {
        if (p.filename() == "b.package") {
          erro = "em uso";
          return std::nullopt;
        }
        const fs::path para = lixeira.path() / p.filename();
        fs::rename(p, para);
        return para;
      });
  const auto st = installer::uninstall({"Criador"}, log.fn());
  EXPECT_EQ(st.removidos, 1);
  EXPECT_EQ(st.falhas, 1);
  EXPECT_THAT(entradas()["Criador"].arquivos,
              ::testing::ElementsAre(text::path_to_utf8(em("Mods/Criador/b.package"))));
}

// The game folder a player brings: one of each problem; each is found with
// its line, fixed with one click, and undone.
TEST_F(Colecao, UmDeCadaProblemaCorrigidoEDesfeito) {
  const std::string cabelo = apoio::pacote(std::string(6000, 'c'), {{7, 0, 70}});
  por("Mods/Loja A/cabelo.package", cabelo);
  por("Mods/Loja B/cabelo (1).package", cabelo);
  por("Mods/Casa/sofa.package", apoio::pacote("sofá", {{9, 0, 90}, {9, 0, 91}}));
  por("Mods/Outra Casa/sofa_recolor.package", apoio::pacote("outro", {{9, 0, 90}, {9, 0, 91}}));
  por("Mods/pagina.package", PAGINA);
  por("Mods/vazio.package", "");
  por("Mods/Script/sub/fundo.ts4script", "script");
  por("Mods/1/2/3/4/5/6/fundo.package", apoio::pacote("f", {{3, 0, 30}}));
  por("Mods/coisa.zip", "PK");
  por("Mods/0x00000000!0x0123.trayitem", "t");
  por("Mods/0x00000000!0x0123.hhi", "h");
  por("Tray/perdido.package", apoio::pacote("p", {{4, 0, 40}}));
  // What Windows, Wine and browsers leave in every folder is no game file:
  // never "3 cópias iguais de desktop.ini".
  for (const char* pasta : {"Mods/Loja A/", "Mods/Loja B/", "Mods/Casa/"}) {
    por(std::string(pasta) + "desktop.ini", "[.ShellClassInfo]\r\nIconResource=x\r\n");
    por(std::string(pasta) + "Thumbs.db", std::string(512, 't'));
    por(std::string(pasta) + "leia-me.txt", "Obrigado por baixar!");
    // Wine's copy of a browser's mark (on Windows the name is a stream of the file).
    if constexpr (!platform::WINDOWS)
      por(std::string(pasta) + "coisa.zip:Zone.Identifier", "[ZoneTransfer]\r\nZoneId=3\r\n");
  }

  const auto ex = colecao::examinar(amb.jogo);
  std::vector<std::string> linhas;
  for (const auto& a : ex.achados) linhas.push_back(a.texto);
  for (const char* outro : {"desktop.ini", "Thumbs.db", "leia-me", "Zone.Identifier"})
    EXPECT_THAT(linhas, ::testing::Not(Contains(HasSubstr(outro))));
  EXPECT_THAT(linhas, Contains("2 cópias iguais de cabelo.package (ocupam " +
                               tamanho_legivel(2 * static_cast<long long>(cabelo.size())) + ")"));
  EXPECT_THAT(linhas, Contains("“Casa” e “Outra Casa” substituem os mesmos 2 recursos"));
  EXPECT_THAT(linhas, Contains("Mods/Resource.cfg não existe (o jogo cria um novo na próxima "
                               "vez que abrir)"));
  EXPECT_EQ(achado(ex, colecao::Problema::conflito, "“Casa”")->acao, "");

  struct Caso {
    colecao::Problema problema;
    std::string linha;                         // a piece of its report line
    std::string acao;                          // its button
    std::vector<std::string> somem, aparecem;  // below the game folder, after the fix
  };
  const std::vector<Caso> casos = {
      {colecao::Problema::duplicado,
       "cópias iguais de cabelo",
       "Manter uma",
       {"Mods/Loja B/cabelo (1).package"},
       {"Mods/Loja A/cabelo.package"}},
      {colecao::Problema::defeituoso,
       "página da web",
       "Desativar",
       {"Mods/pagina.package"},
       {"Tervalho e CC - desativados/Com defeito/Mods/pagina.package"}},
      {colecao::Problema::defeituoso,
       "0 bytes",
       "Desativar",
       {"Mods/vazio.package"},
       {"Tervalho e CC - desativados/Com defeito/Mods/vazio.package"}},
      {colecao::Problema::fundo_demais,
       "Script fundo demais",
       "Mover para o lugar certo",
       {"Mods/Script/sub/fundo.ts4script"},
       {"Mods/Script/fundo.ts4script"}},
      {colecao::Problema::fundo_demais,
       "Pacote fundo demais",
       "Mover para o lugar certo",
       {"Mods/1/2/3/4/5/6/fundo.package"},
       {"Mods/1/2/3/4/5/fundo.package"}},
      {colecao::Problema::compactado,
       "Mods/coisa.zip",
       "Instalar e remover o compactado",
       {"Mods/coisa.zip"},
       {}},
      {colecao::Problema::tray_em_mods,
       "0x0123",
       "Mover",
       {"Mods/0x00000000!0x0123.trayitem", "Mods/0x00000000!0x0123.hhi"},
       {"Tray/0x00000000!0x0123.trayitem", "Tray/0x00000000!0x0123.hhi"}},
      {colecao::Problema::pacote_em_tray,
       "Tray/perdido.package",
       "Mover",
       {"Tray/perdido.package"},
       {"Mods/perdido.package"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.linha);
    const auto* a = achado(ex, c.problema, c.linha);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->acao, c.acao);
    const auto antes = registro();
    saude::corrigir(*a, log.fn());
    for (const auto& s : c.somem) EXPECT_FALSE(fs::exists(em(s))) << s;
    for (const auto& s : c.aparecem) EXPECT_TRUE(fs::exists(em(s))) << s;
    // A file that stays in the game is listed at its new place by its entry.
    if (c.problema == colecao::Problema::fundo_demais ||
        c.problema == colecao::Problema::tray_em_mods ||
        c.problema == colecao::Problema::pacote_em_tray) {
      for (const auto& s : c.aparecem) EXPECT_EQ(donos(s).size(), 1u) << s;
    }
    for (const auto& s : c.somem) EXPECT_TRUE(donos(s).empty()) << s;
    const auto feitos = saude::ler().feitos;
    ASSERT_FALSE(feitos.empty());
    EXPECT_FALSE(feitos.back().em_andamento);
    saude::desfazer(feitos.back().id, log.fn());
    for (const auto& s : c.somem) EXPECT_TRUE(fs::exists(em(s))) << s;
    for (const auto& s : c.aparecem) {
      if (c.problema != colecao::Problema::duplicado) {
        EXPECT_FALSE(fs::exists(em(s))) << s;
      }
    }
    EXPECT_EQ(registro(), antes);
    EXPECT_TRUE(saude::ler().feitos.back().desfeito);
  }
  // The exam itself moved nothing: every file is where it was put.
  EXPECT_TRUE(fs::exists(em("Mods/coisa.zip")));
  EXPECT_TRUE(fs::exists(em("Mods/Loja B/cabelo (1).package")));
}

TEST_F(Colecao, CorrecaoRecusadaSemMoverNada) {
  por("Mods/Script/sub/fundo.ts4script", "script");
  por("Mods/Script/fundo.ts4script", "outro");
  por("Mods/a.zip", "PK");
  const auto ex = colecao::examinar(amb.jogo);
  // A file where the script must go.
  const auto* a = achado(ex, colecao::Problema::fundo_demais, "fundo.ts4script");
  ASSERT_NE(a, nullptr);
  EXPECT_THROW(saude::corrigir(*a, log.fn()), InstallError);
  EXPECT_TRUE(fs::exists(em("Mods/Script/sub/fundo.ts4script")));
  // No recycle bin: the archive stays.
  platform::definir_lixeira(nullptr);
  const auto* z = achado(ex, colecao::Problema::compactado, "a.zip");
  ASSERT_NE(z, nullptr);
  EXPECT_THROW(saude::corrigir(*z, log.fn()), InstallError);
  EXPECT_TRUE(fs::exists(em("Mods/a.zip")));
  EXPECT_TRUE(saude::ler().feitos.empty());
}

// A kill at every step of a three-file Mover: the next start finishes the
// move (the player asked for it), every file is listed where it is, and
// Desfazer brings all of them back.
TEST_F(Colecao, MorteNoMeioDaCorrecao) {
  const std::vector<std::string> nomes = {"0x0!0x9.trayitem", "0x0!0x9.hhi", "0x0!0x9.sgi"};
  for (int morte = 1; morte <= 6; ++morte) {
    SCOPED_TRACE(morte);
    fs::remove_all(amb.jogo);
    fs::remove(config::saude_file());
    fs::remove(config::registry_file());
    for (const auto& n : nomes) por("Mods/" + n, n);
    const auto ex = colecao::examinar(amb.jogo);
    const auto* a = achado(ex, colecao::Problema::tray_em_mods, "0x9");
    ASSERT_NE(a, nullptr);
    int passos = 0;
    diario::detail::apos_passo = [&](const char*) {
      if (++passos == morte) throw Morte{};
    };
    EXPECT_THROW(saude::corrigir(*a, log.fn()), Morte);
    diario::detail::apos_passo = nullptr;
    // The fix in progress is in the journal, not yet among the fixes made.
    EXPECT_TRUE(diario::Diario::deixado(diario::Tipo::saude).has_value());
    EXPECT_TRUE(saude::ler().feitos.empty());
    log.linhas.clear();
    saude::retomar(log.fn());
    EXPECT_THAT(log.linhas, Contains(HasSubstr("foi concluída")));
    const auto f = saude::ler().feitos.back();
    EXPECT_FALSE(f.em_andamento);
    EXPECT_EQ(f.movimentos.size(), nomes.size());
    for (const auto& n : nomes) {
      EXPECT_TRUE(fs::exists(em("Tray/" + n))) << n;
      EXPECT_EQ(donos("Tray/" + n).size(), 1u) << n;
      EXPECT_TRUE(donos("Mods/" + n).empty()) << n;
    }
    saude::desfazer(f.id, log.fn());
    for (const auto& n : nomes) {
      EXPECT_TRUE(fs::exists(em("Mods/" + n))) << n;
      EXPECT_EQ(donos("Mods/" + n).size(), 1u) << n;
    }
  }
}

// A move that cannot be finished at the next start is said, with its count,
// never called done.
TEST_F(Colecao, CorrecaoInterrompidaQueNaoTerminaDizOQueFicou) {
  const std::vector<std::string> nomes = {"0x0!0x9.trayitem", "0x0!0x9.hhi"};
  for (const auto& n : nomes) por("Mods/" + n, n);
  const auto ex = colecao::examinar(amb.jogo);
  const auto* a = achado(ex, colecao::Problema::tray_em_mods, "0x9");
  ASSERT_NE(a, nullptr);
  diario::detail::apos_passo = [](const char*) { throw Morte{}; };
  EXPECT_THROW(saude::corrigir(*a, log.fn()), Morte);
  diario::detail::apos_passo = nullptr;
  // Something took the place of the file not moved yet.
  const std::string resta = fs::exists(em("Mods/" + nomes[0])) ? nomes[0] : nomes[1];
  ASSERT_TRUE(fs::exists(em("Mods/" + resta)));
  por("Tray/" + resta, "outro");
  log.linhas.clear();
  saude::retomar(log.fn());
  EXPECT_THAT(log.linhas, Contains(HasSubstr("ficou pela metade")));
  EXPECT_THAT(log.linhas, Contains(HasSubstr("1 arquivo(s) continuam onde estavam")));
  EXPECT_THAT(log.linhas, ::testing::Not(Contains(HasSubstr("foi concluída"))));
  EXPECT_TRUE(fs::exists(em("Mods/" + resta)));
  EXPECT_EQ(apoio::ler(em("Tray/" + resta)), "outro");
  EXPECT_EQ(donos("Mods/" + resta).size(), 1u);
}

// The duplicate search against brute force, on random trees full of near
// twins: same size, same first 4 KiB, one byte apart at the end.
TEST_F(Colecao, DuplicadosComoForcaBruta) {
  std::mt19937 rng(20261217);
  for (int rodada = 0; rodada < 4; ++rodada) {
    SCOPED_TRACE(rodada);
    fs::remove_all(amb.jogo / "Mods");
    std::vector<std::string> modelos;
    for (int i = 0; i < 12; ++i) {
      const std::size_t tam =
          std::uniform_int_distribution<std::size_t>(1, 3)(rng) == 1
              ? std::uniform_int_distribution<std::size_t>(1, 40)(rng)
              : 4096 + std::uniform_int_distribution<std::size_t>(0, 3)(rng) * 2000;
      std::string s(tam, '\0');
      for (auto& c : s) c = static_cast<char>('a' + rng() % 3);
      modelos.push_back(s);
      // A twin differing only in its last byte.
      std::string t = s;
      t.back() = static_cast<char>(t.back() == 'z' ? 'y' : 'z');
      modelos.push_back(t);
    }
    std::map<std::string, std::vector<std::string>> por_conteudo;
    const int n = 60;
    for (int i = 0; i < n; ++i) {
      const std::string& c = modelos[rng() % modelos.size()];
      const std::string rel =
          "Mods/p" + std::to_string(rng() % 5) + "/f" + std::to_string(i) + ".package";
      por(rel, c);
      por_conteudo[c].push_back(rel);
    }
    std::set<std::set<std::string>> esperado, achado_;
    for (const auto& [c, rels] : por_conteudo) {
      if (rels.size() > 1) esperado.insert(std::set<std::string>(rels.begin(), rels.end()));
    }
    for (const auto& a : colecao::examinar(amb.jogo, false).achados) {
      if (a.problema == colecao::Problema::duplicado)
        achado_.insert(std::set<std::string>(a.arquivos.begin(), a.arquivos.end()));
    }
    EXPECT_EQ(achado_, esperado);
  }
}

// After touch, rename and delete, the rescan reads only the changed file.
TEST_F(Colecao, ReexameDepoisDeMexer) {
  const std::string grande(100000, 'g');
  por("Mods/A/um.package", grande);
  por("Mods/B/dois.package", grande);
  por("Mods/C/tres.package", grande);
  por("Mods/D/outro.package", std::string(100000, 'h'));
  const auto primeiro = colecao::examinar(amb.jogo);
  ASSERT_NE(achado(primeiro, colecao::Problema::duplicado, "3 cópias"), nullptr);
  // Touched: same bytes, a new time; renamed; deleted.
  fs::last_write_time(em("Mods/A/um.package"),
                      fs::last_write_time(em("Mods/A/um.package")) + std::chrono::hours(1));
  fs::rename(em("Mods/B/dois.package"), em("Mods/B/dois-novo.package"));
  fs::remove(em("Mods/C/tres.package"));
  const auto depois = colecao::examinar(amb.jogo);
  const auto* d = achado(depois, colecao::Problema::duplicado, "2 cópias");
  ASSERT_NE(d, nullptr);
  EXPECT_THAT(d->arquivos, UnorderedElementsAre("Mods/A/um.package", "Mods/B/dois-novo.package"));
  // The renamed file's bytes are read again (a new path), with its twin; the
  // untouched "outro" is not.
  EXPECT_LE(depois.bytes_lidos, 2u * grande.size() + 2 * 4096);
  EXPECT_EQ(entradas().count("C"), 0u);
  EXPECT_EQ(donos("Mods/B/dois-novo.package"), std::vector<std::string>{"B"});
  EXPECT_TRUE(donos("Mods/B/dois.package").empty());
}

TEST_F(Colecao, EntradaRuimViraLinha) {
  por("Mods/bom.package", apoio::pacote("b", {{1, 0, 1}}));
  std::vector<std::string> esperadas;
  if constexpr (!platform::WINDOWS) {
#if !defined(_WIN32)
    // A link (never followed, also in a loop) and a name that is no UTF-8.
    fs::create_directory_symlink(amb.jogo / "Mods", amb.jogo / "Mods" / "laco");
    fs::create_symlink(amb.jogo / "Mods" / "bom.package", amb.jogo / "Mods" / "atalho.package");
    apoio::escrever(amb.jogo / "Mods" / fs::path(std::string("nome\xff.package")), "x");
    esperadas = {"Link ignorado (links não são seguidos): Mods/laco",
                 "Link ignorado (links não são seguidos): Mods/atalho.package"};
    // A folder nobody may read (root reads anything: then it is just read).
    fs::create_directories(amb.jogo / "Mods" / "trancada");
    fs::permissions(amb.jogo / "Mods" / "trancada", fs::perms::none);
    const bool trancou = geteuid() != 0;
    const auto ex = colecao::examinar(amb.jogo);
    fs::permissions(amb.jogo / "Mods" / "trancada", fs::perms::owner_all);
    for (const auto& e : esperadas) EXPECT_THAT(ex.avisos, Contains(e));
    EXPECT_THAT(ex.avisos, Contains(HasSubstr("Nome que não é texto válido (UTF-8)")));
    if (trancou) {
      EXPECT_THAT(ex.avisos, Contains(HasSubstr("Não consegui ler a pasta Mods/trancada")));
    }
    EXPECT_EQ(ex.arquivos, 1u);
    EXPECT_EQ(entradas().size(), 1u);
#endif
  } else {
    const auto ex = colecao::examinar(amb.jogo);
    EXPECT_EQ(ex.arquivos, 1u);
  }
}
