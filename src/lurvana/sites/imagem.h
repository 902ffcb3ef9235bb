// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A page's picture (TSR's preview, a CurseForge project's thumbnail, a
// Gallery item's image), fetched once when the item is installed and kept
// with the program's records under the entry's name.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace lurvana::sites {

// Fetches `url` (http or https, its host one of `hosts` or below one) and
// keeps it as the picture of the entry `nome`: at most MINIATURA_MAX_BYTES,
// a JPEG or a PNG by its first bytes. Nothing on success, else why not, in
// a few Portuguese words for one log line.
std::optional<std::string> guardar_imagem(const std::string& url,
                                          const std::vector<std::string>& hosts,
                                          const std::string& nome);

// "jpg", "png" or "" (neither) by a picture's first bytes.
std::string tipo_de_imagem(const std::string& bytes);

// The picture of a Gallery item: the first address among the members the
// interface uses for it ("" none).
std::string imagem_da_galeria(const nlohmann::json& item);

}  // namespace lurvana::sites
