// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/install/relatorio_jogo.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "lurvana/limites.h"
#include "lurvana/text/codificacao.h"
#include "lurvana/text/texto.h"
#include "lurvana/text/web.h"

namespace lurvana::diagnostico {

namespace {

// UTF-16 written without its mark (the game's reports on some systems): zero
// bytes in most odd places of the first characters.
bool parece_utf16le(const std::string& b) {
  const std::size_t n = std::min<std::size_t>(b.size(), 128) / 2;
  if (n < 4) return false;
  std::size_t zeros = 0;
  for (std::size_t i = 0; i < n; ++i) zeros += b[2 * i + 1] == '\0' && b[2 * i] != '\0';
  return zeros * 4 >= n * 3;
}

bool fim_do_caminho(char c) {
  return c == '"' || c == '\'' || c == '<' || c == '>' || c == '\n' || c == '\r' || c == '\t' ||
         c == '\0';
}

// The path below Mods: after the last "/Mods/" (any case), else the name
// alone. A separator is "/", a backslash, or two backslashes (a Python repr
// doubles them).
std::string abaixo_de_mods(std::string caminho) {
  std::replace(caminho.begin(), caminho.end(), '\\', '/');
  caminho.erase(std::unique(caminho.begin(), caminho.end(),
                            [](char a, char b) { return a == '/' && b == '/'; }),
                caminho.end());
  const std::string baixo = text::lower_ascii(caminho);
  if (auto m = baixo.rfind("/mods/"); m != std::string::npos) return caminho.substr(m + 6);
  if (baixo.rfind("mods/", 0) == 0) return caminho.substr(5);
  return caminho.substr(caminho.find_last_of('/') + 1);
}

// The text with each markup tag ("<desyncdata>") turned into a line break:
// what the tags hold becomes lines of its own.
std::string sem_marcas(std::string_view t) {
  std::string r;
  r.reserve(t.size());
  bool dentro = false;
  for (char c : t) {
    if (c == '<') dentro = true;
    if (!dentro) r.push_back(c);
    if (c == '>') {
      dentro = false;
      r.push_back('\n');
    }
  }
  return r;
}

// "KeyError: 'x'", "AttributeError", "builtins.TypeError: …": a name that ends
// in Error or Exception, at the start of the line, then ':' or the end.
bool linha_de_erro(const std::string& l) {
  std::size_t i = 0;
  while (i < l.size() &&
         (std::isalnum(static_cast<unsigned char>(l[i])) || l[i] == '_' || l[i] == '.'))
    ++i;
  const std::string_view nome(l.data(), i);
  const bool termina = nome.ends_with("Error") || nome.ends_with("Exception");
  return termina && (i == l.size() || l[i] == ':');
}

std::string cortar(std::string s) {
  if (s.size() <= limites::RELATORIO_LINHA_MAX) return s;
  std::size_t n = limites::RELATORIO_LINHA_MAX;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;  // whole characters
  return s.substr(0, n) + "…";
}

}  // namespace

AnaliseRelatorio analisar_relatorio(const std::string& bytes) {
  AnaliseRelatorio r;
  text::Codificacao cod{};
  std::string utf8 = parece_utf16le(bytes) ? text::decodificar("\xFF\xFE" + bytes, &cod)
                                           : text::decodificar(bytes, &cod);
  if (!text::utf8_valido(utf8)) utf8 = text::u32_to_utf8(text::utf8_to_u32(utf8));  // U+FFFD
  r.texto = text::decode_html_references(utf8);
  const std::string& t = r.texto;
  const std::string baixo = text::lower_ascii(t);
  constexpr std::string_view EXT = ".ts4script";
  for (std::size_t p = baixo.find(EXT); p != std::string::npos; p = baixo.find(EXT, p + 1)) {
    std::size_t ini = p;
    while (ini > 0 && !fim_do_caminho(t[ini - 1])) --ini;
    std::string rel = abaixo_de_mods(t.substr(ini, p + EXT.size() - ini));
    rel = text::trim_unicode(rel);
    if (rel.size() <= EXT.size()) continue;
    if (std::find(r.scripts.begin(), r.scripts.end(), rel) == r.scripts.end())
      r.scripts.push_back(std::move(rel));
  }
  // The first error line; without one (a report cut short), the traceback's
  // first line, else the first line of all.
  const std::string plano = sem_marcas(t);
  std::string primeira, traceback;
  std::size_t ini = 0;
  while (ini < plano.size()) {
    std::size_t fim = plano.find('\n', ini);
    if (fim == std::string::npos) fim = plano.size();
    const std::string linha = text::trim_unicode(std::string_view(plano).substr(ini, fim - ini));
    if (primeira.empty() && !linha.empty()) primeira = linha;
    if (traceback.empty() && linha.rfind("Traceback", 0) == 0) traceback = linha;
    if (linha_de_erro(linha)) {
      r.erro = cortar(linha);
      return r;
    }
    ini = fim + 1;
  }
  r.erro = cortar(traceback.empty() ? primeira : traceback);
  return r;
}

std::optional<std::string> versao_do_texto(const std::string& bytes) {
  const std::string b = bytes.substr(0, limites::VERSAO_DO_JOGO_BYTES);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(b[i]))) continue;
    std::size_t j = i, pontos = 0;
    while (j < b.size() && (std::isdigit(static_cast<unsigned char>(b[j])) || b[j] == '.')) {
      pontos += b[j] == '.';
      ++j;
    }
    std::string v = b.substr(i, j - i);
    while (!v.empty() && v.back() == '.') {
      v.pop_back();
      --pontos;
    }
    if (pontos >= 2) return v;
    i = j;
  }
  return std::nullopt;
}

}  // namespace lurvana::diagnostico
