#pragma once
// Caps on everything that comes from outside, with their units.
#include <chrono>
#include <cstddef>

namespace lurvana::limites {

// Archives inside archives: the outermost is level 1; level 9 is refused.
inline constexpr int PROFUNDIDADE_ARQUIVOS = 8;
// How long an external archive program may run before it is ended.
inline constexpr std::chrono::seconds ESPERA_EXTRATOR{600};
// A page or JSON answer read whole into memory.
inline constexpr std::size_t RESPOSTA_MAX_BYTES = std::size_t{32} * 1024 * 1024;
// Copy and download buffers.
inline constexpr std::size_t BLOCO_BYTES = 65536;
// The part of an error page read for the anti-robot markers (a body may
// never end).
inline constexpr std::size_t PREFIXO_DESAFIO_BYTES = std::size_t{256} * 1024;

}  // namespace lurvana::limites
