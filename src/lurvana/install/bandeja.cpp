// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/install/bandeja.h"

#include <cstdint>

#include "lurvana/text/texto.h"

namespace lurvana::bandeja {

namespace {

constexpr std::size_t CABECALHO = 8;
constexpr std::uint32_t CAMPO_NOME = 4;

// A base-128 number; nothing when it runs past the end or past 64 bits.
std::optional<std::uint64_t> varint(std::string_view b, std::size_t& i) {
  std::uint64_t v = 0;
  for (int desloc = 0; desloc < 64; desloc += 7) {
    if (i >= b.size()) return std::nullopt;
    const auto c = static_cast<unsigned char>(b[i++]);
    v |= static_cast<std::uint64_t>(c & 0x7F) << desloc;
    if (!(c & 0x80)) return v;
  }
  return std::nullopt;
}

// Cut at a character boundary, outer white space gone.
std::string limpo(std::string s) {
  if (s.size() > NOME_MAX_BYTES) {
    std::size_t n = NOME_MAX_BYTES;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
  }
  const auto a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

}  // namespace

std::optional<std::string> nome_do_item(std::string_view b) {
  if (b.size() < CABECALHO) return std::nullopt;
  std::size_t i = CABECALHO;
  while (i < b.size()) {
    const auto chave = varint(b, i);
    if (!chave) return std::nullopt;
    const auto campo = *chave >> 3;
    switch (*chave & 7) {
      case 0:
        if (!varint(b, i)) return std::nullopt;
        break;
      case 1:
        if (b.size() - i < 8) return std::nullopt;
        i += 8;
        break;
      case 5:
        if (b.size() - i < 4) return std::nullopt;
        i += 4;
        break;
      case 2: {
        const auto n = varint(b, i);
        if (!n || *n > b.size() - i) return std::nullopt;
        const std::string_view valor = b.substr(i, static_cast<std::size_t>(*n));
        i += static_cast<std::size_t>(*n);
        if (campo != CAMPO_NOME) break;
        if (!text::utf8_valido(valor)) return std::nullopt;
        std::string s;
        for (char c : valor) s.push_back(static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
        s = limpo(std::move(s));
        if (s.empty()) return std::nullopt;
        return s;
      }
      default:
        return std::nullopt;  // groups and unknown kinds: not the metadata we know
    }
  }
  return std::nullopt;
}

}  // namespace lurvana::bandeja
