// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text files the game and text editors write: UTF-8 (with or without its
// mark) or UTF-16 with its byte-order mark. Read as UTF-8, written back in the
// file's own encoding.
#include <string>

namespace lurvana::text {

enum class Codificacao { utf8, utf8_bom, utf16le, utf16be };

// The bytes as UTF-8, and the encoding they were in (by the byte-order mark;
// none: UTF-8).
std::string decodificar(const std::string& bytes, Codificacao* cod);
// UTF-8 text in `cod`, with its mark.
std::string codificar(const std::string& utf8, Codificacao cod);

}  // namespace lurvana::text
