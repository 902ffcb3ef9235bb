// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Links that serve a file directly.
#include <filesystem>
#include <set>
#include <string>

#include "lurvana/archive/archive.h"
#include "lurvana/config/config.h"
#include "lurvana/erros.h"
#include "lurvana/log.h"
#include "lurvana/net/http.h"

namespace lurvana::direto {

class DiretoError : public SiteError {
 public:
  explicit DiretoError(const std::string& msg, CodigoSite codigo = CodigoSite::outro)
      : SiteError(msg, codigo) {}
};

// Archives and game files: what a direct link may serve.
inline constexpr auto EXTS_CONHECIDAS =
    text::unir(text::unir(archives::ARCHIVE_EXTS, config::MODS_EXTS), config::TRAY_EXTS);

std::string _nome_do_download(const net::Resposta& resp, const std::string& url);
std::filesystem::path download(const std::string& url, const std::filesystem::path& dest_dir,
                               const Log& log = {});

}  // namespace lurvana::direto
