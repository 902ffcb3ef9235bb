// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures from the player's own packages: the game's compression, zlib,
// the JPEG with its alpha mask, the package's thumbnails, and the exam that
// finds them once and never calls a package damaged for its picture alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "lurvana/install/biblioteca.h"
#include "lurvana/install/colecao.h"
#include "lurvana/install/dbpf.h"
#include "lurvana/install/miniatura.h"
#include "lurvana/limites.h"
#include "support/apoio.h"

using namespace lurvana;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

std::string fixture(const char* nome) {
  return apoio::ler(fs::path(LURVANA_FIXTURES) / "miniaturas" / nome);
}

std::string be32(std::uint32_t v) {
  return bytes({static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 0xFF),
                static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)});
}

// The game's tools' thumbnail: the JFIF header (20 bytes), then an APP0
// segment holding "ALFA", the mask's size and the mask (a PNG), then the rest.
// `a_mais`: the mask's size said larger than it is.
std::string com_alfa(const std::string& jpeg, const std::string& png, std::uint32_t a_mais = 0) {
  const auto n = static_cast<std::uint32_t>(2 + 4 + 4 + png.size());
  return jpeg.substr(0, 20) +
         bytes({0xFF, 0xE0, static_cast<int>(n >> 8), static_cast<int>(n & 0xFF)}) + "ALFA" +
         be32(static_cast<std::uint32_t>(png.size()) + a_mais) + png + jpeg.substr(20);
}

// A RefPack stream of literals only (blocks of 4 to 112, then the end code
// with up to 3), the way a simple compressor writes data it cannot shrink.
std::string refpack_literal(const std::string& d) {
  std::string s = bytes({0x10, 0xFB}) + be32(static_cast<std::uint32_t>(d.size())).substr(1);
  std::size_t i = 0;
  while (d.size() - i > 3) {
    const std::size_t n = std::min<std::size_t>(112, (d.size() - i) & ~std::size_t{3});
    s.push_back(static_cast<char>(0xE0 + (n - 4) / 4));
    s += d.substr(i, n);
    i += n;
  }
  s.push_back(static_cast<char>(0xFC + (d.size() - i)));
  return s + d.substr(i);
}

std::string zlib(const std::string& d) {
  uLongf n = compressBound(static_cast<uLong>(d.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(d.data()),
            static_cast<uLong>(d.size()), 9);
  out.resize(n);
  return out;
}

}  // namespace

TEST(RefPack, ComandosECortes) {
  const std::string cab9 = bytes({0x10, 0xFB, 0, 0, 9});
  struct Caso {
    const char* nome;
    std::string fluxo;
    std::optional<std::string> saida;
  } casos[] = {
      // 2 bytes: 3 literals, copy 6 from 3 back (running into what it writes).
      {"cópia curta", cab9 + bytes({0x0F, 0x02}) + "abc" + bytes({0xFC}), "abcabcabc"},
      // 3 bytes: copy 8 from 4 back, after a block of 4 literals.
      {"cópia média",
       bytes({0x10, 0xFB, 0, 0, 12, 0xE0}) + "abcd" + bytes({0x84, 0x00, 0x03, 0xFC}),
       "abcdabcdabcd"},
      // 4 bytes: copy 300 from 1 back.
      {"cópia longa",
       bytes({0x10, 0xFB, 0, 0x01, 0x30, 0xE0}) + "abcd" + bytes({0xC4, 0x00, 0x00, 0x27, 0xFC}),
       "abcd" + std::string(300, 'd')},
      {"fim com literais", bytes({0x10, 0xFB, 0, 0, 2, 0xFE}) + "xy", "xy"},
      {"tamanho compactado e tamanhos de 4 bytes",
       bytes({0x91, 0xFB, 0, 0, 0, 9, 0, 0, 0, 2, 0xFE}) + "xy", "xy"},
      {"vazio", bytes({0x10, 0xFB, 0, 0, 0, 0xFC}), ""},
      {"sem assinatura", bytes({0x10, 0xFA, 0, 0, 2, 0xFE}) + "xy", std::nullopt},
      {"cortado no cabeçalho", bytes({0x10, 0xFB, 0}), std::nullopt},
      {"sem o código do fim", bytes({0x10, 0xFB, 0, 0, 4, 0xE0}) + "abcd", std::nullopt},
      {"literais além do fim", bytes({0x10, 0xFB, 0, 0, 8, 0xE1}) + "abcd", std::nullopt},
      {"cópia antes do início", cab9 + bytes({0x0F, 0x05}) + "abc" + bytes({0xFC}), std::nullopt},
      {"mais do que o declarado", bytes({0x10, 0xFB, 0, 0, 5, 0x0F, 0x02}) + "abc" + bytes({0xFC}),
       std::nullopt},
      {"menos do que o declarado", bytes({0x10, 0xFB, 0, 0, 3, 0xFE}) + "xy", std::nullopt},
      {"comando cortado", bytes({0x10, 0xFB, 0, 0, 9, 0xC4, 0x00}), std::nullopt},
  };
  for (const auto& c : casos)
    EXPECT_EQ(miniatura::descomprimir_refpack(c.fluxo, 1024), c.saida) << c.nome;
  // More than the caller allows is refused before anything is written.
  EXPECT_EQ(miniatura::descomprimir_refpack(refpack_literal(std::string(64, 'z')), 63),
            std::nullopt);
  const std::string longo = fixture("rosa-16x12.jpg");
  EXPECT_EQ(miniatura::descomprimir_refpack(refpack_literal(longo), longo.size()), longo);
}

