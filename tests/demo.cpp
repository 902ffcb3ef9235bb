// SPDX-License-Identifier: GPL-3.0-or-later
// Demo: the real main window wired to fake sites on 127.0.0.1 and to a
// temporary game folder, so anyone can paste links and watch the whole flow.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <random>

#include "lurvana/app/app.h"
#include "lurvana/config/config.h"
#include "lurvana/limites.h"
#include "lurvana/platform/plataforma.h"
#include "support/apoio.h"
#include "support/sites_falsos.h"

using namespace lurvana;

namespace {

std::string zip(const std::vector<std::pair<std::string, std::string>>& membros) {
  apoio::PastaTemp t;
  apoio::escrever_zip(t / "x.zip", membros);
  return apoio::ler(t / "x.zip");
}

std::string pagina(const std::string& id, const std::string& titulo, const std::string& requeridos,
                   const std::string& externos) {
  return "<html><head><title>The Sims Resource - " + titulo +
         "</title></head><body><script>var item = {\"id\": " + id + ", \"title\": \"" + titulo +
         "\", \"requiredDownloadIds\": " + requeridos +
         ", \"requiredDownloadExternalLinks\": " + externos + "};</script></body></html>";
}

void montar_sites(apoio::SitesFalsos& s) {
  apoio::ItemTsr casa;
  casa.pagina = pagina(
      "1000001", "Casa de Praia Moderna", "[2000002, 3000003]",
      R"([{"download": "https://www.patreon.com/posts/cortinas", "title": "Cortinas de Linho"}])");
  casa.content_disposition = "attachment; filename=\"CasaDePraia.zip\"";
  casa.conteudo = zip({{"Casa de Praia/casa.trayitem", "t"},
                       {"Casa de Praia/casa.blueprint", "b"},
                       {"Casa de Praia/leia-me.txt", "obrigado"}});
  s.item_tsr("1000001", casa);
  apoio::ItemTsr sofa;
  sofa.pagina = pagina("2000002", "Sofá Bege", "[]", "[]");
  sofa.content_disposition = "attachment; filename=\"SofaBege.zip\"";
  sofa.conteudo = zip({{"sofa_bege.package", "s"}});
  s.item_tsr("2000002", sofa);
  apoio::ItemTsr mesa;
  mesa.pagina = pagina("3000003", "Mesa de Centro", "[]", "[]");
  mesa.polls = {R"({"error":"ticket not ready"})"};
  mesa.conteudo = zip({{"mesa.package", "m"}});
  s.item_tsr("3000003", mesa);
  // Two lamps: the same texture file in both (installed once, shared) and a
  // resource both packages define (a conflict).
  const std::string texturas = apoio::pacote("texturas", {{0x00B2D882, 0, 0xABC}});
  apoio::ItemTsr dourado;
  dourado.pagina = pagina("5000005", "Abajur Dourado", "[]", "[]");
  dourado.conteudo = zip({{"abajur_dourado.package",
                           apoio::pacote("ouro", {{0x319E4F1D, 0, 0x51}, {0x319E4F1D, 0, 0x52}})},
                          {"texturas_abajur.package", texturas}});
  s.item_tsr("5000005", dourado);
  apoio::ItemTsr prateado;
  prateado.pagina = pagina("6000006", "Abajur Prateado", "[]", "[]");
  prateado.conteudo = zip({{"abajur_prateado.package",
                            apoio::pacote("prata", {{0x319E4F1D, 0, 0x52}, {0x319E4F1D, 0, 0x53}})},
                           {"texturas_abajur_v2.package", texturas}});
  s.item_tsr("6000006", prateado);
  apoio::ItemTsr bloqueado;
  bloqueado.pagina = "x";
  bloqueado.desafio = true;
  s.item_tsr("4000004", bloqueado);

  // Right after an install the creator publishes a new version: the next
  // "Procurar atualizações" finds it and "Atualizar todos" fetches it.
  s.rota_sequencia(
      "/cfapi/sims4/mods/mc-command-center",
      {{200,
        {},
        R"({"title": "MC Command Center", "download": {"id": 5007, "name": "McCmdCenter 2026.zip", "display": "2026.1", "uploaded_at": "2026-11-02T10:00:00Z"},
             "files": [{"id": 5007, "name": "McCmdCenter 2026.zip"}]})"},
       {200,
        {},
        R"({"title": "MC Command Center", "download": {"id": 5008, "name": "McCmdCenter 2026.2.zip", "display": "2026.2", "uploaded_at": "2026-12-15T10:00:00Z"},
             "files": [{"id": 5007, "name": "McCmdCenter 2026.zip"}, {"id": 5008, "name": "McCmdCenter 2026.2.zip"}]})"}});
  s.rota("/cdn/files/5/7/McCmdCenter 2026.zip", 200, {},
         zip({{"mc_cmd_center.ts4script", "c"},
              {"mc_cmd_center.package", "p"},
              {"mc_cmd_center_antigo.package", "a"}}));
  s.rota("/cdn/files/5/8/McCmdCenter 2026.2.zip", 200, {},
         zip({{"mc_cmd_center.ts4script", "c2"}, {"mc_cmd_center.package", "p2"}}));
  s.rota("/cfapi/sims4/mods/bloqueado", 200, {},
         R"({"title": "Mod Bloqueado", "files": [{"id": 77, "name": "b.zip"}]})");
  s.rota("/cdn/files/0/77/b.zip", 401, {}, "unauthorized");
  s.rota_sequencia(
      "/arquivos/Vestido Floral.package",
      {{200, {{"ETag", "\"vestido-1\""}}, "v"},
       {200,
        {{"ETag", "\"vestido-2\""}, {"Last-Modified", "Tue, 15 Dec 2026 10:00:00 GMT"}},
        "v2"}});
  s.rota("/arquivos/pagina", 200, {{"Content-Type", "text/html"}}, "<html>loja</html>");
  // A large download served at about 2 MB/s: the progress bar moves, and Cancelar stops it.
  {
    std::string dados(40u * 1000 * 1000, '\0');
    std::mt19937 gen(3);
    for (auto& c : dados) c = static_cast<char>(gen());
    s.rota_lenta("/arquivos/Pacote Grande.zip", zip({{"pacote_grande.package", dados}}),
                 2u * 1000 * 1000);
  }
  s.rota(
      "/galeria/ugx/the-sims-4/item/demo==", 200, {},
      R"({"data": {"name": "Família Silva", "creator": {"username": "AnaSims"},
             "requiredPacks": [{"displayName": "Vida Urbana", "packCode": "EP03"}],
             "description": "CC usado:\n- Sofá: https://www.thesimsresource.com/downloads/details/id/2000002/\n- MCCC: https://www.curseforge.com/sims4/mods/mc-command-center\n- Vestido: )" +
          s.raiz() +
          R"(/arquivos/Vestido%20Floral.package\n- Cabelo: https://www.patreon.com/posts/cabelo\n"}})");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  app::instalar_traducoes();  // Qt's own buttons and dialogs in Portuguese too
  apoio::SitesFalsos sites;
  montar_sites(sites);
  auto raiz = platform::criar_pasta_unica(platform::pasta_temporaria_sistema(), "tervalho_demo_");
  auto& amb = config::ambiente();
  amb.app_dir = raiz / "programa";
  auto docs = raiz / "Documentos";
  amb.documents_dir = [docs] { return docs; };
  std::filesystem::create_directories(amb.app_dir);
  std::filesystem::create_directories(docs / "Electronic Arts" / "The Sims 4" / "Tray");
  amb.tsr_base = sites.tsr_base();
  amb.galeria_api = sites.raiz() + "/galeria/ugx/the-sims-4";
  amb.cf_api = sites.raiz() + "/cfapi/";
  amb.cf_cdn = sites.raiz() + "/cdn/files/{a}/{b}/{name}";
  // The visitor flow's waits, shortened so the demo does not drag.
  amb.dormir = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms / 10); };
  app::definir_icone(platform::executavel_dir());

  Nucleo nucleo;
  app::DialogosQt dialogos;
  app::App janela(dialogos, nucleo);
  janela.setWindowTitle(janela.windowTitle() + " (demonstração)");
  janela.show();
  const std::vector<std::string> exemplos = {
      "https://www.thesimsresource.com/downloads/details/category/sims4-lots/title/casa/id/"
      "1000001/",
      "https://www.thesimsresource.com/downloads/details/id/4000004/",
      "https://www.thesimsresource.com/downloads/details/id/5000005/",
      "https://www.thesimsresource.com/downloads/details/id/6000006/",
      "https://www.ea.com/pt-br/games/the-sims/the-sims-4/gallery/item/demo%3D%3D",
      "https://www.curseforge.com/sims4/mods/mc-command-center",
      "https://www.curseforge.com/sims4/mods/bloqueado",
      sites.raiz() + "/arquivos/Vestido%20Floral.package",
      sites.raiz() + "/arquivos/pagina",
      sites.raiz() + "/arquivos/Pacote%20Grande.zip",
  };
  janela.log("Demonstração: sites falsos em " + sites.raiz() + "; pasta do programa em " +
             amb.app_dir.string() + ". Links para colar:");
  for (const auto& e : exemplos) {
    janela.log("  " + e);
    std::cout << e << "\n";
  }
  std::cout.flush();
  int rc = qapp.exec();
  // The running job stops before its folders go.
  if (!nucleo.encerrar(limites::ESPERA_ENCERRAR)) platform::terminar_ja(rc);
  std::error_code ec;
  std::filesystem::remove_all(raiz, ec);
  return rc;
}
