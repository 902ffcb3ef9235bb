// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include "lurvana/jobs/trabalhos.h"
#include "support/apoio.h"

using namespace lurvana;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// A gate that a job waits on until the test opens it.
class Portao {
 public:
  void abrir() {
    std::lock_guard g(mx_);
    aberto_ = true;
    cv_.notify_all();
  }
  void esperar() {
    std::unique_lock g(mx_);
    cv_.wait(g, [this] { return aberto_; });
  }

 private:
  std::mutex mx_;
  std::condition_variable cv_;
  bool aberto_ = false;
};

// A job of the test's own: runs `corpo` with its name on the worker.
Job trabalho(const std::function<void(const std::string&)>& corpo, const std::string& nome) {
  return Job{TrabalhoFuncao{nome, [corpo, nome](Contexto&) { corpo(nome); }}};
}

}  // namespace

TEST(Fila, OrdemContagemESeparadores) {
  apoio::UiGravador ui;
  Trabalhos t(ui);
  Portao portao;
  std::promise<void> comecou;
  auto corpo = [&](const std::string& nome) {
    ui.log("roda " + nome);
    if (nome == "A") {
      comecou.set_value();
      portao.esperar();
    }
  };
  t.enfileirar(trabalho(corpo, "A"), "a");
  comecou.get_future().wait();
  t.enfileirar(trabalho(corpo, "B"), "b");
  t.enfileirar(trabalho(corpo, "C"), "c");
  portao.abrir();
  t.esperar_ocioso();
  EXPECT_THAT(ui.linhas(), ElementsAre("roda A", "Adicionado à fila: b (1 aguardando).",
                                       "Adicionado à fila: c (2 aguardando).", "roda B",
                                       "\n— próximo da fila (1 restante(s)) —", "roda C"));
  EXPECT_FALSE(t.ocupado());
}

TEST(Fila, TrabalhoQueEnfileiraOutrosEUiIntercalados) {
  apoio::UiGravador ui;
  Trabalhos t(ui);
  Portao portao;
  std::promise<void> comecou;
  std::function<void(const std::string&)> corpo = [&](const std::string& nome) {
    ui.log("roda " + nome);
    if (nome == "G") {
      t.enfileirar(trabalho(corpo, "G1"), "g1");  // the worker adds a job
      comecou.set_value();
      portao.esperar();
      t.enfileirar(trabalho(corpo, "G2"), "g2");
    }
  };
  t.enfileirar(trabalho(corpo, "G"), "g");
  comecou.get_future().wait();
  t.enfileirar(trabalho(corpo, "U"), "u");  // the UI thread adds one between them
  portao.abrir();
  t.esperar_ocioso();
  auto l = ui.linhas();
  std::vector<std::string> rodou;
  for (const auto& s : l) {
    if (s.rfind("roda ", 0) == 0) rodou.push_back(s.substr(5));
  }
  EXPECT_THAT(rodou, ElementsAre("G", "G1", "U", "G2"));
  // G was alone when taken: no separator after it even though jobs were added.
  EXPECT_EQ(l[1], "Adicionado à fila: g1 (1 aguardando).");
  EXPECT_EQ(l[2], "Adicionado à fila: u (2 aguardando).");
  EXPECT_EQ(l[3], "Adicionado à fila: g2 (3 aguardando).");
  EXPECT_EQ(l[4], "roda G1");
}

TEST(Fila, FalhaNaoParaAFilaENovoWorkerDepoisDeOcioso) {
  apoio::UiGravador ui;
  Trabalhos t(ui);
  Portao portao;
  std::promise<void> comecou;
  auto corpo = [&](const std::string& nome) {
    if (nome == "espera") {
      comecou.set_value();
      portao.esperar();
      throw InstallError("falhou feio");
    }
    if (nome == "vazio") throw std::runtime_error("");
    ui.log("roda " + nome);
    ui.set_status("ok " + nome);
  };
  t.enfileirar(trabalho(corpo, "espera"), "e");
  comecou.get_future().wait();
  t.enfileirar(trabalho(corpo, "vazio"), "v");
  t.enfileirar(trabalho(corpo, "depois"), "d");
  portao.abrir();
  t.esperar_ocioso();
  EXPECT_THAT(ui.linhas(), ElementsAre("Adicionado à fila: v (1 aguardando).",
                                       "Adicionado à fila: d (2 aguardando).", "ERRO: falhou feio",
                                       "ERRO: Erro inesperado.",
                                       "\n— próximo da fila (1 restante(s)) —", "roda depois"));
  auto st = ui.status();
  ASSERT_EQ(st.size(), 3u);
  // Jobs still wait: the status says so (never a lone "Pronto" or error while the queue runs).
  EXPECT_EQ(st[0], (apoio::StatusGravado{
                       "Deu erro — veja o registro abaixo. Seguindo com a fila (2 restante(s))…",
                       lurvana::Tom::erro}));
  EXPECT_EQ(st[2], (apoio::StatusGravado{"ok depois", lurvana::Tom::pronto}));
  // The outcomes, as values: the cause is the exception's sentence.
  auto r = ui.resultados();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].desfecho, Desfecho::falhou);
  EXPECT_EQ(r[0].causa, "falhou feio");
  EXPECT_EQ(r[1].causa, "Erro inesperado.");
  EXPECT_EQ(r[2].desfecho, Desfecho::concluido);
  // Idle again: the next job starts a new worker and logs nothing from the queue.
  EXPECT_FALSE(t.ocupado());
  t.enfileirar(trabalho(corpo, "outra"), "o");
  t.esperar_ocioso();
  EXPECT_EQ(ui.linhas().back(), "roda outra");
}