TEST(Zlib, TamanhoDeclaradoELimite) {
  const std::string d(5000, 'q');
  const std::string z = zlib(d);
  EXPECT_EQ(miniatura::descomprimir_zlib(z, d.size(), 8192), d);
  EXPECT_EQ(miniatura::descomprimir_zlib(z, d.size() - 1, 8192), std::nullopt);
  EXPECT_EQ(miniatura::descomprimir_zlib(z, d.size() + 1, 8192), std::nullopt);
  EXPECT_EQ(miniatura::descomprimir_zlib(z, d.size(), 4096), std::nullopt);
  EXPECT_EQ(miniatura::descomprimir_zlib(z.substr(0, z.size() / 2), d.size(), 8192), std::nullopt);
}

TEST(Miniatura, JpegComMascaraPngEDefeitos) {
  const std::string jpeg = fixture("rosa-16x12.jpg");
  const std::string png = fixture("mascara-16x12.png");
  struct Caso {
    const char* nome;
    std::string dados;
    bool imagem;
    bool alfa;
    const char* motivo;
  } casos[] = {
      {"JPEG", jpeg, true, false, ""},
      {"JPEG com ALFA", com_alfa(jpeg, png), true, true, ""},
      {"PNG", png, true, false, ""},
      {"máscara de outro tamanho fica de fora",
       com_alfa(jpeg, png.substr(0, 16) + be32(8) + be32(8) + png.substr(24)), true, false, ""},
      {"ALFA cortado", com_alfa(jpeg, png, 100000), false, false, "máscara (ALFA) cortada"},
      {"JPEG cortado no ALFA", com_alfa(jpeg, png).substr(0, 60), false, false, "não é uma imagem"},
      {"JPEG cortado antes do quadro", jpeg.substr(0, 30), false, false, "não é uma imagem"},
      {"largo demais", fixture("larga-1100x8.jpg"), false, false, "imagem grande demais"},
      {"PNG cortado", png.substr(0, 20), false, false, "PNG cortado"},
      {"texto", "<html>", false, false, "não é uma imagem"},
  };
  for (const auto& c : casos) {
    std::string motivo;
    const auto im = miniatura::ler_imagem(c.dados, &motivo);
    EXPECT_EQ(im.has_value(), c.imagem) << c.nome;
    if (im) {
      EXPECT_EQ(im->largura, 16) << c.nome;
      EXPECT_EQ(im->altura, 12) << c.nome;
      EXPECT_EQ(!im->alfa.empty(), c.alfa) << c.nome;
    } else {
      EXPECT_THAT(motivo, HasSubstr(c.motivo)) << c.nome;
    }
  }
}

