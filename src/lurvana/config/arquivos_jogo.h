// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a file is to the game, by its extension (any case), and how deep
// below Mods the game reads it: the one place that says it.
#include <cstddef>
#include <optional>
#include <string_view>

#include "lurvana/config/ambiente.h"
#include "lurvana/text/texto.h"

namespace lurvana::config {

enum class TipoArquivo {
  pacote,      // .package: custom content
  script,      // .ts4script: a script mod (a ZIP the game runs)
  tray,        // Sims, houses, lots and rooms (TRAY_EXTS)
  compactado,  // .zip, .rar, .7z: not read by the game until unpacked
  outro,
};

inline TipoArquivo tipo_de_arquivo(std::string_view nome) {
  const std::string ext = text::lower_ascii(text::extensao(nome));
  if (ext == ".package") return TipoArquivo::pacote;
  if (ext == ".ts4script") return TipoArquivo::script;
  if (TRAY_EXTS.count(ext)) return TipoArquivo::tray;
  if (ext == ".zip" || ext == ".rar" || ext == ".7z") return TipoArquivo::compactado;
  return TipoArquivo::outro;
}

// A file the game reads (a mod or a tray file).
inline bool do_jogo(TipoArquivo t) {
  return t == TipoArquivo::pacote || t == TipoArquivo::script || t == TipoArquivo::tray;
}

// How many folders may lie between Mods and a file of this kind for the
// game to read it: five for packages (Resource.cfg's default), one for
// script mods; nothing for what the game does not read in Mods.
inline std::optional<std::size_t> pastas_lidas(TipoArquivo t) {
  if (t == TipoArquivo::pacote) return 5;
  if (t == TipoArquivo::script) return 1;
  return std::nullopt;
}

}  // namespace lurvana::config
