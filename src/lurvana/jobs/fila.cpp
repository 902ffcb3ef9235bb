// SPDX-License-Identifier: GPL-3.0-or-later
#include <exception>
#include <optional>
#include <stdexcept>

#include "lurvana/config/ambiente.h"
#include "lurvana/config/opcoes_jogo.h"
#include "lurvana/erros.h"
#include "lurvana/jobs/corpos.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/store.h"
#include "lurvana/visitante.h"

namespace lurvana {

Trabalhos::Trabalhos(Ui& ui) : ui_(ui) {
  // Pending hand-offs are kept on disk: a restart resumes them.
  entregas_.ao_mudar = [this](const std::vector<navegador::Entrega>&) {
    std::lock_guard g(salvar_entregas_mx_);  // the latest list, saved one at a time
    try {
      store::salvar_store(config::entregas_file(), navegador::para_json(entregas_.pendentes()));
    } catch (const std::exception& e) {
      ui_.log("ERRO: não consegui guardar os downloads que espero do navegador: " + mensagem_de(e));
    }
  };
}

Trabalhos::~Trabalhos() {
  encerrar();
  esperar_ocioso();
  std::lock_guard t(thread_mx_);
  if (worker_.joinable()) worker_.join();
}

void Trabalhos::log(const std::string& linha) { ui_.log(linha); }

std::size_t Trabalhos::na_fila() {
  std::lock_guard g(lock_);
  return fila_trabalho_.size();
}

void Trabalhos::enfileirar(Job job, const std::string& descricao) {
  bool ja_ocupado = false;
  std::size_t aguardando = 0;
  {
    std::lock_guard g(lock_);
    if (encerrando_) return;  // the program is closing
    fila_trabalho_.push_back(std::move(job));
    // A job the worker is about to take is not waiting.
    aguardando = fila_trabalho_.size() - (rodando_ ? 0 : 1);
    ja_ocupado = trabalhando_;
    trabalhando_ = true;
  }
  if (ja_ocupado) {
    log("Adicionado à fila: " + descricao + " (" + std::to_string(aguardando) + " aguardando).");
    return;
  }
  std::lock_guard t(thread_mx_);
  // The previous worker, if any, has already decided to end.
  if (worker_.joinable()) worker_.join();
  worker_ = std::thread([this] { processar_fila(); });
}

void Trabalhos::rodar(Contexto& c, const Job& job) {
  if (interceptar && interceptar(job)) return;
  avisar_jogo_aberto();
  std::visit(
      Visitante{
          [&c](const TrabalhoTsr& j) { trabalho_tsr(c, j); },
          [&c](const TrabalhoGaleria& j) { trabalho_galeria(c, j); },
          [&c](const TrabalhoCurseForge& j) { trabalho_curseforge(c, j); },
          [&c](const TrabalhoDireto& j) { trabalho_direto(c, j); },
          [&c](const TrabalhoLocal& j) { trabalho_local(c, j); },
          [&c](const TrabalhoDesinstalar& j) { trabalho_desinstalar(c, j); },
          [&c](const TrabalhoBaixado& j) { trabalho_baixado(c, j); },
          [&c](const TrabalhoDesativar& j) { trabalho_desativar(c, j); },
          [&c](const TrabalhoProcurarAtualizacoes& j) { trabalho_procurar_atualizacoes(c, j); },
          [&c](const TrabalhoAtualizar& j) { trabalho_atualizar(c, j); },
          [&c](const TrabalhoExaminar& j) { trabalho_examinar(c, j); },
          [&c](const TrabalhoSaude& j) { trabalho_saude(c, j); },
          [&c](const TrabalhoBusca& j) { trabalho_busca(c, j); },
          [&c](const TrabalhoFuncao& j) {
            if (j.corpo) j.corpo(c);
          },
      },
      job);
}

void Trabalhos::processar_fila() {
  for (;;) {
    Job job;
    std::size_t r = 0;  // jobs that waited when this one was taken
    {
      std::lock_guard g(lock_);
      if (encerrando_) fila_trabalho_.clear();
      if (fila_trabalho_.empty()) {
        trabalhando_ = false;
        rodando_ = false;
        ocioso_.notify_all();
        // Whatever the last job said, the player still waits on the browser.
        if (entregas_.quantas() > 0) mostrar_espera();
        return;
      }
      job = std::move(fila_trabalho_.front());
      fila_trabalho_.pop_front();
      r = fila_trabalho_.size();
      rodando_ = true;
      // Under the lock: a close that comes after this cancels this job.
      andamento_.cancelar = false;
    }
    // Everything the job sets lives in its context and ends with it.
    Contexto c(*this, ui_);
    c.resultado.job = descrever(job);
    andamento_.relatar = [this](const std::string& t, std::optional<double> f) {
      ui_.progresso(t, f);
    };
    definir_andamento(&andamento_);
    try {
      rodar(c, job);
    } catch (const CanceladoError&) {
      // What was placed is recorded by the job on its way out.
      c.log(c.instalou_parte
                ? "Cancelado. Os arquivos já instalados por este item ficaram registrados e "
                  "podem ser desinstalados."
                : "Cancelado. Nada deste item foi instalado.");
      c.resultado.desfecho = Desfecho::cancelado;
      c.status_final("Cancelado.", Tom::aviso);
    } catch (const std::exception& e) {
      c.falha(mensagem_de(e));
      c.status_final("Deu erro — veja o registro abaixo.", Tom::erro);
    } catch (...) {
      c.falha("erro inesperado.");
      c.status_final("Deu erro — veja o registro abaixo.", Tom::erro);
    }
    definir_andamento(nullptr);
    ui_.fim_progresso();
    ui_.terminou(c.resultado);
    // A job taken from a queue is followed by a separator; the count is of
    // now (jobs added meanwhile wait too, "Limpar fila" may have emptied it).
    std::size_t restam = 0;
    {
      std::lock_guard g(lock_);
      restam = fila_trabalho_.size();
    }
    if (r > 0 && restam > 0)
      log("\n— próximo da fila (" + std::to_string(restam) + " restante(s)) —");
  }
}

void Trabalhos::cancelar_atual() { andamento_.cancelar = true; }

std::size_t Trabalhos::limpar_fila() {
  std::size_t n = 0;
  {
    std::lock_guard g(lock_);
    n = fila_trabalho_.size();
    fila_trabalho_.clear();
  }
  if (n > 0) ui_.log("Tirei " + std::to_string(n) + " item(ns) da fila.");
  return n;
}

void Trabalhos::encerrar() {
  std::size_t n = 0;
  {
    std::lock_guard g(lock_);
    encerrando_ = true;
    n = fila_trabalho_.size();
    fila_trabalho_.clear();
  }
  cancelar_atual();
  if (n > 0) ui_.log("Fechando: " + std::to_string(n) + " item(ns) da fila não foram baixados.");
}

void Trabalhos::esperar_ocioso() {
  std::unique_lock g(lock_);
  ocioso_.wait(g, [this] { return !trabalhando_; });
}

bool Trabalhos::esperar_ocioso(std::chrono::milliseconds prazo) {
  std::unique_lock g(lock_);
  return ocioso_.wait_for(g, prazo, [this] { return !trabalhando_; });
}

bool Trabalhos::ocupado() {
  std::lock_guard g(lock_);
  return trabalhando_;
}

void Trabalhos::avisar_jogo_aberto() {
  if (config::jogo_aberto()) {
    log("ATENÇÃO: o The Sims 4 está aberto. Ele só lê mods e itens novos depois de reiniciado.");
  }
}

}  // namespace lurvana
