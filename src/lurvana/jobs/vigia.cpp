// SPDX-License-Identifier: GPL-3.0-or-later
// The Downloads folder, watched on a thread of its own for the files the
// player's browser finishes.
#include "lurvana/jobs/vigia.h"

#include <chrono>

#include "lurvana/archive/archive.h"
#include "lurvana/config/ambiente.h"
#include "lurvana/config/pasta_jogo.h"
#include "lurvana/install/installer.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/limites.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/text/texto.h"

namespace lurvana {

void Vigia::vigiar_downloads(const std::filesystem::path& pasta,
                             navegador::Relogio::time_point inicio) {
  auto novo = std::make_unique<navegador::VigiaDownloads>(pasta, inicio);
  std::lock_guard g(mx_);
  vigia_ = std::move(novo);
}

bool Vigia::vigiando() {
  std::lock_guard g(mx_);
  return vigia_ != nullptr;
}

Vigia::~Vigia() {
  {
    std::lock_guard g(mx_);
    parar_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Vigia::iniciar(std::function<bool()> tudo) {
  desde_ = fila_.retomar_entregas(navegador::Relogio::now());
  thread_ = std::thread([this, tudo = std::move(tudo)] {
    for (;;) {
      const auto agora = navegador::Relogio::now();
      if (!vigiando()) {
        const std::filesystem::path pasta = config::pasta_downloads();
        std::error_code ec;
        if (std::filesystem::is_directory(pasta, ec)) vigiar_downloads(pasta, desde_);
      }
      verificar_downloads(agora, tudo && tudo());
      fila_.expirar_entregas(agora);
      std::unique_lock g(mx_);
      cv_.wait_for(g, limites::VIGIA_INTERVALO, [this] { return parar_ || acordar_; });
      if (parar_) {
        terminou_ = true;
        cv_.notify_all();
        return;
      }
      acordar_ = false;
    }
  });
}

void Vigia::acordar() {
  {
    std::lock_guard g(mx_);
    acordar_ = true;
  }
  cv_.notify_all();
}

bool Vigia::parar(std::chrono::milliseconds prazo) {
  std::unique_lock g(mx_);
  parar_ = true;
  cv_.notify_all();
  if (!thread_.joinable()) return true;
  if (!cv_.wait_for(g, prazo, [this] { return terminou_; })) return false;
  g.unlock();
  thread_.join();
  return true;
}

void Vigia::verificar_downloads(navegador::Relogio::time_point agora, bool tudo) {
  navegador::VigiaDownloads* vigia = nullptr;
  {
    std::lock_guard g(mx_);
    vigia = vigia_.get();  // replaced only before the watch thread starts
  }
  if (!vigia) return;
  for (const auto& p : vigia->verificar(agora)) arquivo_baixado(p.caminho, tudo, p.escrito);
  reexaminar_deixados(tudo);
  const bool avisar = tudo || fila_.entregas().quantas() > 0;
  auto nome = [](const std::filesystem::path& p) {
    return text::para_log(text::path_to_utf8(p.filename()));
  };
  for (const auto& p : vigia->ignorados()) {
    if (avisar) ui_.log("Deixei " + nome(p) + " na pasta de downloads: não é arquivo do jogo.");
  }
  for (const auto& p : vigia->nao_regulares()) {
    if (avisar) {
      ui_.log("Deixei " + nome(p) +
              " na pasta de downloads: não é um arquivo comum (é um atalho, uma pasta ou um "
              "dispositivo).");
    }
  }
  for (const auto& p : vigia->danificados()) {
    if (avisar) {
      ui_.log("O arquivo " + nome(p) +
              " na pasta de downloads está danificado ou incompleto; se o navegador terminar ou "
              "baixar de novo, eu olho outra vez.");
    }
  }
}

void Vigia::reexaminar_deixados(bool tudo) {
  // Questions closed unanswered wait here for the next change too.
  std::vector<std::filesystem::path> adiados;
  {
    std::lock_guard g(deixados_mx_);
    for (auto& a : fila_.entregas().tomar_adiados()) adiados_.push_back(text::to_path(a));
  }
  // Kept for when hand-offs wait again.
  if (fila_.entregas().quantas() == 0) return;
  const auto versao = fila_.entregas().versao();
  std::vector<std::pair<std::filesystem::path, navegador::Relogio::time_point>> lista;
  {
    std::lock_guard g(deixados_mx_);
    if (versao == versao_deixados_) return;
    versao_deixados_ = versao;
    lista.swap(deixados_);
    adiados.swap(adiados_);
  }
  for (const auto& [p, chegou] : lista) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(p, ec)))
      arquivo_baixado(p, tudo, chegou, /*de_novo=*/true);
  }
  // Asked again, as when it arrived.
  for (const auto& p : adiados) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(p, ec)))
      arquivo_baixado(p, tudo, navegador::Relogio::now());
  }
}