TEST(Contabilidade, SomaERegistro) {
  apoio::Ambiente amb;
  InstallStats total;
  somar_stats(total, InstallStats{2, {}, {}, std::vector<std::string>{"/b", "/a"}, {}});
  somar_stats(total, InstallStats{{}, 1, {}, std::vector<std::string>{"/a"}, {}});
  EXPECT_EQ(total, (InstallStats{2, 1, {}, std::vector<std::string>{"/b", "/a", "/a"}, {}}));

  // Only ignored files: nothing is recorded and the file is not even created.
  registrar_instalacao("Nada", InstallStats{{}, {}, 3, {}, {}});
  EXPECT_FALSE(fs::exists(config::registry_file()));

  registrar_instalacao("Casa",
                       InstallStats{1, {}, {}, std::vector<std::string>{"/m/b", "/m/B"}, {}});
  registrar_instalacao("Outra", InstallStats{1, {}, {}, std::vector<std::string>{"/m/b"}, {}});
  registrar_instalacao(
      "Casa", InstallStats{1, {}, {}, std::vector<std::string>{"/m/a", "/m/b", "/m/é"}, {}});
  auto reg = store::load_registry();
  std::vector<std::string> chaves;
  for (auto it = reg.begin(); it != reg.end(); ++it) chaves.push_back(it.key());
  EXPECT_THAT(chaves, ElementsAre("Casa", "Outra"));
  EXPECT_EQ(reg["Casa"]["data"], store::hoje_iso());
  EXPECT_EQ(reg["Casa"]["arquivos"], config::Json({"/m/B", "/m/a", "/m/b", "/m/é"}));
  EXPECT_EQ(reg["Outra"]["arquivos"], config::Json({"/m/b"}));
  EXPECT_EQ(linha_conclusao(InstallStats{}),
            "\nConcluído! 0 arquivo(s) em Mods, 0 arquivo(s) em Tray.");
}

TEST(TrabalhoLocal, LoteComFalhaRegistraPorNome) {
  apoio::Ambiente amb;
  apoio::PastaTemp pc;
  apoio::escrever(pc / "Casa.package", "pkg");
  apoio::escrever(pc / "leia-me.txt", "txt");
  apoio::escrever(pc / "quebrado.7z", "isto não é 7z");
  apoio::escrever_zip(pc / "Casa.zip", {{"dentro/casa2.package", "p2"}, {"x.trayitem", "t"}});
  config::ambiente().sevenzip_candidates = {};
  config::ambiente().winrar_candidates = {};
  apoio::UiGravador ui;
  Trabalhos t(ui);
  std::vector<std::string> arquivos;
  for (const char* n :
       {"Casa.package", "leia-me.txt", "quebrado.7z", "sumiu.package", "Casa.zip"}) {
    arquivos.push_back(text::path_to_utf8(pc.path() / n));
  }
  t.enfileirar(Job{TrabalhoLocal{arquivos}}, "5 arquivo(s) do PC");
  t.esperar_ocioso();
  std::string log = ui.texto();
  EXPECT_THAT(log, HasSubstr("\nInstalando Casa.package…\n    instalado: Casa.package\n"));
  // No archive program: the archive is read here, and it is no 7z at all.
  EXPECT_THAT(log, HasSubstr("\nInstalando quebrado.7z…\n    ERRO: Não consegui abrir o arquivo "
                             "quebrado.7z: o arquivo está danificado ou incompleto"));
  EXPECT_THAT(log, HasSubstr("\nInstalando sumiu.package…\n\nInstalando Casa.zip…\n"));
  EXPECT_EQ(ui.linhas().back(),
            "\nConcluído! 2 arquivo(s) em Mods, 1 arquivo(s) em Tray. 1 arquivo(s) com erro — veja "
            "as linhas de ERRO acima.");
  // One file failed: the outcome says so with the first failure's cause.
  ASSERT_EQ(ui.resultados().size(), 1u);
  EXPECT_EQ(ui.resultados()[0].desfecho, Desfecho::falhou);
  EXPECT_THAT(ui.resultados()[0].causa, ::testing::StartsWith("Não consegui abrir o arquivo "
                                                              "quebrado.7z"));
  EXPECT_EQ(contagem(ui.resultados()[0].stats.mods), 2);
  // One file failed: the batch does not end green.
  EXPECT_EQ(
      ui.status().back(),
      (apoio::StatusGravado{"Concluído com erros — veja o registro abaixo.", lurvana::Tom::aviso}));
  EXPECT_EQ(ui.status()[0],
            (apoio::StatusGravado{"Instalando Casa.package…", lurvana::Tom::trabalhando}));
  // The package and the archive share the stem "Casa": one entry holds both.
  auto reg = store::load_registry();
  ASSERT_EQ(reg.size(), 1u);
  auto pasta = amb.jogo / "Mods" / "Baixados Automaticamente" / "Casa";
  EXPECT_EQ(reg["Casa"]["arquivos"],
            config::Json({text::path_to_utf8(pasta / "Casa.package"),
                          text::path_to_utf8(pasta / "casa2.package"),
                          text::path_to_utf8(amb.jogo / "Tray" / "x.trayitem")}));
  // The player's own file is copied, never moved.
  EXPECT_TRUE(fs::exists(pc / "Casa.package"));
}

