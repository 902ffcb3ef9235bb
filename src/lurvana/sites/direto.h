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

// A file a direct link served, with what its server said of it (what a later
// check for a newer version compares).
struct Baixado {
  std::filesystem::path arquivo;
  std::string url_final, etag, last_modified;
};
Baixado baixar(const std::string& url, const std::filesystem::path& dest_dir, const Log& log = {});
std::filesystem::path download(const std::string& url, const std::filesystem::path& dest_dir,
                               const Log& log = {});

// Has the file behind a link changed since it was installed? A conditional
// request (If-None-Match / If-Modified-Since) whose body, when the server
// sends one anyway, is not read. With neither an ETag nor a date recorded it
// only learns them (`mudou` false). Throws DiretoError (or TransporteError)
// when the server gives no usable answer.
struct Conferencia {
  bool mudou = false;
  std::string url_final, etag, last_modified;  // as the server says now
};
Conferencia conferir(const std::string& url, const std::string& etag,
                     const std::string& last_modified);

}  // namespace lurvana::direto