bool Vigia::arquivo_baixado(const std::filesystem::path& arquivo, bool tudo,
                            navegador::Relogio::time_point chegou, bool de_novo) {
  const std::string nome = text::path_to_utf8(arquivo.filename());
  if (!tudo && fila_.entregas().quantas() == 0) return false;
  // An archive with no game file inside (a recipe, pictures) is no item's
  // download: it never ends a hand-off and is never recorded.
  if (archives::ARCHIVE_EXTS.count(text::extensao(nome))) {
    if (auto tem = archives::tem_arquivo_de_jogo(arquivo); tem && !*tem) {
      ui_.log("Deixei " + text::para_log(nome) +
              " na pasta de downloads: não tem nenhum arquivo do jogo dentro.");
      return false;
    }
  }
  auto a =
      fila_.entregas().atribuir(nome, platform::origem_download(arquivo), chegou, de_novo, arquivo);
  using Como = navegador::Atribuicao::Como;
  if (a.como == Como::repetido) {
    // A second copy of a file already installed: never another item's.
    if (!de_novo) {
      ui_.log("Deixei " + text::para_log(nome) +
              " na pasta de downloads: é o mesmo arquivo que já instalei para " +
              text::para_log(a.entrega->nome.empty() ? a.entrega->pagina : a.entrega->nome) + ".");
    }
    return false;
  }
  if (a.como == Como::ambigua) {
    // Never a guess: the player says which item it is.
    ui_.log(
        "O arquivo " + text::para_log(nome) +
        (a.candidatas.size() > 1
             ? " chegou e pode ser de mais de um item que estou esperando; escolha na janela "
               "que abri."
             : " chegou, mas não sei se é o download de " +
                   text::para_log(a.candidatas.front().nome.empty() ? a.candidatas.front().pagina
                                                                    : a.candidatas.front().nome) +
                   "; diga na janela que abri."));
    ui_.perguntar_item(text::path_to_utf8(arquivo), a.candidatas);
    return true;
  }
  // A file looked at again is only ever taken for a hand-off it fits.
  if (a.como == Como::nenhuma && (!tudo || de_novo)) {
    if (!de_novo) {
      ui_.log("Deixei " + text::para_log(nome) +
              " na pasta de downloads: não parece ser de nenhum item que estou esperando. (Para "
              "instalar tudo o que baixar, marque “Instalar o que eu baixar no navegador”.)");
    }
    // Looked at again when the items waited for change.
    std::lock_guard g(deixados_mx_);
    deixados_.emplace_back(arquivo, chegou);
    return false;
  }
  // A file no hand-off waited for, from a site none of the program's own or
  // from a site the browser did not record (Linux browsers record none):
  // its script mods wait for the player.
  std::string site_desconhecido;
  if (a.como == Como::nenhuma && a.site_registrado.empty())
    site_desconhecido = installer::SITE_NAO_REGISTRADO;
  if (a.como == Como::nenhuma && !a.site_registrado.empty()) {
    const auto& amb = config::ambiente();
    bool conhecido = false;
    for (const auto& d :
         {amb.tsr_domain, amb.ea_domain, amb.cf_domain, std::string("forgecdn.net")})
      conhecido = conhecido || navegador::site_de("https://" + d + "/") == a.site_registrado;
    if (!conhecido) site_desconhecido = a.site_registrado;
  }
  fila_.enfileirar(Job{TrabalhoBaixado{text::path_to_utf8(arquivo), a.entrega, site_desconhecido}},
                   "arquivo baixado pelo navegador (" + text::para_log(nome) + ")");
  return true;
}

}  // namespace lurvana
