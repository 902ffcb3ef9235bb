// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Sims Resource: item id in a link, the browser-like session, the item
// page reader and the visitor download flow.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lurvana/limites.h"
#include "lurvana/log.h"
#include "lurvana/net/http.h"
#include "lurvana/sites/links.h"

namespace lurvana::tsr {

class TsrError : public SiteError {
 public:
  explicit TsrError(const std::string& msg, CodigoSite codigo = CodigoSite::outro)
      : SiteError(msg, codigo) {}
};

std::string base();
extern const net::Pares AJAX_HEADERS;

struct ItemInfo {
  std::string item_id;
  std::string title;
  std::vector<std::string> required_ids;
  std::vector<ExternalLink> external_links;
  std::string imagem;  // the page's preview picture ("" none)
};

std::optional<std::string> parse_item_id(const std::string& link);
// The item's page (what the reader fetches and the browser opens).
std::string pagina_do_item(const std::string& item_id);

std::unique_ptr<net::Sessao> new_session();
ItemInfo fetch_item_info(net::Sessao& s, const std::string& item_id);
// The page reader on an already decoded page text.
ItemInfo ler_pagina(const std::string& texto, const std::string& item_id);
std::optional<std::string> _block_for(const std::string& texto, const std::string& chave,
                                      const std::string& item_id);

std::filesystem::path download_item(net::Sessao& s, const std::string& item_id,
                                    const std::filesystem::path& dest_dir, const Log& log = {},
                                    int max_polls = limites::TSR_CONSULTAS);
std::string _filename_from_headers(const net::Resposta& resp, const std::string& fallback);

}  // namespace lurvana::tsr
