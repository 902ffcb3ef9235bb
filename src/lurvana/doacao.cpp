// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/doacao.h"

#include <qrencode.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "lurvana/text/texto.h"

#ifndef LURVANA_CHAVE_PIX
#define LURVANA_CHAVE_PIX "doacoes@example.com"
#endif
#ifndef LURVANA_NOME
#define LURVANA_NOME "Fulano de Tal"
#endif

namespace lurvana::doacao {

const char* const CHAVE_PIX = LURVANA_CHAVE_PIX;
const char* const NOME = LURVANA_NOME;
const char* const CIDADE = "BRASIL";

std::string _campo(const std::string& idc, const std::string& valor) {
  // The length counts characters, not bytes.
  std::size_t n = text::code_points(valor);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02zu", n);
  return idc + buf + valor;
}

std::string _crc16(const std::string& dados) {
  unsigned reg = 0xFFFF;
  for (unsigned char b : dados) {
    reg ^= static_cast<unsigned>(b) << 8;
    for (int i = 0; i < 8; ++i) {
      reg = (reg & 0x8000) ? ((reg << 1) ^ 0x1021) : (reg << 1);
      reg &= 0xFFFF;
    }
  }
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", reg);
  return buf;
}

std::string payload_pix() {
  std::string conta = _campo("00", "br.gov.bcb.pix") + _campo("01", CHAVE_PIX);
  std::string p = _campo("00", "01") + _campo("26", conta) + _campo("52", "0000") +
                  _campo("53", "986") + _campo("58", "BR") + _campo("59", NOME) +
                  _campo("60", CIDADE) + _campo("62", _campo("05", "***")) + "6304";
  return p + _crc16(p);
}

Matriz codificar_qr(const std::string& texto) {
  std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(
      QRcode_encodeData(static_cast<int>(texto.size()),
                        reinterpret_cast<const unsigned char*>(texto.data()), 0, QR_ECLEVEL_M),
      &QRcode_free);
  if (!qr) throw std::runtime_error("QR code could not be encoded");
  int n = qr->width;
  Matriz m(static_cast<std::size_t>(n), std::vector<bool>(static_cast<std::size_t>(n)));
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) m[y][x] = (qr->data[y * n + x] & 1) != 0;
  }
  return m;
}

Matriz matriz_qr() { return codificar_qr(payload_pix()); }

GeometriaQr geometria_qr(int n) {
  int m = std::max(3, n > 0 ? 220 / n : 3);
  int g = 4 * m;
  return {m, g, n * m + 2 * g};
}

std::vector<Retangulo> retangulos_qr(const Matriz& matriz) {
  auto geo = geometria_qr(static_cast<int>(matriz.size()));
  std::vector<Retangulo> out;
  for (std::size_t y = 0; y < matriz.size(); ++y) {
    const auto& row = matriz[y];
    std::size_t x = 0;
    while (x < row.size()) {
      if (!row[x]) {
        ++x;
        continue;
      }
      std::size_t x0 = x;
      while (x < row.size() && row[x]) ++x;
      int yi = static_cast<int>(y);
      out.push_back({geo.g + static_cast<int>(x0) * geo.m, geo.g + yi * geo.m,
                     geo.g + static_cast<int>(x) * geo.m, geo.g + (yi + 1) * geo.m});
    }
  }
  return out;
}

}  // namespace lurvana::doacao
