// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the queue hands each job: the window (Ui), the job's own progress, the
// origin it records and the outcome it builds. A job knows nothing of the
// job before it: everything it sets lives here and ends with it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lurvana/andamento.h"
#include "lurvana/browser/entregas.h"
#include "lurvana/install/installer.h"
#include "lurvana/jobs/resultado.h"
#include "lurvana/jobs/ui.h"
#include "lurvana/log.h"
#include "lurvana/stats.h"
#include "lurvana/store/registro.h"

namespace lurvana {

class Trabalhos;

class Contexto {
 public:
  Contexto(Trabalhos& fila, Ui& ui) : fila(fila), ui(ui) {}
  Contexto(const Contexto&) = delete;
  Contexto& operator=(const Contexto&) = delete;

  Trabalhos& fila;  // to queue more jobs and reach the browser hand-offs
  Ui& ui;
  // The running job's link or file, as the registry records it ("origem").
  std::string origem;
  // What the job came to; the queue fills in a cancel or an exception.
  Resultado resultado;
  // The job recorded files it placed (said when it is cancelled).
  bool instalou_parte = false;
  // What a later check for a newer version needs (a site job sets it before
  // it installs); recorded with the installation.
  store::Procedencia procedencia;
  // The page's picture (a site job sets it with the hosts it may come
  // from); fetched once, when the installation is recorded.
  std::string imagem;
  std::vector<std::string> hosts_imagem;

  Log log_fn();
  void log(const std::string& linha);
  // A failure the job goes on after: logged as `rotulo` + cause, and the
  // outcome becomes "failed" with the first such cause.
  void falha(const std::string& causa, std::string_view rotulo = "ERRO: ");
  // A failure already said in the log line by line (a file that could not be
  // removed, a move refused): only the outcome and its cause.
  void marcar_falha(const std::string& causa);

  // Records an installation, saying which ones lost all their files and the
  // conflicts its packages bring.
  void registrar(const std::string& nome, const InstallStats& stats);
  // Installs one downloaded or given file under `nome`; when it fails, what
  // it placed before the failure is recorded and the failure goes on.
  InstallStats instalar_registrando(const std::filesystem::path& arquivo, const std::string& nome,
                                    const installer::Restricoes& restricoes = {});
  // Logs why, opens the page and leaves the pending hand-off.
  void entregar_ao_navegador(navegador::Entrega e, const std::string& motivo);
  // The outcome of an installing job and its closing status: orange when
  // anything failed or nothing was installed. `deve_instalar` false: a job
  // that installs nothing by design (uninstall, library moves).
  void concluir(const InstallStats& st, const std::string& pronto = "Pronto. Instalação concluída!",
                bool deve_instalar = true);
  // The status line when a job ends: what still waits, or the job's own.
  void status_final(const std::string& texto, Tom tom);
  // Fetches the page's picture for the entry `nome` just recorded.
  void guardar_imagem(const std::string& nome, const InstallStats& stats);
  // Logs the items whose resources the new installation's packages share.
  void avisar_conflitos(const std::string& nome, const InstallStats& stats);
};

// Adds one installation's counts and files to a total.
void somar_stats(InstallStats& total, const InstallStats& mais);
// Records an installation in the registry, keeping where it came from as
// "origem" (an empty one keeps the earlier). Files placed over another
// installation's move to this one; returns the installations that, their
// files all replaced, left the list. An entry found in the game folder is
// never joined: the installation goes under the next free name ("X (2)"),
// given in `registrado_como`.
std::vector<std::string> registrar_instalacao(const std::string& nome, const InstallStats& stats,
                                              const std::string& origem = {},
                                              const store::Procedencia& procedencia = {},
                                              std::string* registrado_como = nullptr);
// "\nConcluído! {mods} arquivo(s) em Mods, {tray} arquivo(s) em Tray."
std::string linha_conclusao(const InstallStats& stats);

}  // namespace lurvana
