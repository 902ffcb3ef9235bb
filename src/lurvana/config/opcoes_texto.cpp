// SPDX-License-Identifier: GPL-3.0-or-later
// The text of the game's Options.ini: read and edited as bytes in, bytes out
// (no files, no game folder), so the fuzz target can run it alone.
#include <string>
#include <string_view>
#include <vector>

#include "lurvana/config/opcoes_jogo.h"
#include "lurvana/text/codificacao.h"
#include "lurvana/text/texto.h"

namespace lurvana::config {

using text::Codificacao;
using text::codificar;
using text::decodificar;

namespace {

constexpr const char* CC = "modsdisabled";
constexpr const char* SCRIPTS = "scriptmodsenabled";

std::string aparar(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return std::string(s.substr(a, b - a));
}

// One line of the file, without its line break.
struct LinhaIni {
  std::size_t inicio, fim;  // of the text; fim excludes "\r\n" / "\n"
};

std::vector<LinhaIni> linhas(const std::string& t) {
  std::vector<LinhaIni> r;
  std::size_t i = 0;
  while (i < t.size()) {
    std::size_t n = t.find('\n', i);
    std::size_t fim = n == std::string::npos ? t.size() : n;
    std::size_t fim_texto = fim > i && t[fim - 1] == '\r' ? fim - 1 : fim;
    r.push_back({i, fim_texto});
    i = n == std::string::npos ? t.size() : n + 1;
  }
  return r;
}

bool secao(const std::string& l, std::string* nome) {
  const std::string a = aparar(l);
  if (a.size() < 2 || a.front() != '[' || a.back() != ']') return false;
  *nome = text::lower_ascii(aparar(std::string_view(a).substr(1, a.size() - 2)));
  return true;
}

// "key = value" of the line (lower-cased key); false when it is none.
bool chave_valor(const std::string& l, std::string* chave, std::string* valor) {
  auto igual = l.find('=');
  if (igual == std::string::npos) return false;
  *chave = text::lower_ascii(aparar(std::string_view(l).substr(0, igual)));
  *valor = aparar(std::string_view(l).substr(igual + 1));
  return true;
}

}  // namespace

OpcoesMods ler_opcoes_mods_texto(const std::string& bytes) {
  Codificacao cod{};
  const std::string ini = decodificar(bytes, &cod);
  OpcoesMods o;
  std::string atual, nome, chave, valor;
  for (const auto& l : linhas(ini)) {
    const std::string texto = ini.substr(l.inicio, l.fim - l.inicio);
    if (secao(texto, &nome)) {
      atual = nome;
      continue;
    }
    if (atual != "options" || !chave_valor(texto, &chave, &valor)) continue;
    if (chave == CC) o.cc_desligado = valor != "0";
    if (chave == SCRIPTS) o.scripts_desligados = valor == "0";
  }
  return o;
}

namespace {

// The switches turned on in text already read as UTF-8 (never decoded again:
// text after a byte order mark may itself begin with bytes that look like one).
std::string ativar_no_texto(const std::string& ini) {
  const auto ls = linhas(ini);
  const std::string quebra = ini.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::string saida;
  std::string atual, nome, chave, valor;
  bool viu_cc = false, viu_scripts = false, tem_secao = false;
  std::size_t copiado = 0;                    // bytes of `ini` already in `saida`
  std::size_t fim_secao = std::string::npos;  // where [options]' last line ends
  auto trocar_valor = [&](const LinhaIni& l, const std::string& texto, const char* novo) {
    // Only the value changes: "key = 1" keeps its spacing and becomes "key = 0".
    std::size_t igual = texto.find('=');
    std::size_t v = igual + 1;
    while (v < texto.size() && (texto[v] == ' ' || texto[v] == '\t')) ++v;
    saida.append(ini, copiado, l.inicio + v - copiado);
    saida += novo;
    copiado = l.fim;
  };
  for (const auto& l : ls) {
    const std::string texto = ini.substr(l.inicio, l.fim - l.inicio);
    if (secao(texto, &nome)) {
      atual = nome;
      if (nome == "options") {
        tem_secao = true;
        fim_secao = l.fim;
      }
      continue;
    }
    if (atual != "options") continue;
    if (!aparar(texto).empty()) fim_secao = l.fim;
    if (!chave_valor(texto, &chave, &valor)) continue;
    if (chave == CC) {
      viu_cc = true;
      if (valor != "0") trocar_valor(l, texto, "0");
    } else if (chave == SCRIPTS) {
      viu_scripts = true;
      if (valor != "1") trocar_valor(l, texto, "1");
    }
  }
  std::string faltam;
  if (!viu_cc) faltam += quebra + CC + " = 0";
  if (!viu_scripts) faltam += quebra + SCRIPTS + " = 1";
  if (faltam.empty()) return saida + ini.substr(copiado);
  if (!tem_secao) {
    std::string r = saida + ini.substr(copiado);
    if (!r.empty() && r.back() != '\n') r += quebra;
    return r + "[options]" + faltam + quebra;
  }
  // Missing keys go at the end of the section, after its last line.
  saida.append(ini, copiado, fim_secao - copiado);
  return saida + faltam + ini.substr(fim_secao);
}

}  // namespace

std::string ativar_mods_texto(const std::string& bytes) {
  Codificacao cod{};
  const std::string ini = decodificar(bytes, &cod);
  return codificar(ativar_no_texto(ini), cod);
}

}  // namespace lurvana::config
