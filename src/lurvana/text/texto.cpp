// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/text/texto.h"

#include <algorithm>
#include <ctime>

namespace lurvana::text {

namespace fs = std::filesystem;

fs::path to_path(std::string_view utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string path_to_utf8(const fs::path& p) {
  std::u8string u = p.u8string();
  return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

std::string lower_ascii(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

std::u32string utf8_to_u32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  while (i < s.size()) {
    unsigned char c = b[i];
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    int len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, cp = c & 0x07, min = 0x10000;
    }
    bool ok = len > 0 && i + len <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      if ((b[i + k] & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok) {
      out.push_back(cp);
      i += len;
    } else {
      out.push_back(0xFFFD);
      ++i;
    }
  }
  return out;
}

std::string u32_to_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t cp : s) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::size_t code_points(std::string_view s) { return utf8_to_u32(s).size(); }

bool utf8_valido(std::string_view s) {
  // Every invalid byte decodes to U+FFFD, which encodes differently.
  return u32_to_utf8(utf8_to_u32(s)) == s;
}

std::string cp850_para_utf8(std::string_view s) {
  static constexpr char16_t ALTO[128] = {
      0xc7,   0xfc,   0xe9,   0xe2,   0xe4,   0xe0,   0xe5,   0xe7,   0xea,   0xeb,   0xe8,
      0xef,   0xee,   0xec,   0xc4,   0xc5,   0xc9,   0xe6,   0xc6,   0xf4,   0xf6,   0xf2,
      0xfb,   0xf9,   0xff,   0xd6,   0xdc,   0xf8,   0xa3,   0xd8,   0xd7,   0x192,  0xe1,
      0xed,   0xf3,   0xfa,   0xf1,   0xd1,   0xaa,   0xba,   0xbf,   0xae,   0xac,   0xbd,
      0xbc,   0xa1,   0xab,   0xbb,   0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0xc1,   0xc2,
      0xc0,   0xa9,   0x2563, 0x2551, 0x2557, 0x255d, 0xa2,   0xa5,   0x2510, 0x2514, 0x2534,
      0x252c, 0x251c, 0x2500, 0x253c, 0xe3,   0xc3,   0x255a, 0x2554, 0x2569, 0x2566, 0x2560,
      0x2550, 0x256c, 0xa4,   0xf0,   0xd0,   0xca,   0xcb,   0xc8,   0x131,  0xcd,   0xce,
      0xcf,   0x2518, 0x250c, 0x2588, 0x2584, 0xa6,   0xcc,   0x2580, 0xd3,   0xdf,   0xd4,
      0xd2,   0xf5,   0xd5,   0xb5,   0xfe,   0xde,   0xda,   0xdb,   0xd9,   0xfd,   0xdd,
      0xaf,   0xb4,   0xad,   0xb1,   0x2017, 0xbe,   0xb6,   0xa7,   0xf7,   0xb8,   0xb0,
      0xa8,   0xb7,   0xb9,   0xb3,   0xb2,   0x25a0, 0xa0};
  std::u32string u;
  u.reserve(s.size());
  for (unsigned char c : s) u.push_back(c < 0x80 ? c : ALTO[c - 0x80]);
  return u32_to_utf8(u);
}

std::string para_log(std::string nome) {
  for (char& c : nome) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return nome;
}

bool tem_esquema_web(std::string_view s) {
  const std::string b = lower_ascii(s.substr(0, 8));
  return b.rfind("http://", 0) == 0 || b.rfind("https://", 0) == 0;
}

bool parece_endereco(std::string_view s) {
  return tem_esquema_web(s) || lower_ascii(s.substr(0, 4)) == "www.";
}

std::string nome_arquivo(std::string_view caminho) {
  auto pos = caminho.find_last_of("/\\");
  return std::string(pos == std::string_view::npos ? caminho : caminho.substr(pos + 1));
}

std::string extensao(std::string_view nome) {
  std::string base = nome_arquivo(nome);
  auto dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return lower_ascii(base.substr(dot));
}

std::string sem_extensao(std::string_view nome) {
  std::string base = nome_arquivo(nome);
  auto dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) return base;
  return base.substr(0, dot);
}

std::string nome_seguro(std::string_view nome) {
  std::string r(nome);
  for (char& c : r) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      c = '_';
      continue;
    }
    switch (c) {
      case '<':
      case '>':
      case ':':
      case '"':
      case '/':
      case '\\':
      case '|':
      case '?':
      case '*':
        c = '_';
        break;
      default:
        break;
    }
  }
  return r;
}

bool nome_reservado_windows(std::string_view comp) {
  std::string base = lower_ascii(comp.substr(0, comp.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base == "con" || base == "prn" || base == "aux" || base == "nul" || base == "conin$" ||
      base == "conout$")
    return true;
  if (base.rfind("com", 0) == 0 || base.rfind("lpt", 0) == 0) {
    std::string_view resto = std::string_view(base).substr(3);
    if (resto.size() == 1 && resto[0] >= '0' && resto[0] <= '9') return true;
    if (resto == "\xC2\xB9" || resto == "\xC2\xB2" || resto == "\xC2\xB3") return true;
  }
  return false;
}

std::string nome_de_download(std::string_view nome, std::string_view reserva) {
  std::string s = trim_unicode(nome_seguro(nome));
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  if (s.empty()) s = nome_seguro(reserva);
  if (nome_reservado_windows(s)) s.insert(0, "_");
  return s;
}

namespace {

// Lower-cases ASCII and the Latin-1 capitals (enough for the names players use).
char32_t lower_cp(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  return c;
}

}  // namespace

std::vector<std::u32string> chave_ordem_caminho(const fs::path& p) {
  std::vector<std::u32string> out;
  for (const auto& part : p) {
    std::string s = path_to_utf8(part);
    if (s.empty() || s == "/" || s == "\\") continue;
    std::u32string u = utf8_to_u32(s);
    for (char32_t& c : u) c = lower_cp(c);
    out.push_back(std::move(u));
  }
  return out;
}

std::string dobrar_caixa(std::string_view s) {
  std::u32string u = utf8_to_u32(s);
  for (char32_t& c : u) {
    c = lower_cp(c);
    // Latin Extended-A: capitals and small letters alternate.
    if (((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) && c % 2 == 0) ++c;
    if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && c % 2 == 1) ++c;
    if (c == 0x178) c = 0xFF;
  }
  return u32_to_utf8(u);
}

bool espaco_unicode(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string trim_unicode(std::string_view s) {
  std::u32string u = utf8_to_u32(s);
  std::size_t a = 0, b = u.size();
  while (a < b && espaco_unicode(u[a])) ++a;
  while (b > a && espaco_unicode(u[b - 1])) --b;
  return u32_to_utf8(std::u32string_view(u).substr(a, b - a));
}

std::string nome_de_pasta(std::string_view nome) {
  std::string s = nome_seguro(nome);
  auto tira = [](char c) { return c == ' ' || c == '.' || c == '_'; };
  std::size_t a = 0, b = s.size();
  while (a < b && tira(s[a])) ++a;
  while (b > a && tira(s[b - 1])) --b;
  s = s.substr(a, b - a);
  if (s.empty()) return "Sem nome";
  // Windows cannot make a folder named CON, NUL, COM1…
  if (nome_reservado_windows(s)) s.insert(0, "_");
  return s;
}

}  // namespace lurvana::text
