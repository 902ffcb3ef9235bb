// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The running job's progress and its cancel request. The worker sets one for
// the length of each job; the net layer, the archive programs, the installer
// and the site's waits read it on the worker thread, so none of them needs it
// passed down.
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "lurvana/erros.h"

namespace lurvana {

// The job was cancelled by the player; what it had placed is recorded.
class CanceladoError : public LurvanaError {
 public:
  CanceladoError() : LurvanaError("Cancelado pelo jogador.") {}
};

struct Andamento {
  // Any thread sets it; the job stops at its next safe point.
  std::atomic<bool> cancelar{false};
  // Worker thread: the status line's text and the bar (0 to 1; empty: a
  // busy bar). The receiver passes on at most about ten a second.
  std::function<void(const std::string& texto, std::optional<double> fracao)> relatar;
};

// The running job's, or nothing outside a job (worker thread).
Andamento* andamento_atual();
void definir_andamento(Andamento* a);

// Throws CanceladoError when the running job was asked to stop.
void verificar_cancelamento();
bool cancelamento_pedido();
// Reports through the running job, when there is one.
void relatar(const std::string& texto, std::optional<double> fracao = std::nullopt);

// Turns byte counts into the status line of a download:
// "Baixando RigMod_v2.zip — 12,4 de 40,0 MB (31%) · 2,1 MB/s · faltam 13 s".
// The speed is smoothed; a new text is made at most every 100 ms.
class MedidorDownload {
 public:
  using Relogio = std::chrono::steady_clock;
  explicit MedidorDownload(std::string nome) : nome_(std::move(nome)) {}
  // The text and the fraction (nothing when the total is unknown), or
  // nothing when too soon since the last one (the first and last always pass).
  std::optional<std::pair<std::string, std::optional<double>>> amostra(Relogio::time_point agora,
                                                                       long long recebidos,
                                                                       long long total,
                                                                       bool fim = false);

 private:
  std::string nome_;
  std::optional<Relogio::time_point> inicio_, ultima_amostra_, ultimo_texto_;
  long long bytes_anteriores_ = 0;
  double velocidade_ = 0;  // bytes per second, smoothed
};

// "12,4 MB", "850 KB", "3 bytes": Brazilian decimal comma.
std::string tamanho_legivel(long long bytes);

}  // namespace lurvana
