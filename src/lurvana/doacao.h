// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Pix "copia e cola" payload and its QR module matrix.
#include <functional>
#include <string>
#include <vector>

namespace lurvana::doacao {

extern const char* const CHAVE_PIX;
extern const char* const NOME;
extern const char* const CIDADE;

std::string _campo(const std::string& idc, const std::string& valor);
std::string _crc16(const std::string& dados);
std::string payload_pix();

// Rows top first, columns left first; true is a dark module. No quiet zone.
using Matriz = std::vector<std::vector<bool>>;

// Encodes text as a QR code at level M, smallest version, 8-bit mode.
Matriz codificar_qr(const std::string& texto);
Matriz matriz_qr();

// Drawing geometry for n rows: module size, margin and side, in pixels.
struct GeometriaQr {
  int m, g, lado;
};
GeometriaQr geometria_qr(int n);

// One filled rectangle per maximal run of dark modules in a row.
struct Retangulo {
  int x0, y0, x1, y1;
};
std::vector<Retangulo> retangulos_qr(const Matriz& matriz);

}  // namespace lurvana::doacao
