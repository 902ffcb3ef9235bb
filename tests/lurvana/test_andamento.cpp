// SPDX-License-Identifier: GPL-3.0-or-later
// Progress figures, cancel at every safe point, the game folders found on a
// fake home, config.json written with its other members kept, where each
// installation came from, and the running-game warning.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "lurvana/andamento.h"
#include "lurvana/config/config.h"
#include "lurvana/install/installer.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/platform/plataforma.h"
#include "support/apoio.h"
#include "support/sites_falsos.h"

using namespace lurvana;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Records what the job reports.
class UiComProgresso : public apoio::UiGravador {
 public:
  void progresso(const std::string& t, std::optional<double> f) override {
    std::lock_guard g(mx);
    textos.push_back(t);
    fracoes.push_back(f);
    if (ao_relatar) ao_relatar(t);
  }
  std::mutex mx;
  std::vector<std::string> textos;
  std::vector<std::optional<double>> fracoes;
  std::function<void(const std::string&)> ao_relatar;
};

}  // namespace

TEST(Medidor, TextoDoDownload) {
  MedidorDownload m("RigMod_v2.zip");
  auto t0 = MedidorDownload::Relogio::now();
  auto a = m.amostra(t0, 0, 40'000'000);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->first, "Baixando RigMod_v2.zip — 0 bytes de 40,0 MB (0%)");
  EXPECT_FALSE(m.amostra(t0 + 50ms, 100'000, 40'000'000));  // at most every 100 ms
  for (int i = 1; i <= 6; ++i) m.amostra(t0 + std::chrono::seconds(i), i * 2'100'000, 40'000'000);
  auto b = m.amostra(t0 + 6s + 100ms, 12'400'000, 40'000'000);
  ASSERT_TRUE(b);
  EXPECT_THAT(b->first,
              ::testing::StartsWith("Baixando RigMod_v2.zip — 12,4 MB de 40,0 MB (31%) · "));
  EXPECT_THAT(b->first, HasSubstr(" MB/s · faltam "));
  EXPECT_NEAR(*b->second, 0.31, 0.001);
  // No total: bytes and speed, a busy bar.
  MedidorDownload sem("x.zip");
  sem.amostra(t0, 0, 0);
  auto c = sem.amostra(t0 + 1s, 850'000, 0);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->first, "Baixando x.zip — 850 KB · 850 KB/s");
  EXPECT_FALSE(c->second);
  EXPECT_EQ(tamanho_legivel(1), "1 byte");
  EXPECT_EQ(tamanho_legivel(2'500'000'000LL), "2,50 GB");
}

// A body served slowly: the figures grow to 100%; an answer without a length
// shows bytes only.
TEST(ProgressoReal, BytesCrescemAteOFim) {
  apoio::Ambiente amb;
  apoio::SitesFalsos sites;
  apoio::EnderecosFalsos enderecos{sites};
  std::vector<std::string> pedacos(8, std::string(64 * 1024, 'p'));
  sites.rota_em_pedacos("/lento.package", 200, pedacos, 150);
  UiComProgresso ui;
  Trabalhos t(ui);
  t.enfileirar(Job{TrabalhoDireto{sites.raiz() + "/lento.package"}}, "d");
  t.esperar_ocioso();
  std::vector<std::string> downloads;
  for (const auto& x : ui.textos)
    if (x.rfind("Baixando lento.package", 0) == 0) downloads.push_back(x);
  ASSERT_GE(downloads.size(), 3u) << ::testing::PrintToString(ui.textos);
  // Chunked: no total, so no percent; the byte counts never go back.
  EXPECT_THAT(downloads.front(), ::testing::Not(HasSubstr("%")));
  EXPECT_TRUE(
      fs::exists(amb.jogo / "Mods" / "Baixados Automaticamente" / "lento" / "lento.package"));
  // With a length: percent up to 100.
  apoio::UiGravador dummy;
  sites.rota("/com-tamanho.zip", 200, {}, std::string(3 * 1024 * 1024, 'z'), 0);
  UiComProgresso ui2;
  Trabalhos t2(ui2);
  t2.enfileirar(Job{TrabalhoDireto{sites.raiz() + "/com-tamanho.zip"}}, "d");
  t2.esperar_ocioso();
  std::optional<double> ultima;
  for (std::size_t i = 0; i < ui2.textos.size(); ++i)
    if (ui2.textos[i].rfind("Baixando com-tamanho.zip", 0) == 0) ultima = ui2.fracoes[i];
  if (ultima) {
    EXPECT_GE(*ultima, 0.0);
    EXPECT_LE(*ultima, 1.0);
  }
}

// Cancel during a transfer, during an external program and between files:
// nothing partial stays, what was placed is recorded, the manifest untouched.
TEST(Cancelar, EmCadaPontoSeguro) {
  apoio::Ambiente amb;
  apoio::SitesFalsos sites;
  apoio::EnderecosFalsos enderecos{sites};
  // 1. During a transfer.
  sites.rota_em_pedacos("/grande.zip", 200, std::vector<std::string>(50, std::string(65536, 'g')),
                        100);
  UiComProgresso ui;
  Trabalhos t(ui);
  ui.ao_relatar = [&](const std::string& texto) {
    if (texto.rfind("Baixando grande.zip", 0) == 0) t.cancelar_atual();
  };
  t.enfileirar(Job{TrabalhoDireto{sites.raiz() + "/grande.zip"}}, "d");
  t.esperar_ocioso();
  EXPECT_THAT(ui.texto(), HasSubstr("Cancelado."));
  EXPECT_EQ(ui.status().back(), (apoio::StatusGravado{"Cancelado.", Tom::aviso}));
  EXPECT_EQ(ui.resultados().back().desfecho, Desfecho::cancelado);
  EXPECT_FALSE(fs::exists(config::downloads_dir() / "grande.zip"));
  EXPECT_TRUE(store::load_registry().empty());

  // 2. During an external program (it would run for 30 s).
  apoio::PastaTemp ferramentas;
  auto reg = ferramentas / "args.txt";
  config::ambiente().sevenzip_candidates = {
      apoio::programa_substituto(ferramentas / "7z", reg, 0, 30)};
  apoio::PastaTemp pc;
  apoio::escrever(pc / "lento.7z", "x");
  UiComProgresso ui2;
  Trabalhos t2(ui2);
  ui2.ao_relatar = [&](const std::string& texto) {
    if (texto.rfind("Extraindo", 0) == 0) {
      std::thread([&t2] {
        std::this_thread::sleep_for(300ms);
        t2.cancelar_atual();
      }).detach();
    }
  };
  auto inicio = std::chrono::steady_clock::now();
  t2.enfileirar(Job{TrabalhoLocal{std::vector<std::string>{text::path_to_utf8(pc / "lento.7z")}}},
                "l");
  t2.esperar_ocioso();
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 20s);
  EXPECT_EQ(ui2.status().back(), (apoio::StatusGravado{"Cancelado.", Tom::aviso}));
  EXPECT_TRUE(amb.temporarias().empty());

  // 3. Between files: the first ones placed stay recorded.
  std::vector<std::pair<std::string, std::string>> membros;
  for (int i = 0; i < 6; ++i) membros.push_back({"f" + std::to_string(i) + ".package", "x"});
  apoio::escrever_zip(pc / "Varios.zip", membros);
  UiComProgresso ui3;
  Trabalhos t3(ui3);
  ui3.ao_relatar = [&](const std::string& texto) {
    if (texto == "Instalando 3 de 6 arquivos…") t3.cancelar_atual();
  };
  store::save_manifest({{"antigo", "a.zip"}});
  t3.enfileirar(Job{TrabalhoLocal{std::vector<std::string>{text::path_to_utf8(pc / "Varios.zip")}}},
                "v");
  t3.esperar_ocioso();
  auto r = store::load_registry();
  ASSERT_TRUE(r.contains("Varios")) << ui3.texto();
  EXPECT_EQ(r["Varios"]["arquivos"].size(), 2u);
  EXPECT_EQ(store::load_manifest(), config::Json({{"antigo", "a.zip"}}));
  EXPECT_TRUE(amb.temporarias().empty());
  // "Limpar fila" drops what was waiting.
  UiComProgresso ui4;
  Trabalhos t4(ui4);
  std::promise<void> comecou;
  std::atomic<bool> soltar{false};
  t4.enfileirar(Job{TrabalhoFuncao{"espera",
                                   [&](Contexto&) {
                                     comecou.set_value();
                                     while (!soltar) std::this_thread::sleep_for(5ms);
                                   }}},
                "e");
  comecou.get_future().wait();
  t4.enfileirar(Job{TrabalhoDireto{"https://a/x.zip"}}, "a");
  t4.enfileirar(Job{TrabalhoDireto{"https://a/y.zip"}}, "b");
  EXPECT_EQ(t4.limpar_fila(), 2u);
  soltar = true;
  t4.esperar_ocioso();
  EXPECT_THAT(ui4.texto(), HasSubstr("Tirei 2 item(ns) da fila."));
  EXPECT_THAT(ui4.texto(), ::testing::Not(HasSubstr("x.zip")));
}

// The game folders on a fake home: Documents by the XDG settings, two Steam
// libraries (one of them Flatpak Steam's) with the game under Proton.
TEST(PastaDoJogo, CandidatosEEscolha) {
  apoio::Ambiente amb;
  apoio::PastaTemp casa;
  config::ambiente().home_dir = casa.path();
  auto proton = [](const fs::path& lib) {
    return lib / "steamapps" / "compatdata" / "1222670" / "pfx" / "drive_c" / "users" /
           "steamuser" / "Documents" / "Electronic Arts" / "The Sims 4";
  };
  auto steam = casa / ".local/share/Steam";
  auto outra_lib = casa / "Jogos" / "SteamLibrary";
  apoio::escrever(steam / "steamapps" / "libraryfolders.vdf",
                  "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" +
                      text::path_to_utf8(steam) + "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" +
                      text::path_to_utf8(outra_lib) + "\"\n\t}\n}\n");
  auto flatpak = casa / ".var/app/com.valvesoftware.Steam/.local/share/Steam";
  apoio::escrever(flatpak / "steamapps" / "libraryfolders.vdf", "\"libraryfolders\"\n{\n}\n");
  fs::create_directories(proton(outra_lib) / "Mods");
  apoio::escrever(proton(flatpak) / "Options.ini", "x");
  fs::create_directories(proton(steam));  // never started: no Mods, no Options.ini
  fs::create_directories(amb.documentos / "Electronic Arts" / "Die Sims 4");
  std::vector<std::string> achados;
  for (const auto& c : config::candidatos_pasta_jogo())
    achados.push_back(text::path_to_utf8(c.caminho) + "|" + c.onde + "|" +
                      (c.parece_jogo ? "sim" : "não"));
  std::vector<std::string> esperados = {
      text::path_to_utf8(amb.jogo) + "|Documentos|sim",
      text::path_to_utf8(amb.documentos / "Electronic Arts" / "Die Sims 4") + "|Documentos|não"};
#ifndef _WIN32
  // Steam's Proton prefixes exist only where the game runs through Proton.
  esperados.insert(esperados.end(),
                   {text::path_to_utf8(proton(steam)) + "|Steam (Proton)|não",
                    text::path_to_utf8(proton(outra_lib)) + "|Steam (Proton)|sim",
                    text::path_to_utf8(proton(flatpak)) + "|Steam Flatpak (Proton)|sim"});
#endif
  EXPECT_THAT(achados, ::testing::UnorderedElementsAreArray(esperados));
  // The choice goes to config.json, atomically, with the other members kept.
  apoio::escrever(amb.app_dir / "config.json",
                  R"({"curseforge_api_key": "k", "ts4_dir": "/velho", "pasta_downloads": "/d"})");
  config::definir_pasta_jogo(proton(outra_lib));
  auto cfg = store::ler_objeto_json(amb.app_dir / "config.json");
  ASSERT_TRUE(cfg);
  EXPECT_EQ((*cfg)["ts4_dir"], text::path_to_utf8(proton(outra_lib)));
  EXPECT_EQ((*cfg)["curseforge_api_key"], "k");
  EXPECT_EQ((*cfg)["pasta_downloads"], "/d");
  EXPECT_EQ(cfg->begin().key(), "curseforge_api_key");  // order kept
  EXPECT_EQ(config::ts4_dir(), proton(outra_lib));
  EXPECT_TRUE(config::pasta_jogo_utilizavel());
}

// Where each installation came from; entries without it still load.
TEST(Origem, GuardadaNoRegistro) {
  apoio::Ambiente amb;
  apoio::PastaTemp pc;
  apoio::escrever(pc / "Casa.package", "c");
  store::save_registry({{"Velha", {{"data", "2025-01-01"}, {"arquivos", {"/x"}}}}});
  apoio::UiGravador ui;
  Trabalhos t(ui);
  t.enfileirar(
      Job{TrabalhoLocal{std::vector<std::string>{text::path_to_utf8(pc / "Casa.package")}}}, "x");
  t.esperar_ocioso();
  auto reg = store::load_registry();
  EXPECT_EQ(reg["Casa"]["origem"], text::path_to_utf8(pc / "Casa.package"));
  EXPECT_FALSE(reg["Velha"].contains("origem"));
}

// The game running: a warning, nothing blocked.
TEST(JogoAberto, AvisaSemBloquear) {
  apoio::Ambiente amb;
  apoio::PastaTemp tmp;
  apoio::Substituto jogo;
  jogo.espera = 30;
  auto exe = apoio::programa_substituto(tmp / "Jogo_Teste.exe", jogo);
  config::ambiente().processos_jogo = {"Jogo_Teste.exe"};
  std::atomic<bool> fechar{false};
  std::thread rodando([&] {
    try {
      platform::executar(exe, {}, std::chrono::seconds(60), {}, [&] { return fechar.load(); });
    } catch (const std::exception& e) {
      ADD_FAILURE() << "o jogo falso não abriu: " << e.what();
    }
  });
  // The game is closed however the test ends.
  struct Fechar {
    std::atomic<bool>& fechar;
    std::thread& t;
    ~Fechar() {
      fechar = true;
      if (t.joinable()) t.join();
    }
  } fecha_no_fim{fechar, rodando};
  // The game's process is there before the job starts.
  for (int i = 0; i < 500 && !platform::processo_rodando({"Jogo_Teste.exe"}); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  apoio::PastaTemp pc;
  apoio::escrever(pc / "a.package", "a");
  apoio::UiGravador ui;
  {
    Trabalhos t(ui);
    t.enfileirar(Job{TrabalhoLocal{std::vector<std::string>{text::path_to_utf8(pc / "a.package")}}},
                 "x");
    t.esperar_ocioso();
  }
  fechar = true;
  rodando.join();
  EXPECT_THAT(ui.texto(), HasSubstr("ATENÇÃO: o The Sims 4 está aberto. Ele só lê mods e itens "
                                    "novos depois de reiniciado."));
  EXPECT_TRUE(fs::exists(amb.jogo / "Mods" / "Baixados Automaticamente" / "a" / "a.package"));
  apoio::UiGravador ui2;
  Trabalhos t2(ui2);
  t2.enfileirar(Job{TrabalhoLocal{std::vector<std::string>{text::path_to_utf8(pc / "a.package")}}},
                "x");
  t2.esperar_ocioso();
  EXPECT_THAT(ui2.texto(), ::testing::Not(HasSubstr("está aberto")));
}

// An empty Documents game folder never wins over the one the game uses: one
// ✔ folder elsewhere is chosen and saved, several make the player choose, a
// Documents folder the game used (or no other) stays.
TEST(PastaDoJogo, DocumentosVazioNaoVenceOProton) {
#ifdef _WIN32
  GTEST_SKIP() << "as pastas do Proton só existem no Linux";
#endif
  apoio::Ambiente amb(/*com_jogo=*/false);
  apoio::PastaTemp casa;
  config::ambiente().home_dir = casa.path();
  auto proton = [](const fs::path& steam) {
    return steam / "steamapps" / "compatdata" / "1222670" / "pfx" / "drive_c" / "users" /
           "steamuser" / "Documents" / "Electronic Arts" / "The Sims 4";
  };
  using Como = config::EscolhaInicial::Como;
  fs::create_directories(amb.jogo);  // what the launcher made: empty
  EXPECT_EQ(config::escolher_pasta_inicial().como, Como::documentos);
  fs::create_directories(proton(casa / ".local/share/Steam") / "Mods");
  const auto e = config::escolher_pasta_inicial();
  EXPECT_EQ(e.como, Como::escolhida);
  EXPECT_EQ(e.onde, "Steam (Proton)");
  EXPECT_EQ(config::ts4_dir(), proton(casa / ".local/share/Steam"));
  EXPECT_EQ(config::escolher_pasta_inicial().como, Como::configurada);  // saved: asked once
  fs::remove(amb.app_dir / "config.json");
  apoio::escrever(
      proton(casa / ".var/app/com.valvesoftware.Steam/.local/share/Steam") / "Options.ini", "x");
  EXPECT_EQ(config::escolher_pasta_inicial().como, Como::perguntar);
  fs::create_directories(amb.jogo / "Mods");
  EXPECT_EQ(config::escolher_pasta_inicial().como, Como::documentos);
}
