// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "lurvana/platform/plataforma.h"
#include "lurvana/platform/plataforma_comum.h"
#include "lurvana/text/texto.h"

using namespace lurvana;

TEST(Texto, ExtensaoSegueAUltimaParteDoNome) {
  struct Caso {
    const char* nome;
    const char* ext;
  } casos[] = {
      {"CASA.PACKAGE", ".package"},
      {"a/b.c/mod.ts4Script", ".ts4script"},
      {".package", ""},
      {"semponto", ""},
      {"a.b.zip", ".zip"},
      {"pasta.x\\arquivo", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(text::extensao(c.nome), c.ext) << c.nome;
  EXPECT_EQ(text::sem_extensao("Casa.da.Ana.zip"), "Casa.da.Ana");
  EXPECT_EQ(text::sem_extensao(".package"), ".package");
}

TEST(Texto, Utf8InvalidoViraSubstituto) {
  EXPECT_EQ(text::utf8_to_u32("a\xC3\xA9"), std::u32string(U"a\u00e9"));
  EXPECT_EQ(text::utf8_to_u32("\xFF"), std::u32string(U"\uFFFD"));
  EXPECT_EQ(text::code_points("ção"), 3u);
  EXPECT_EQ(text::trim_unicode("\xC2\xA0 https://x \t\n"), "https://x");
}

// Reads a command line back the way the Microsoft C runtime does.
static std::vector<std::string> parse_msvcrt(const std::string& s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    std::string arg;
    bool aspas = false;
    while (i < s.size() && (aspas || (s[i] != ' ' && s[i] != '\t'))) {
      std::size_t barras = 0;
      while (i < s.size() && s[i] == '\\') ++barras, ++i;
      if (i < s.size() && s[i] == '"') {
        arg.append(barras / 2, '\\');
        if (barras % 2) {
          arg.push_back('"');
        } else {
          aspas = !aspas;
        }
        ++i;
      } else {
        arg.append(barras, '\\');
        if (i < s.size() && (aspas || (s[i] != ' ' && s[i] != '\t'))) arg.push_back(s[i++]);
      }
    }
    out.push_back(arg);
  }
  return out;
}

TEST(Plataforma, AspasDoWindowsVoltamIguais) {
  const std::vector<std::string> valores = {"a b",
                                            "",
                                            "a\"b",
                                            "a\\",
                                            "a\\\\",
                                            "a\\\"b",
                                            "C:\\dir with space\\",
                                            "-oC:\\Área de Trabalho\\x"};
  std::string linha = "prog.exe";
  for (const auto& v : valores) linha += " " + platform::citar_argumento_windows(v);
  auto lido = parse_msvcrt(linha);
  ASSERT_EQ(lido.size(), valores.size() + 1);
  for (std::size_t i = 0; i < valores.size(); ++i) EXPECT_EQ(lido[i + 1], valores[i]);
}
