// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/jobs/nucleo.h"

#include "lurvana/limites.h"

namespace lurvana {

Nucleo::Nucleo() : modelo_(std::make_unique<biblioteca::Modelo>()) {
  biblioteca::usar_modelo(modelo_.get());
}

Nucleo::~Nucleo() {
  encerrar(limites::ESPERA_ENCERRAR);
  // A thread that missed its deadline may still use the model: it stays.
  if (preso_) (void)modelo_.release();
}

void Nucleo::ligar(Ui& ui) {
  trabalhos_ = std::make_unique<Trabalhos>(ui);
  vigia_ = std::make_unique<Vigia>(*trabalhos_, ui);
}

bool Nucleo::encerrar(std::chrono::milliseconds prazo) {
  if (preso_) return false;
  if (!trabalhos_) return true;
  const auto limite = std::chrono::steady_clock::now() + prazo;
  auto resta = [&] {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(
                        limite - std::chrono::steady_clock::now()));
  };
  trabalhos_->encerrar();  // nothing queued from now on, by the watcher either
  const bool vigia_parou = vigia_->parar(resta());
  const bool fila_parou = trabalhos_->esperar_ocioso(resta());
  if (!vigia_parou || !fila_parou) {
    preso_ = true;
    return false;
  }
  vigia_.reset();
  trabalhos_.reset();
  return true;
}

}  // namespace lurvana
