// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the job layer needs of the window. Each method says which thread
// calls it. Tests drive the same job layer with a recording implementation.
#include <optional>
#include <string>
#include <vector>

#include "lurvana/browser/entregas.h"
#include "lurvana/jobs/resultado.h"
#include "lurvana/sites/links.h"

namespace lurvana {

// What the status line says in tone; the window picks the colour.
enum class Tom { trabalhando, pronto, erro, aviso };

class Ui {
 public:
  virtual ~Ui() = default;
  // Any thread; never blocks.
  virtual void log(const std::string& linha) = 0;
  // Any thread; applied on the UI thread in the order posted.
  virtual void set_status(const std::string& texto, Tom tom = Tom::pronto) = 0;
  // Worker thread; the window opens later on the UI thread.
  virtual void mostrar_externos(const std::vector<ExternalLink>& links) = 0;
  // Worker thread; the check box "Baixar também todos os itens necessários".
  virtual bool baixar_requeridos() const = 0;
  // Any thread; opens the page in the player's default browser (later, on
  // the UI thread).
  virtual void abrir_no_navegador(const std::string& url) = 0;
  // Worker thread: the running job's progress (text, and 0 to 1 or a busy
  // bar when empty); fim_progresso() when the job ends.
  virtual void progresso(const std::string& texto, std::optional<double> fracao) {
    (void)texto;
    (void)fracao;
  }
  virtual void fim_progresso() {}
  // Any thread: a file the browser saved fits several pending hand-offs;
  // the player says which (Trabalhos::escolher_item), or installs it under
  // its own name, or leaves it.
  virtual void perguntar_item(const std::string& arquivo,
                              const std::vector<navegador::Entrega>& opcoes) {
    (void)arquivo;
    (void)opcoes;
  }
  // Any thread: a file from the browser was installed (the window asks
  // for attention: the player is in the browser at that moment).
  virtual void instalado_do_navegador() {}
  // Worker thread: the game has custom content or script mods off in
  // Options.ini (the window offers "Ativar mods no jogo").
  virtual void mods_desligados() {}
  // Worker thread: a job ended, with its outcome.
  virtual void terminou(const Resultado& r) { (void)r; }
};

}  // namespace lurvana
