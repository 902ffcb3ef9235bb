// SPDX-License-Identifier: GPL-3.0-or-later
// The browser hand-offs, from the jobs' side: a page opened in the player's
// browser waits for its file; the file that lands in Downloads is installed
// as if the program had fetched it.
#include <algorithm>

#include "lurvana/config/ambiente.h"
#include "lurvana/jobs/corpos.h"
#include "lurvana/jobs/dicas.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/limites.h"
#include "lurvana/store/json_linear.h"
#include "lurvana/store/manifesto.h"
#include "lurvana/text/texto.h"

namespace lurvana {

namespace {

std::string nome_da_entrega(const navegador::Entrega& e) {
  return e.nome.empty() ? e.pagina : e.nome;
}

}  // namespace

void Trabalhos::esperar_download_externo(const std::string& url, const std::string& nome) {
  std::vector<std::string> palavras = navegador::palavras_de(nome);
  for (auto& w : dicas::palavras_do_caminho(url)) palavras.push_back(std::move(w));
  entregas_.adicionar({.tipo = "externo",
                       .nome = nome,
                       .pagina = url,
                       .arquivo_esperado = dicas::arquivo_do_link(url),
                       .palavras = std::move(palavras)});
  ui_.log("Quando o download de " + (nome.empty() ? url : nome) +
          " terminar no navegador, eu instalo sozinho.");
  mostrar_espera();
}

void Trabalhos::mostrar_espera() {
  std::size_t n = entregas_.quantas();
  if (n == 0) return;
  ui_.set_status("Aguardando o download no navegador… (" + std::to_string(n) +
                     (n == 1 ? " pendente)" : " pendentes)"),
                 Tom::aviso);
}

void Trabalhos::cancelar_entregas() {
  for (const auto& e : entregas_.cancelar_todas()) {
    ui_.log("Parei de esperar o download de " + nome_da_entrega(e) + ".");
  }
  if (!ocupado()) ui_.set_status("Pronto.");
}

void Trabalhos::cancelar_entrega(int id) {
  if (auto e = entregas_.cancelar(id)) {
    ui_.log("Parei de esperar o download de " + nome_da_entrega(*e) + ".");
  }
  if (entregas_.quantas() > 0)
    mostrar_espera();
  else if (!ocupado())
    ui_.set_status("Pronto.");
}

navegador::Relogio::time_point Trabalhos::retomar_entregas(navegador::Relogio::time_point agora) {
  auto salvas =
      navegador::de_json(store::ler_objeto_json(config::entregas_file()).value_or(store::Json()));
  auto desde = agora;
  if (salvas.empty()) return desde;
  entregas_.restaurar(salvas);
  for (const auto& e : salvas) {
    if (agora - e.quando >= limites::ESPERA_ENTREGA) continue;  // expired below
    const auto min = std::chrono::duration_cast<std::chrono::minutes>(agora - e.quando).count();
    ui_.log("Ainda espero o download de " + nome_da_entrega(e) + " (página aberta há " +
            std::to_string(std::max<long long>(0, min)) + " min).");
    desde = std::min(desde, e.quando);
  }
  expirar_entregas(agora);
  mostrar_espera();
  return desde;
}

void Trabalhos::expirar_entregas(navegador::Relogio::time_point agora) {
  auto velhas = entregas_.expirar(agora);
  for (const auto& e : velhas) {
    ui_.log("Desisti de esperar o download de " + nome_da_entrega(e) + " (" +
            std::to_string(limites::ESPERA_ENTREGA.count()) +
            " minutos sem o arquivo). Se ainda quiser, baixe pelo navegador e use o botão "
            "“Instalar arquivos do PC…”.");
  }
  if (!velhas.empty()) {
    if (entregas_.quantas() > 0)
      mostrar_espera();
    else if (!ocupado())
      ui_.set_status("Pronto.");
  }
}

void Trabalhos::escolher_item(const std::string& arquivo, int id) {
  const std::string nome = text::para_log(text::nome_arquivo(arquivo));
  if (id == SEM_RESPOSTA) {
    ui_.log("Você fechou a pergunta sobre " + nome +
            " sem responder: ele ficou na pasta de downloads, e eu pergunto de novo quando a "
            "lista de itens esperados mudar (ou instale com “Instalar arquivos do PC…”).");
    entregas_.adiar(arquivo);
    return;
  }
  if (id < 0) {
    ui_.log("Deixei " + nome + " na pasta de downloads, como você pediu.");
    return;
  }
  std::optional<navegador::Entrega> e;
  if (id > 0) {
    e = entregas_.reservar(id);
    if (!e) {
      ui_.log("O item escolhido para " + nome +
              " já não está sendo esperado; instalo com o "
              "próprio nome.");
    }
  }
  enfileirar(Job{TrabalhoBaixado{arquivo, e}}, "arquivo baixado pelo navegador (" + nome + ")");
}

void trabalho_baixado(Contexto& c, const TrabalhoBaixado& dados) {
  const std::filesystem::path arquivo = text::to_path(dados.caminho);
  const std::string nome_arquivo = text::path_to_utf8(arquivo.filename());
  const auto& e = dados.entrega;
  const std::string nome =
      e && !e->nome.empty() ? e->nome
                            : text::sem_extensao(text::nome_de_download(nome_arquivo, "Sem nome"));
  c.origem = e ? e->pagina : dados.caminho;
  c.log("\n=== Baixado pelo navegador: " + text::para_log(nome_arquivo) + " ===");
  if (e) c.log("É o download que eu estava esperando: " + nome_da_entrega(*e) + ".");
  c.ui.set_status("Instalando " + text::para_log(nome_arquivo) + "…", Tom::trabalhando);
  InstallStats st;
  try {
    // The player's file stays where the browser put it: it is copied.
    st = c.instalar_registrando(arquivo, nome, {.site_sem_scripts = dados.site_desconhecido});
  } catch (...) {
    // The hand-off waits for a good file again.
    if (e) c.fila.entregas().liberar(e->id);
    throw;
  }
  if (e && !e->chave.empty()) store::registrar_download(e->chave, nome_arquivo);
  c.registrar(nome, st);
  // Installed: that hand-off ends, whichever way its file was recognised; a
  // second copy of this file is then known as this item's.
  if (e) c.fila.entregas().concluir(e->id, arquivo);
  c.log(linha_conclusao(st));
  c.concluir(st);
  c.ui.instalado_do_navegador();
}

}  // namespace lurvana
