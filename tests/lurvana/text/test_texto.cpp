// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lurvana/platform/plataforma.h"
#include "lurvana/platform/plataforma_comum.h"
#include "lurvana/text/hash.h"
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

// XXH64 as the reference implementation computes it (libxxhash's XXH64 gave
// these values), at every tail length the rounds treat apart, with seeds,
// and chained over pieces as the exam hashes large files.
TEST(Texto, Xxh64ComoAReferencia) {
  const struct {
    const char* texto;
    std::uint64_t semente, esperado;
  } casos[] = {
      {"", 0, 0xEF46DB3751D8E999ull},
      {"", 1, 0xD5AFBA1336A3BE4Bull},
      {"", 0x9E3779B97F4A7C15ull, 0xC4349FC93C010000ull},
      {"a", 0, 0xD24EC4F1A98C6E5Bull},
      {"a", 123456789, 0x2A565CD10118594Aull},
      {"abc", 0, 0x44BC2CF5AD770999ull},
      {"abc", 1, 0xBEA9CA8199328908ull},
      {"Tervalho e CC: 32 bytes exatos!!", 0, 0x19B0E9801ADA8A02ull},
      {"Tervalho e CC: 32 bytes exatos!!", 0x9E3779B97F4A7C15ull, 0x0FF7F35528F11ECFull},
      {"The quick brown fox jumps over the lazy dog", 0, 0x0B242D361FDA71BCull},
      {"The quick brown fox jumps over the lazy dog", 123456789, 0x529A4705750D354Aull},
  };
  for (const auto& c : casos)
    EXPECT_EQ(text::xxh64(c.texto, std::strlen(c.texto), c.semente), c.esperado) << c.texto;
  std::vector<unsigned char> grande(std::size_t{1} << 20);
  for (std::size_t i = 0; i < grande.size(); ++i)
    grande[i] = static_cast<unsigned char>(i * 31 + 7);
  EXPECT_EQ(text::xxh64(grande.data(), grande.size(), 0), 0x292CC494F5A2E5ECull);
  EXPECT_EQ(text::xxh64(grande.data(), grande.size(), grande.size()), 0x8243CF677D31E6FAull);
  std::uint64_t h = 2048;
  h = text::xxh64(grande.data(), 1000, h);
  h = text::xxh64(grande.data() + 1000, 1048, h);
  EXPECT_EQ(h, 0xC375668897A91D7Cull);
}
