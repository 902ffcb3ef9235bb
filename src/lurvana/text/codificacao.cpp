// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/text/codificacao.h"

#include "lurvana/text/texto.h"

namespace lurvana::text {

std::string decodificar(const std::string& bytes, Codificacao* cod) {
  auto comeca = [&](std::string_view m) { return bytes.compare(0, m.size(), m) == 0; };
  if (comeca("\xEF\xBB\xBF")) {
    *cod = Codificacao::utf8_bom;
    return bytes.substr(3);
  }
  const bool le = comeca("\xFF\xFE"), be = comeca("\xFE\xFF");
  if (!le && !be) {
    *cod = Codificacao::utf8;
    return bytes;
  }
  *cod = le ? Codificacao::utf16le : Codificacao::utf16be;
  std::u32string u;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
    char32_t c = le ? (b1 << 8 | b0) : (b0 << 8 | b1);
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
      auto c0 = static_cast<unsigned char>(bytes[i + 2]),
           c1 = static_cast<unsigned char>(bytes[i + 3]);
      const char32_t d = le ? (c1 << 8 | c0) : (c0 << 8 | c1);
      if (d >= 0xDC00 && d <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
        i += 2;
      }
    }
    u.push_back(c);
  }
  return text::u32_to_utf8(u);
}

std::string codificar(const std::string& utf8, Codificacao cod) {
  if (cod == Codificacao::utf8) return utf8;
  if (cod == Codificacao::utf8_bom) return "\xEF\xBB\xBF" + utf8;
  const bool le = cod == Codificacao::utf16le;
  std::string r = le ? "\xFF\xFE" : "\xFE\xFF";
  auto por = [&](char32_t c) {
    const char alto = static_cast<char>(c >> 8), baixo = static_cast<char>(c & 0xFF);
    r += le ? baixo : alto;
    r += le ? alto : baixo;
  };
  for (char32_t c : text::utf8_to_u32(utf8)) {
    if (c >= 0x10000) {
      por(0xD800 + ((c - 0x10000) >> 10));
      por(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      por(c);
    }
  }
  return r;
}

}  // namespace lurvana::text
