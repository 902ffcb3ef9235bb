// SPDX-License-Identifier: GPL-3.0-or-later
#include <exception>
#include <optional>
#include <stdexcept>

#include "lurvana/config/ambiente.h"
#include "lurvana/config/opcoes_jogo.h"
#include "lurvana/erros.h"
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
  {
    std::lock_guard g(vigia_mx_);
    vigia_parar_ = true;
  }
  vigia_cv_.notify_all();
  if (vigia_thread_.joinable()) vigia_thread_.join();
  esperar_ocioso();
  std::lock_guard t(thread_mx_);
  if (worker_.joinable()) worker_.join();
}

Log Trabalhos::log_fn() {
  return [this](const std::string& l) { log(l); };
}

void Trabalhos::log(const std::string& linha) { ui_.log(linha); }

void Trabalhos::erro(const std::string& linha) {
  houve_erro_ = true;
  ui_.log(linha);
}

void Trabalhos::status_final(const std::string& texto, const std::string& cor) {
  std::size_t resto = 0;
  {
    std::lock_guard g(lock_);
    resto = fila_trabalho_.size();
  }
  if (resto == 0) {
    ui_.set_status(texto, cor);
    return;
  }
  // Never "Pronto" while the queue still has work.
  const std::string fila = "Seguindo com a fila (" + std::to_string(resto) + " restante(s))…";
  if (cor == COR_PRONTO)
    ui_.set_status("Item concluído. " + fila, COR_TRABALHANDO);
  else
    ui_.set_status(texto + " " + fila, cor);
}

void Trabalhos::concluir(const InstallStats& st, const std::string& pronto, bool deve_instalar) {
  if (houve_erro_) {
    status_final("Concluído com erros — veja o registro abaixo.", COR_AVISO);
  } else if (deve_instalar && contagem(st.mods) + contagem(st.tray) == 0) {
    log("Nenhum arquivo do jogo foi instalado.");
    status_final("Pronto, mas nada foi instalado — veja o registro abaixo.", COR_AVISO);
  } else {
    status_final(pronto, COR_PRONTO);
  }
  if (deve_instalar && contagem(st.mods) + contagem(st.tray) > 0) avisar_mods_desligados();
}

void Trabalhos::avisar_mods_desligados(bool ao_abrir) {
  std::optional<config::OpcoesMods> o;
  try {
    o = config::ler_opcoes_mods();
  } catch (const std::exception&) {
    return;  // an unreadable Options.ini says nothing about the mods
  }
  if (!o || !o->desligados()) return;
  const std::string o_que = o->cc_desligado && o->scripts_desligados
                                ? "o conteúdo personalizado e os mods de script desligados"
                            : o->cc_desligado ? "o conteúdo personalizado desligado"
                                              : "os mods de script desligados";
  log("ATENÇÃO: o jogo está com " + o_que + " (Options.ini), então " +
      (ao_abrir ? "o que está em Mods não aparece no jogo" : "o que instalei não aparece") +
      ". Clique em “Ativar mods no jogo” (com o jogo fechado) ou, no jogo, ative em Opções do "
      "Jogo → Outros.");
  ui_.mods_desligados();
}

void Trabalhos::ativar_mods_no_jogo() {
  try {
    config::ativar_mods_no_jogo();
  } catch (const LurvanaError& e) {
    erro(std::string("ERRO: ") + e.what());
    status_final("Não ativei os mods — veja o registro abaixo.", COR_ERRO);
    ui_.mods_desligados();  // still off: the button stays for the next try
    return;
  }
  log("Ativei o conteúdo personalizado e os mods de script no Options.ini do jogo. Abra o jogo "
      "para ver os itens.");
  status_final("Pronto. Mods ativados no jogo.", COR_PRONTO);
}

void Trabalhos::limpar_cache_do_jogo() {
  bool apagado = false;
  try {
    apagado = config::limpar_cache_do_jogo();
  } catch (const LurvanaError& e) {
    erro(std::string("ERRO: ") + e.what());
    status_final("Não limpei o cache — veja o registro abaixo.", COR_ERRO);
    return;
  }
  log(apagado ? "Apaguei o cache de miniaturas do jogo (localthumbcache.package); o jogo cria "
                "outro ao abrir."
              : "O jogo não tem cache de miniaturas para apagar.");
  status_final("Pronto.", COR_PRONTO);
}

void Trabalhos::enfileirar(Job job, const std::string& descricao) {
  bool ja_ocupado = false;
  std::size_t aguardando = 0;
  {
    std::lock_guard g(lock_);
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

void Trabalhos::rodar(const Job& job) {
  if (interceptar && interceptar(job)) return;
  avisar_jogo_aberto();
  std::visit(Visitante{
                 [this](const TrabalhoTsr& j) { _trabalho_tsr(j.item_id, j.link); },
                 [this](const TrabalhoGaleria& j) { _trabalho_galeria(j.slug); },
                 [this](const TrabalhoCurseForge& j) { _trabalho_curseforge(j.ref); },
                 [this](const TrabalhoDireto& j) { _trabalho_direto(j.url); },
                 [this](const TrabalhoLocal& j) { _trabalho_local(j.caminhos); },
                 [this](const TrabalhoDesinstalar& j) { _trabalho_desinstalar(j.nomes); },
                 [this](const TrabalhoBaixado& j) { _trabalho_baixado(j); },
                 [this](const TrabalhoDesativar& j) { _trabalho_desativar(j); },
                 [this](const TrabalhoFuncao& j) {
                   if (j.corpo) j.corpo(*this);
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
    }
    houve_erro_ = false;
    instalou_parte_ = false;
    origem_.clear();
    andamento_.cancelar = false;
    andamento_.relatar = [this](const std::string& t, std::optional<double> f) {
      ui_.progresso(t, f);
    };
    definir_andamento(&andamento_);
    try {
      rodar(job);
    } catch (const CanceladoError&) {
      // What was placed is recorded by the job on its way out.
      log(instalou_parte_
              ? "Cancelado. Os arquivos já instalados por este item ficaram registrados e "
                "podem ser desinstalados."
              : "Cancelado. Nada deste item foi instalado.");
      status_final("Cancelado.", COR_AVISO);
    } catch (const std::exception& e) {
      erro("ERRO: " + mensagem_de(e));
      status_final("Deu erro — veja o registro abaixo.", COR_ERRO);
    } catch (...) {
      erro("ERRO: erro inesperado.");
      status_final("Deu erro — veja o registro abaixo.", COR_ERRO);
    }
    definir_andamento(nullptr);
    ui_.fim_progresso();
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

void Trabalhos::esperar_ocioso() {
  std::unique_lock g(lock_);
  ocioso_.wait(g, [this] { return !trabalhando_; });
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
