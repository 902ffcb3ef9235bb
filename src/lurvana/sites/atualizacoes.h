// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Checking installed items for newer versions, where their site allows it:
// CurseForge by the project's current file, direct links by a conditional
// request. The Sims Resource, the Gallery, files from the PC and found files
// are never asked.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "lurvana/store/atualizacoes.h"
#include "lurvana/store/registro.h"

namespace lurvana::atualizacoes {

// What an entry's check asks, from what it recorded (or, for entries
// recorded before, from its link).
struct Alvo {
  enum class Tipo { curseforge, direto, nenhum } tipo = Tipo::nenhum;
  std::string projeto;    // CurseForge's project path
  long long arquivo = 0;  // the CurseForge file installed (0: unknown)
  std::string url;        // the direct link
};
Alvo alvo_de(const store::EntradaRegistro& e);

struct Verificada {
  store::Novidade novidade;
  // A direct link whose ETag or date was not recorded yet: what to record now.
  std::optional<store::Procedencia> procedencia;
};

// One entry (any thread). Never throws: a refusal, a challenge or no
// connection is the result "não consegui verificar (motivo)".
Verificada verificar(const store::EntradaRegistro& e, const std::optional<std::string>& chave_cf);

// Every entry of `reg`, at most `simultaneas` requests at a time, on threads
// of its own; called on the worker, which it keeps informed ("Procurando
// atualizações: 12 de 200…") and whose Cancelar stops the checks not yet
// started and interrupts the running ones (CanceladoError then; nothing of a
// half-done check is kept).
using Entradas = std::vector<std::pair<std::string, store::EntradaRegistro>>;
std::map<std::string, Verificada> verificar_todas(const Entradas& entradas,
                                                  const std::optional<std::string>& chave_cf,
                                                  std::size_t simultaneas);

}  // namespace lurvana::atualizacoes
