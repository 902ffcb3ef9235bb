// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// JSON files read in time linear in their size: the stores can hold tens of
// thousands of entries, and a player's file may be damaged or odd.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "lurvana/limites.h"

namespace lurvana::store {

// Keys keep the order they were written in, as the stores require.
using Json = nlohmann::ordered_json;

// Stores nested deeper than this are unusable.

// Parses JSON text in linear time (any value at the top); nothing when it
// cannot be used (invalid, or nested deeper than limites::PROFUNDIDADE_STORE).
std::optional<Json> parse_linear(std::string_view dados);
// Reads a JSON object file the same way; nothing when missing, not a regular
// file, or unusable (a byte-order mark included).
std::optional<Json> ler_objeto_json(const std::filesystem::path& arquivo);
// A whole regular file's bytes; nothing when it cannot be opened or read
// (`ec`, when given, says why).
std::optional<std::string> ler_bytes(const std::filesystem::path& arquivo,
                                     std::error_code* ec = nullptr);
// At most `maximo` bytes from the start of a regular file; nothing when it
// cannot be opened.
std::optional<std::string> ler_inicio(const std::filesystem::path& arquivo, std::size_t maximo);

}  // namespace lurvana::store
