// SPDX-License-Identifier: GPL-3.0-or-later
// Addresses: read with libcurl's own parser, so the host checked is the host
// libcurl connects to; escaped as a browser sends them.
#include <memory>
#include <mutex>

#include "lurvana/net/http.h"
#include "lurvana/net/interno.h"
#include "lurvana/text/texto.h"
#include "lurvana/text/web.h"

namespace lurvana::net {

namespace detail {

void iniciar_curl() {
  static std::once_flag uma;
  std::call_once(uma, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace detail

using detail::iniciar_curl;

std::optional<PartesUrl> partes_url(const std::string& url) {
  iniciar_curl();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u ||
      curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  auto parte = [&](CURLUPart qual) -> std::optional<std::string> {
    char* v = nullptr;
    if (curl_url_get(u.get(), qual, &v, 0) != CURLUE_OK || !v) return std::nullopt;
    std::string s = v;
    curl_free(v);
    return s;
  };
  auto esquema = parte(CURLUPART_SCHEME);
  auto host = parte(CURLUPART_HOST);
  if (!esquema || !host || host->empty()) return std::nullopt;
  PartesUrl r;
  r.esquema = text::lower_ascii(*esquema);
  r.host = text::lower_ascii(*host);
  if (r.host.size() > 1 && r.host.back() == '.') r.host.pop_back();
  r.porta = parte(CURLUPART_PORT).value_or("");
  r.credenciais = parte(CURLUPART_USER).has_value() || parte(CURLUPART_PASSWORD).has_value();
  return r;
}

std::string host_de(const std::string& url) {
  if (auto p = partes_url(url)) return p->porta.empty() ? p->host : p->host + ":" + p->porta;
  auto i = url.find("://");
  std::string resto = i == std::string::npos ? url : url.substr(i + 3);
  return resto.substr(0, resto.find_first_of("/?#"));
}

bool host_dentro(const std::string& url, const std::vector<std::string>& dominios) {
  auto p = partes_url(url);
  if (!p) return false;
  const std::string& h = p->host;
  for (const auto& d : dominios) {
    const std::string dom = text::lower_ascii(d);
    if (dom.empty()) continue;
    if (h == dom ||
        (h.size() > dom.size() && h.compare(h.size() - dom.size(), dom.size(), dom) == 0 &&
         h[h.size() - dom.size() - 1] == '.'))
      return true;
  }
  return false;
}

bool pode_levar_segredo(const std::string& url, const std::vector<std::string>& dominios,
                        bool http) {
  auto p = partes_url(url);
  if (!p || p->credenciais) return false;
  if (p->esquema != "https" && !(http && p->esquema == "http")) return false;
  return host_dentro(url, dominios);
}

std::string montar_url(const Pedido& p) {
  std::string base = text::escapar_url(p.url);
  if (p.query.empty()) return base;
  return base + (base.find('?') == std::string::npos ? "?" : "&") + text::query_string(p.query);
}

}  // namespace lurvana::net
