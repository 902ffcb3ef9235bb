// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "lurvana/doacao.h"
#include "lurvana/platform/plataforma.h"
#include "support/apoio.h"

using namespace lurvana::doacao;
namespace fs = std::filesystem;

TEST(Pix, CrcECampos) {
  EXPECT_EQ(_crc16("123456789"), "29B1");
  // With no input the starting value comes back unchanged.
  EXPECT_EQ(_crc16(""), "FFFF");
  EXPECT_EQ(_campo("05", "***"), "0503***");
  EXPECT_EQ(_campo("59", "123456789"), "5909123456789");
  // The length counts characters, not bytes.
  EXPECT_EQ(_campo("59", "João"), "5904João");
}

TEST(Pix, PayloadCompleto) {
  std::string p = payload_pix();
  std::string chave = CHAVE_PIX;
  std::string nome = NOME;
  char tam[8];
  // The 22 is the fixed part of field 26: 18 characters for 0014br.gov.bcb.pix, then 4 for the
  // key's id and length. The literal below already ends in that id, 01, so substr(2) drops it from
  // _campo's result. size() counts bytes, so this total fits only a key without accents.
  std::snprintf(tam, sizeof tam, "%02zu", 22 + chave.size());
  std::string esperado = std::string("000201") + "26" + tam + "0014br.gov.bcb.pix01" +
                         _campo("01", chave).substr(2) + "52040000" + "5303986" + "5802BR" +
                         _campo("59", nome) + "6006BRASIL" + "62070503***" + "6304";
  ASSERT_EQ(p.substr(0, p.size() - 4), esperado);
  // The checksum also covers its own header, 6304, and leaves out just the four digits it
  // produces.
  EXPECT_EQ(p.substr(p.size() - 4), _crc16(p.substr(0, p.size() - 4)));
  EXPECT_EQ(p, payload_pix());
}

TEST(Pix, GeometriaERetangulos) {
  auto g = geometria_qr(41);
  EXPECT_EQ(g.m, 5);
  EXPECT_EQ(g.g, 20);
  EXPECT_EQ(g.lado, 245);
  // The expected sides all fit (n + 8) × a whole number: 49 × 5 = 245, 29 × 10 = 290, 65 × 3 =
  // 195, 85 × 3 = 255.
  EXPECT_EQ(geometria_qr(21).lado, 290);
  EXPECT_EQ(geometria_qr(57).lado, 195);
  EXPECT_EQ(geometria_qr(77).lado, 255);

  Matriz m(21, std::vector<bool>(21, false));
  m[0][0] = m[0][1] = m[0][3] = true;  // dark dark light dark
  auto r = retangulos_qr(m);
  ASSERT_EQ(r.size(), 2u);  // the all-light rows draw nothing
  // Adjacent dark cells merge into one rectangle. At 10 units a cell after a margin of 40, columns
  // 0 and 1 span 40 to 60, and column 3 spans 70 to 80.
  EXPECT_EQ(r[0].x0, 40);
  EXPECT_EQ(r[0].x1, 60);
  EXPECT_EQ(r[0].y0, 40);
  EXPECT_EQ(r[0].y1, 50);
  EXPECT_EQ(r[1].x0, 70);
  EXPECT_EQ(r[1].x1, 80);
}

// Draws the matrix as a PGM with its quiet zone and has zbar read it back.
TEST(Pix, QrLidoPorLeitorReal) {
  Matriz m = matriz_qr();
  ASSERT_FALSE(m.empty());
  int n = static_cast<int>(m.size());
  EXPECT_EQ((n - 17) % 4, 0);
  apoio::PastaTemp tmp;
  auto arq = tmp.path() / "qr.pgm";
  const int esc = 6, borda = 4;
  int lado = (n + 2 * borda) * esc;
  {
    std::ofstream out(arq, std::ios::binary);
    out << "P5\n" << lado << " " << lado << "\n255\n";
    for (int y = 0; y < lado; ++y) {
      for (int x = 0; x < lado; ++x) {
        // Pixels 0 to 23 give -4 to -1, the quiet zone, and pixel 24 gives 0. The range checks
        // must come before m[my][mx], which would otherwise be indexed out of bounds.
        int my = y / esc - borda, mx = x / esc - borda;
        bool escuro = my >= 0 && mx >= 0 && my < n && mx < n && m[my][mx];
        out.put(static_cast<char>(escuro ? 0 : 255));
      }
    }
  }
  auto saida = tmp.path() / "lido.txt";
#ifdef _WIN32
  GTEST_SKIP() << "o leitor de QR usado aqui (zbarimg) é um programa do Linux";
#endif
  const fs::path zbar = "/usr/bin/zbarimg";
  if (!fs::exists(zbar)) GTEST_SKIP() << "o leitor de QR zbarimg não está nesta máquina";
  auto r = lurvana::platform::executar(
      zbar, {"--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", lurvana::text::path_to_utf8(arq)},
      std::chrono::seconds(60), saida);
  ASSERT_EQ(r.status, 0);
  // Its standard error shares the file: the payload is the last line.
  auto linhas = apoio::linhas_de(saida);
  ASSERT_FALSE(linhas.empty());
  std::string lido = linhas.back();
  while (!lido.empty() && lido.back() == '\r') lido.pop_back();
  EXPECT_EQ(lido, payload_pix());
}
