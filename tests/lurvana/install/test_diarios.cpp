// SPDX-License-Identifier: GPL-3.0-or-later
// The journals left behind for the next start are files on the player's
// disk: damaged or edited by hand, none of them ever moves, deletes or
// adopts a file outside the game folder and the program's own folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lurvana/config/config.h"
#include "lurvana/install/atualizar.h"
#include "lurvana/install/biblioteca.h"
#include "lurvana/install/colocacoes.h"
#include "lurvana/install/diario.h"
#include "lurvana/install/lugares.h"
#include "lurvana/install/retomada.h"
#include "lurvana/install/saude.h"
#include "lurvana/store/registro.h"
#include "lurvana/text/texto.h"
#include "support/apoio.h"

using namespace lurvana;
using ::testing::Contains;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

struct Diarios : ::testing::Test {
  apoio::Ambiente amb;
  apoio::Gravador log;
  // The player's own files, outside the game folder.
  fs::path docs = amb.raiz.path() / "Documentos";
  fs::path carta = docs / "carta.txt";
  fs::path mods = amb.jogo / "Mods";
  void SetUp() override {
    apoio::escrever(carta, "minha carta");
    fs::create_directories(mods);
  }
  static std::string u(const fs::path& p) { return text::path_to_utf8(p); }
  // Written out: braces alone would make a list of pairs an object.
  static store::Json pares(std::initializer_list<std::pair<fs::path, fs::path>> l) {
    store::Json a = store::Json::array();
    for (const auto& [x, y] : l) a.push_back(store::Json::array({u(x), u(y)}));
    return a;
  }
  void tudo_no_lugar() {
    EXPECT_EQ(apoio::ler(carta), "minha carta");
    EXPECT_FALSE(fs::exists(docs / "levada.txt"));
    EXPECT_FALSE(fs::exists(mods / "carta.txt"));
  }
};

}  // namespace

TEST_F(Diarios, LugarPermitido) {
  const struct {
    fs::path p;
    bool ok;
  } casos[] = {
      {mods / "a.package", true},
      {amb.jogo / "Tray" / "x.trayitem", true},
      {amb.jogo / text::to_path("Tervalho e CC - desativados") / "a.package", true},
      {config::app_dir() / "instalados.json", true},
      {carta, false},
      {mods / ".." / ".." / "carta.txt", false},
      {amb.jogo, false},                                   // the folder itself is no file in it
      {fs::path(u(amb.jogo) + "x") / "a.package", false},  // a sibling named alike
      {fs::path("Mods") / "a.package", false},             // relative
  };
  for (const auto& c : casos) EXPECT_EQ(installer::lugar_permitido(c.p), c.ok) << c.p;
}

TEST_F(Diarios, DesativarAtivarNaoSaiDaPastaDoJogo) {
  // Undone at start (no entry says it happened): each pair moves back.
  store::Json item = store::Json::object();
  item["nome"] = "X";
  item["pares"] = pares({{docs / "levada.txt", carta}, {mods / "carta.txt", carta}});
  store::Json j = store::Json::object();
  j["desativando"] = true;
  j["itens"] = store::Json::array({item});
  apoio::escrever(config::movimentos_file(), j.dump());
  biblioteca::retomar_movimentos(log.fn());
  tudo_no_lugar();
  EXPECT_THAT(log.linhas, Contains(HasSubstr("2 arquivo(s) fora da pasta do jogo")));
  EXPECT_THAT(log.linhas, ::testing::Not(Contains(HasSubstr("voltaram"))));
}

TEST_F(Diarios, AtualizacaoNaoApagaNemMoveForaDoJogo) {
  for (const bool registrada : {false, true}) {
    SCOPED_TRACE(registrada ? "concluída" : "desfeita");
    store::Json entrada = store::Json::object();
    entrada["data"] = "2026-01-01";
    entrada["arquivos"] = store::Json::array();
    store::Json j = store::Json::object();
    j["nome"] = "Mod";
    j["pasta"] = u(docs);
    j["reservas"] = pares({{mods / "carta.txt", carta}});
    j["novos"] = pares({{docs / "levada.txt", carta}});
    j["remover"] = store::Json::array({u(carta)});
    j["entrada"] = entrada;
    apoio::escrever(config::atualizando_file(), j.dump());
    store::Json reg = store::Json::object();
    if (registrada) reg["Mod"] = entrada;
    store::save_registry(reg);
    log.linhas.clear();
    atualizar::retomar(log.fn());
    tudo_no_lugar();
    EXPECT_TRUE(fs::is_directory(docs));
    EXPECT_THAT(log.linhas, Contains(HasSubstr("fora da pasta do jogo")));
  }
}

