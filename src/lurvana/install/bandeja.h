// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The game's tray items (Tray/…!0x….trayitem): a header of two 32-bit words
// and then the item's metadata as protocol-buffer fields, whose field 4 is
// the name the player gave the household, lot or room.
#include <optional>
#include <string>
#include <string_view>

namespace lurvana::bandeja {

// The name a .trayitem gives, as valid UTF-8 without control characters,
// trimmed and cut at NOME_MAX_BYTES; nothing when it gives none or its
// bytes are not such a file.
std::optional<std::string> nome_do_item(std::string_view bytes);

// The first bytes of a .trayitem that are read for its name.
inline constexpr std::size_t LEITURA_MAX_BYTES = std::size_t{64} * 1024;
inline constexpr std::size_t NOME_MAX_BYTES = 120;

}  // namespace lurvana::bandeja
