// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/text/web.h"

#include <re2/re2.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "lurvana/text/texto.h"

namespace lurvana::text {

namespace {

bool nao_reservado(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-' || c == '~';
}

int valor_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char* const HEX = "0123456789ABCDEF";

// Bytes to UTF-8 with one U+FFFD per maximal invalid subsequence (the
// Unicode "substitution of maximal subparts" practice).
void anexar_bytes_utf8(std::string& out, const std::string& bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  while (i < n) {
    unsigned char c = b[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    int len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
      len = 2;
    else if (c == 0xE0)
      len = 3, lo = 0xA0;
    else if (c == 0xED)
      len = 3, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF)
      len = 3;
    else if (c == 0xF0)
      len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3)
      len = 4;
    else if (c == 0xF4)
      len = 4, hi = 0x8F;
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    std::size_t k = 1;
    for (; k < static_cast<std::size_t>(len) && i + k < n; ++k) {
      unsigned char d = b[i + k];
      unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (d < l || d > h) break;
    }
    if (k == static_cast<std::size_t>(len)) {
      out.append(bytes, i, k);
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += k;
  }
}

}  // namespace

namespace {

std::string codificar(std::string_view s, bool manter_barra, bool espaco_mais) {
  std::string out;
  for (unsigned char c : s) {
    if (nao_reservado(c) || (manter_barra && c == '/')) {
      out.push_back(static_cast<char>(c));
    } else if (espaco_mais && c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 15]);
    }
  }
  return out;
}

}  // namespace

std::string percent_encode(std::string_view s, bool manter_barra) {
  return codificar(s, manter_barra, false);
}

std::string form_encode(std::string_view s) { return codificar(s, false, true); }

std::string query_string(const std::vector<std::pair<std::string, std::string>>& pares) {
  std::string q;
  for (const auto& [k, v] : pares) {
    if (!q.empty()) q.push_back('&');
    q += form_encode(k) + "=" + form_encode(v);
  }
  return q;
}

std::string escapar_url(std::string_view url) {
  std::size_t inicio = 0;
  if (auto esquema = url.find("://"); esquema != std::string_view::npos) {
    inicio = url.find_first_of("/?#", esquema + 3);
    if (inicio == std::string_view::npos) return std::string(url);
  }
  std::string out(url.substr(0, inicio));
  for (unsigned char c : url.substr(inicio)) {
    if (c <= 0x20 || c >= 0x7F ||
        std::string_view("\"<>`{}").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back('%');
      out.push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '%' && i + 2 < s.size() && valor_hex(s[i + 1]) >= 0 && valor_hex(s[i + 2]) >= 0) {
      std::string bytes;
      while (i + 2 < s.size() && s[i] == '%' && valor_hex(s[i + 1]) >= 0 &&
             valor_hex(s[i + 2]) >= 0) {
        bytes.push_back(static_cast<char>(valor_hex(s[i + 1]) * 16 + valor_hex(s[i + 2])));
        i += 3;
      }
      anexar_bytes_utf8(out, bytes);
    } else {
      out.push_back(s[i]);
      ++i;
    }
  }
  return out;
}

namespace {

struct Entidade {
  const char* nome;
  const char* valor;
};

const Entidade TABELA[] = {
#include "lurvana/text/entidades_tabela.inc"
};

const std::unordered_map<std::string_view, std::string_view>& entidades() {
  static const auto m = [] {
    std::unordered_map<std::string_view, std::string_view> mapa;
    for (const auto& e : TABELA) mapa.emplace(e.nome, e.valor);
    return mapa;
  }();
  return m;
}

constexpr std::size_t MAIOR_NOME = 32;  // the longest name is 31 characters plus ';'

bool alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

// Also the C1 fix-ups of numeric references (&#128; is the euro sign, and so on).
char32_t cp1252(char32_t cp) {
  static const char32_t tabela[32] = {
      0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  return (cp >= 0x80 && cp <= 0x9F) ? tabela[cp - 0x80] : cp;
}

std::optional<std::string> nome_content_disposition(const std::string& valor) {
  static const RE2 re(R"re(filename\*?=(?:UTF-8'')?"?([^";\n]+)"?)re");
  std::string nome;
  if (!RE2::PartialMatch(valor, re, &nome)) return std::nullopt;
  return nome;
}

std::string decode_html_references(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto& mapa = entidades();
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, amp - i));
    std::size_t j = amp + 1;
    if (j < s.size() && s[j] == '#') {
      std::size_t k = j + 1;
      bool hex = k < s.size() && (s[k] == 'x' || s[k] == 'X');
      if (hex) ++k;
      std::size_t inicio = k;
      std::uint64_t v = 0;
      while (k < s.size() && (hex ? valor_hex(s[k]) >= 0 : (s[k] >= '0' && s[k] <= '9'))) {
        if (v <= 0x10FFFF) v = v * (hex ? 16 : 10) + static_cast<unsigned>(valor_hex(s[k]));
        ++k;
      }
      if (k == inicio) {  // "&#" or "&#x" without digits: not a reference
        out.push_back('&');
        i = j;
        continue;
      }
      if (k < s.size() && s[k] == ';') ++k;
      char32_t cp = static_cast<char32_t>(v);
      if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        cp = 0xFFFD;
      else
        cp = cp1252(cp);
      out += u32_to_utf8(std::u32string(1, cp));
      i = k;
      continue;
    }
    // Named: the longest name of the table that the text begins with.
    std::size_t fim = j;
    while (fim < s.size() && fim - j < MAIOR_NOME && alnum(s[fim])) ++fim;
    if (fim < s.size() && s[fim] == ';' && fim - j < MAIOR_NOME) ++fim;
    bool achou = false;
    for (std::size_t len = fim - j; len > 0; --len) {
      auto it = mapa.find(s.substr(j, len));
      if (it != mapa.end()) {
        out.append(it->second);
        i = j + len;
        achou = true;
        break;
      }
    }
    if (!achou) {
      out.push_back('&');
      i = j;
    }
  }
  return out;
}

}  // namespace lurvana::text