// A package with the three kinds of thumbnail, each stored its own way; a
// package whose thumbnail is damaged; one with none. The exam gives the
// first its picture, the second none with one line, and calls neither
// damaged; a second exam reads nothing again.
TEST(Miniatura, PacotesEOExame) {
  apoio::Ambiente amb;
  const std::string jpeg = com_alfa(fixture("rosa-16x12.jpg"), fixture("mascara-16x12.png"));
  const std::string png = fixture("mascara-16x12.png");
  const std::string z = zlib(png);
  const std::string rp = refpack_literal(jpeg);
  using E = apoio::EntradaDbpf;
  const std::string corpo = std::string("xxxx") + jpeg + z + rp;
  const auto p0 = static_cast<std::uint32_t>(96 + 4);
  const auto p1 = static_cast<std::uint32_t>(p0 + jpeg.size());
  const auto p2 = static_cast<std::uint32_t>(p1 + z.size());
  const std::string tres = apoio::pacote_bruto(
      corpo, {E{{0x034AEECB, 0, 1}, 96, 4},
              E{{dbpf::MINIATURA_CAS, 0, 2}, p0, static_cast<std::uint32_t>(jpeg.size())},
              E{{dbpf::MINIATURA_OBJETO, 0, 3},
                p1,
                static_cast<std::uint32_t>(z.size()),
                0x5A42,
                static_cast<std::uint32_t>(png.size())},
              E{{dbpf::MINIATURA_CORPO, 0, 4},
                p2,
                static_cast<std::uint32_t>(rp.size()),
                0xFFFF,
                static_cast<std::uint32_t>(jpeg.size())}});
  const fs::path mods = amb.jogo / "Mods";
  apoio::escrever(mods / "Loja" / "cabelo.package", tres);

  std::vector<dbpf::Local> locais;
  ASSERT_TRUE(dbpf::ler_indice_bytes(tres, nullptr, &locais));
  ASSERT_EQ(locais.size(), 3u);
  EXPECT_EQ(locais[0].chave.tipo, dbpf::MINIATURA_CAS);
  for (const auto& l : locais) {
    std::string motivo;
    const auto im = miniatura::ler_do_pacote(mods / "Loja" / "cabelo.package", l, &motivo);
    ASSERT_TRUE(im) << std::hex << l.chave.tipo << ": " << motivo;
    EXPECT_EQ(im->largura, 16);
  }
  EXPECT_EQ(miniatura::ler_de_arquivo(mods / "Loja" / "cabelo.package")->alfa, png);

  // The same thumbnail cut: the stream ends before its end code; and one of
  // a compression nobody uses.
  const std::string cortado = rp.substr(0, rp.size() - 10);
  apoio::escrever(
      mods / "Loja" / "sofa.package",
      apoio::pacote_bruto("xxxx" + cortado, {E{{0x034AEECB, 0, 1}, 96, 4},
                                             E{{dbpf::MINIATURA_OBJETO, 0, 5},
                                               p0,
                                               static_cast<std::uint32_t>(cortado.size()),
                                               0xFFFF,
                                               static_cast<std::uint32_t>(jpeg.size())}}));
  apoio::escrever(mods / "Loja" / "mesa.package",
                  apoio::pacote_bruto("xxxx" + jpeg, {E{{0x034AEECB, 0, 1}, 96, 4},
                                                      E{{dbpf::MINIATURA_OBJETO, 0, 6},
                                                        p0,
                                                        static_cast<std::uint32_t>(jpeg.size()),
                                                        0x1234}}));
  apoio::escrever(mods / "Loja" / "vaso.package", apoio::pacote("vaso", {{0x034AEECB, 0, 7}}));

  const auto ex = colecao::examinar(amb.jogo);
  int linhas = 0;
  for (const auto& a : ex.avisos) {
    if (a.find("miniatura") == std::string::npos) continue;
    ++linhas;
    EXPECT_THAT(a, HasSubstr("2 pacote(s) com a miniatura danificada"));
  }
  EXPECT_EQ(linhas, 1);
  EXPECT_EQ(ex.nao_lidos, 0u);
  for (const auto& a : ex.achados) EXPECT_NE(a.problema, colecao::Problema::defeituoso) << a.texto;

  ASSERT_TRUE(dbpf::miniatura_em_cache(mods / "Loja" / "cabelo.package"));
  EXPECT_FALSE(dbpf::miniatura_em_cache(mods / "Loja" / "sofa.package"));
  EXPECT_FALSE(dbpf::miniatura_em_cache(mods / "Loja" / "vaso.package"));
  // The found entry ("Loja") takes its picture from its first package with one.
  bool achou = false;
  for (const auto& it : biblioteca::ler()) {
    if (it.imagem.empty()) continue;
    achou = true;
    EXPECT_EQ(fs::path(text::to_path(it.imagem)).filename(), "cabelo.package");
  }
  EXPECT_TRUE(achou);

  const auto de_novo = colecao::examinar(amb.jogo);
  EXPECT_EQ(de_novo.bytes_lidos, 0u);
  EXPECT_TRUE(dbpf::miniatura_em_cache(mods / "Loja" / "cabelo.package"));
}
