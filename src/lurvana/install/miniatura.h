// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An item's picture from the player's own disk: a package's thumbnail (a
// JPEG the game's tools write, with its alpha mask as a PNG in an "ALFA"
// block, or a plain PNG), stored as it is, zlib-compressed or with the
// game's own compression (RefPack); a tray item's preview; a page's preview
// the program downloaded. Here only the bytes are found, decompressed and
// checked (headers, sizes), bounded; the window decodes them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lurvana/install/dbpf.h"

namespace lurvana::miniatura {

// The game's compression (RefPack): the bytes it holds, or nothing when the
// stream is cut, malformed, or holds more than `maximo` bytes. Never reads
// or writes past its bounds.
std::optional<std::string> descomprimir_refpack(std::string_view dados, std::size_t maximo);
// A zlib stream of `esperado` bytes (at most `maximo`).
std::optional<std::string> descomprimir_zlib(std::string_view dados, std::size_t esperado,
                                             std::size_t maximo);

enum class Formato { jpeg, png };
// A picture's bytes, checked: its format and size read from its own headers,
// and a JPEG's alpha mask (a PNG) when it has one.
struct Imagem {
  Formato formato = Formato::jpeg;
  std::string dados;  // the whole JPEG or PNG
  std::string alfa;   // the mask's PNG ("" when none)
  int largura = 0, altura = 0;
};

// The picture in `dados` (a JPEG with or without ALFA, or a PNG); nothing,
// with `motivo`, when it is none, is cut, or is larger than the limits.
std::optional<Imagem> ler_imagem(std::string_view dados, std::string* motivo = nullptr);
// The picture of a package's thumbnail resource as stored (`local` says how).
std::optional<Imagem> ler_recurso(std::string_view armazenado, const dbpf::Local& local,
                                  std::string* motivo = nullptr);
// Read from the package at its place.
std::optional<Imagem> ler_do_pacote(const std::filesystem::path& pacote, const dbpf::Local& local,
                                    std::string* motivo = nullptr);
// A tray file's own preview (.hhi, .sgi, .bpi, .rmi: a JPEG after a header).
std::optional<Imagem> ler_da_bandeja(const std::filesystem::path& arquivo);
// The picture of any file that gives one: a package (its first thumbnail),
// a tray file, or an image (.jpg, .png) the program saved.
std::optional<Imagem> ler_de_arquivo(const std::filesystem::path& arquivo,
                                     std::string* motivo = nullptr);

// Which files give an item its picture, by extension: packages, tray
// previews, images.
bool pode_ter_imagem(std::string_view nome);

}  // namespace lurvana::miniatura
