// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/archive/zip_fim.h"

#include <algorithm>
#include <string>
#include <vector>

#include "lurvana/platform/plataforma.h"

namespace lurvana::archives {

// Starts at the last byte, the most significant: 50 4B read with n = 2 gives 0x4B50.
std::uint64_t le_n(const unsigned char* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

namespace {

constexpr std::uint64_t FIM_BYTES = 22;  // the end record without its comment

// False on a failed seek or a short read; buf has n bytes either way, so its contents count only
// on true.
bool ler_em(std::FILE* f, std::uint64_t pos, std::size_t n, std::vector<unsigned char>& buf) {
  buf.resize(n);
  return platform::posicionar(f, pos) == 0 && std::fread(buf.data(), 1, n, f) == n;
}

}  // namespace

std::optional<DiretorioZip> diretorio_zip(std::FILE* f, std::uint64_t tamanho_arquivo) {
  if (tamanho_arquivo < FIM_BYTES) return std::nullopt;
  // The comment's length is a 16-bit field, hence at most 65535 bytes after the record.
  const std::uint64_t cauda = std::min<std::uint64_t>(tamanho_arquivo, FIM_BYTES + 65535);
  std::vector<unsigned char> fim;
  if (!ler_em(f, tamanho_arquivo - cauda, static_cast<std::size_t>(cauda), fim))
    return std::nullopt;
  std::size_t eocd = std::string::npos;
  // Runs backwards from the last position with 22 bytes left, so the fields read below stay inside
  // the buffer.
  for (std::size_t i = fim.size() - FIM_BYTES + 1; i-- > 0;) {
    if (le_n(&fim[i], 4) == 0x06054b50) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string::npos) return std::nullopt;
  DiretorioZip d{le_n(&fim[eocd + 16], 4), le_n(&fim[eocd + 12], 4)};
  // All ones in either field means the real value is in the ZIP64 record, whose offset the locator
  // holds at byte 8.
  if (d.inicio == 0xFFFFFFFFu || d.tamanho == 0xFFFFFFFFu) {
    // ZIP64: the locator sits just before the end record.
    if (eocd < 20 || le_n(&fim[eocd - 20], 4) != 0x07064b50) return std::nullopt;
    std::vector<unsigned char> r64;
    if (!ler_em(f, le_n(&fim[eocd - 20 + 8], 8), 56, r64) || le_n(r64.data(), 4) != 0x06064b50)
      return std::nullopt;
    d.tamanho = le_n(&r64[40], 8);
    d.inicio = le_n(&r64[48], 8);
  }
  // Subtracting avoids a sum that could wrap past 64 bits and look small; the first test keeps the
  // subtraction from going below zero.
  if (d.inicio > tamanho_arquivo || d.tamanho > tamanho_arquivo - d.inicio) return std::nullopt;
  return d;
}

}  // namespace lurvana::archives
