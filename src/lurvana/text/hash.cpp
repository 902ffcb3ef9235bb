// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/text/hash.h"

#include <cstring>

namespace lurvana::text {

// XXH64's primes and rounds (little-endian reads, as the reference's).
namespace {
constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full,
                        P3 = 0x165667B19E3779F9ull, P4 = 0x85EBCA77C2B2AE63ull,
                        P5 = 0x27D4EB2F165667C5ull;
inline std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
inline std::uint64_t le64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline std::uint32_t le32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline std::uint64_t rodada(std::uint64_t acc, std::uint64_t entrada) {
  acc += entrada * P2;
  return rotl(acc, 31) * P1;
}
inline std::uint64_t juntar(std::uint64_t acc, std::uint64_t v) {
  acc ^= rodada(0, v);
  return acc * P1 + P4;
}
}  // namespace

std::uint64_t xxh64(const void* dados, std::size_t n, std::uint64_t semente) {
  const auto* p = static_cast<const unsigned char*>(dados);
  const unsigned char* fim = p + n;
  std::uint64_t h;
  if (n >= 32) {
    std::uint64_t v1 = semente + P1 + P2, v2 = semente + P2, v3 = semente, v4 = semente - P1;
    const unsigned char* limite = fim - 32;
    do {
      v1 = rodada(v1, le64(p));
      v2 = rodada(v2, le64(p + 8));
      v3 = rodada(v3, le64(p + 16));
      v4 = rodada(v4, le64(p + 24));
      p += 32;
    } while (p <= limite);
    h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
    h = juntar(h, v1);
    h = juntar(h, v2);
    h = juntar(h, v3);
    h = juntar(h, v4);
  } else {
    h = semente + P5;
  }
  h += static_cast<std::uint64_t>(n);
  while (p + 8 <= fim) {
    h ^= rodada(0, le64(p));
    h = rotl(h, 27) * P1 + P4;
    p += 8;
  }
  if (p + 4 <= fim) {
    h ^= static_cast<std::uint64_t>(le32(p)) * P1;
    h = rotl(h, 23) * P2 + P3;
    p += 4;
  }
  while (p < fim) {
    h ^= (*p) * P5;
    h = rotl(h, 11) * P1;
    ++p;
  }
  h ^= h >> 33;
  h *= P2;
  h ^= h >> 29;
  h *= P3;
  h ^= h >> 32;
  return h;
}

}  // namespace lurvana::text