TEST(TrabalhoDesinstalar, ContagensFaltandoEErro) {
  apoio::Ambiente amb;
  auto mods = amb.jogo / "Mods" / "Baixados Automaticamente";
  apoio::escrever(mods / "Casa" / "a.package", "a");
  apoio::escrever(mods / "Casa" / "b.package", "b");
  apoio::escrever(mods / "s.ts4script", "s");
  fs::create_directories(mods / "Vazia" / "Sub");
  fs::create_directories(mods / "Pasta.package");  // a folder where a file was recorded
  apoio::escrever(amb.jogo / "Tray" / "t.trayitem", "t");
  store::save_registry({
      {"Casa",
       {{"data", "2026-01-01"},
        {"arquivos",
         {text::path_to_utf8(mods / "Casa" / "a.package"),
          text::path_to_utf8(mods / "Casa" / "b.package"), text::path_to_utf8(mods / "s.ts4script"),
          text::path_to_utf8(mods / "Pasta.package")}}}},
      {"Outra",
       {{"data", "2026-01-01"},
        {"arquivos",
         {text::path_to_utf8(mods / "s.ts4script"),
          text::path_to_utf8(amb.jogo / "Tray" / "t.trayitem"),
          text::path_to_utf8(mods / "sumiu.package")}}}},
      {"Fica", {{"data", "2026-01-01"}, {"arquivos", config::Json::array()}}},
  });
  apoio::UiGravador ui;
  Trabalhos t(ui);
  t.enfileirar(
      Job{TrabalhoDesinstalar{std::vector<std::string>{"Casa", "Outra", "Casa", "Nenhum"}}}, "x");
  t.esperar_ocioso();
  auto l = ui.linhas();
  EXPECT_THAT(
      l, ElementsAre("\nDesinstalando: Casa", "    removido: a.package", "    removido: b.package",
                     "    removido: s.ts4script",
                     ::testing::StartsWith("    ERRO ao remover Pasta.package: "),
                     "\nDesinstalando: Outra", "    removido: t.trayitem",
                     "\nDesinstalação concluída: 4 arquivo(s) removido(s). (2 já não existiam.)"));
  ASSERT_EQ(ui.resultados().size(), 1u);
  EXPECT_EQ(ui.resultados()[0].desfecho, Desfecho::falhou);
  EXPECT_EQ(ui.resultados()[0].causa, "1 arquivo(s) não foram removidos.");
  EXPECT_EQ(ui.status().front(),
            (apoio::StatusGravado{"Desinstalando…", lurvana::Tom::trabalhando}));
  EXPECT_EQ(
      ui.status().back(),
      (apoio::StatusGravado{"Concluído com erros — veja o registro abaixo.", lurvana::Tom::aviso}));
  auto reg = store::load_registry();
  EXPECT_EQ(reg.size(), 1u);
  EXPECT_TRUE(reg.contains("Fica"));
  // Empty folders below the Mods sub-folder are swept; the sub-folder stays.
  EXPECT_FALSE(fs::exists(mods / "Casa"));
  EXPECT_FALSE(fs::exists(mods / "Vazia"));
  EXPECT_TRUE(fs::exists(mods));
  EXPECT_FALSE(fs::exists(mods / "Pasta.package"));  // an empty folder: swept as well
}