TEST_F(Diarios, CorrecaoDeSaudeNaoTrazArquivoDeFora) {
  store::Json m = store::Json::object();
  m["de"] = u(carta);
  m["para"] = u(mods / "carta.txt");
  m["lixeira"] = false;
  m["feito"] = false;
  m["donos"] = store::Json::array();
  m["removidas"] = store::Json::array();
  store::Json f = store::Json::object();
  f["id"] = 1;
  f["texto"] = "Mover";
  f["acao"] = "Mover";
  f["data"] = "2026-01-01";
  f["movimentos"] = store::Json::array({m});
  f["em_andamento"] = true;
  f["desfeito"] = false;
  store::Json j = store::Json::object();
  j["quando"] = "2026-01-01";
  j["achados"] = store::Json::array();
  j["feitos"] = store::Json::array({f});
  apoio::escrever(config::saude_file(), j.dump());
  saude::retomar(log.fn());
  tudo_no_lugar();
  EXPECT_THAT(log.linhas, Contains(HasSubstr("fora da pasta do jogo")));
  EXPECT_THAT(log.linhas, ::testing::Not(Contains(HasSubstr("foi concluída"))));
}

TEST_F(Diarios, InstalacaoInterrompidaNaoAdotaArquivoDeFora) {
  apoio::escrever(config::diario_instalacao_file(),
                  store::Json{{"item", "X"},
                              {"arquivo", u(carta)},
                              {"tamanho", 11},
                              {"mtime", static_cast<std::int64_t>(
                                            fs::last_write_time(carta).time_since_epoch().count())}}
                          .dump() +
                      "\n");
  EXPECT_EQ(installer::adotar_colocacoes(log.fn()), 0u);
  EXPECT_FALSE(store::load_registry().contains("X"));
  tudo_no_lugar();
}

// This version's journals, one of each kind, edited to name the player's
// own files: the start's recovery touches none of them, says so, and
// leaves no journal behind it cannot use. A damaged journal (its plan cut
// off, its lines garbage) moves nothing.
TEST_F(Diarios, CadaTipoDeDiarioFicaNaPastaDoJogo) {
  using diario::Passo;
  using diario::Tipo;
  const Passo fora{u(carta), u(mods / "carta.txt"), false, false, store::Json::object()};
  const Passo volta{u(docs / "levada.txt"), u(carta), false, false, store::Json::object()};
  store::Json entrada{{"data", "2026-01-01"}, {"arquivos", store::Json::array()}};
  const struct {
    Tipo tipo;
    store::Json dados;
    std::vector<Passo> passos;
  } casos[] = {
      {Tipo::desativar,
       store::Json{
           {"itens", store::Json::array({store::Json{{"nome", "X"}, {"de", 0}, {"ate", 2}}})}},
       {fora, volta}},
      {Tipo::ativar,
       store::Json{
           {"itens", store::Json::array({store::Json{{"nome", "X"}, {"de", 0}, {"ate", 2}}})}},
       {fora, volta}},
      {Tipo::atualizar,
       store::Json{{"nome", "Mod"},
                   {"pasta", u(docs)},
                   {"reservas", 1},
                   {"remover", store::Json::array({u(carta)})},
                   {"entrada", entrada}},
       {fora, volta}},
      {Tipo::saude,
       store::Json{{"id", 1}, {"texto", "Mover"}, {"acao", "Mover"}, {"data", "x"}},
       {fora, Passo{u(carta), "", true, false, store::Json::object()}}},
      {Tipo::instalar,
       store::Json::object(),
       {Passo{u(carta), u(carta), false, false,
              store::Json{{"item", "X"},
                          {"tamanho", 11},
                          {"mtime", static_cast<std::int64_t>(
                                        fs::last_write_time(carta).time_since_epoch().count())}}}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(diario::nome_de(c.tipo));
    auto d = diario::Diario::abrir(c.tipo, c.dados, c.passos);
    if (c.tipo == Tipo::saude) d.feito(0);  // a step marked done that never was
    log.linhas.clear();
    retomada::retomar_tudo(log.fn());
    tudo_no_lugar();
    EXPECT_FALSE(store::load_registry().contains("X"));
    EXPECT_TRUE(fs::is_directory(docs));
  }
  // Damaged: a plan cut off, then garbage.
  fs::create_directories(config::diarios_dir());
  apoio::escrever(config::diarios_dir() / "desativar.jsonl", "{\"tipo\":\"desativar\",\"pass");
  apoio::escrever(config::diarios_dir() / "ativar.jsonl", "\x01\x02 lixo\n{}\n");
  retomada::retomar_tudo(log.fn());
  tudo_no_lugar();
  EXPECT_FALSE(diario::Diario::deixado(Tipo::desativar).has_value());
  EXPECT_FALSE(diario::Diario::deixado(Tipo::ativar).has_value());
}
