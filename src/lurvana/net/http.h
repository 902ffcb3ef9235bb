// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// HTTP on libcurl: plain requests and the browser-like session (cookies kept
// across requests, a desktop browser's headers, anti-bot challenges recognised).
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lurvana/erros.h"

namespace lurvana::net {

// No connection, a time-out, a refused address or an anti-bot challenge.
class TransporteError : public SiteError {
 public:
  enum class Tipo { conexao, tempo, desafio, certificado, outro };
  explicit TransporteError(const std::string& msg, Tipo tipo = Tipo::outro)
      : SiteError(msg, codigo_de(tipo)), tipo(tipo) {}
  Tipo tipo;

 private:
  static CodigoSite codigo_de(Tipo t) {
    switch (t) {
      case Tipo::desafio:
        return CodigoSite::desafio;
      case Tipo::conexao:
      case Tipo::tempo:
      case Tipo::certificado:
        return CodigoSite::conexao;
      case Tipo::outro:
        break;
    }
    return CodigoSite::outro;
  }
};

using Pares = std::vector<std::pair<std::string, std::string>>;

struct Pedido {
  std::string url;
  Pares query;    // appended in this order, form-encoded
  Pares headers;  // extra request headers
  // Connection set-up, and the longest wait with no data at all.
  std::chrono::milliseconds timeout{30000};
  // Headers sent only to hosts under these domains (a player's key), also
  // after a redirect: a redirect elsewhere never carries them. Only over
  // HTTPS unless `restritos_em_http`, and never to an address with user
  // information in it.
  Pares headers_restritos{};
  std::vector<std::string> dominios_restritos{};
  bool restritos_em_http = false;
  // The longest answer read whole (0: the usual cap); a longer one fails.
  std::size_t max_bytes = 0;
};

struct Resposta {
  long status = 0;
  std::string url_final;
  std::map<std::string, std::string> headers;  // names lower-cased; the last value wins
  std::string corpo;
  bool recusado = false;  // the Destino declined the body: nothing was written
  std::string header(const std::string& nome) const;
};

// Chooses where a streamed body goes once the final answer's headers are known
// (only called for status 200). An empty path declines the body: the transfer
// stops and nothing is written.
using Destino = std::function<std::filesystem::path(const Resposta&)>;

class Sessao {
 public:
  // `navegador`: cookies and a desktop browser's headers.
  explicit Sessao(bool navegador = true);
  ~Sessao();
  Sessao(const Sessao&) = delete;
  Sessao& operator=(const Sessao&) = delete;

  // Reads the whole body (up to the cap on answers read whole).
  Resposta get(const Pedido& p);
  // Streams a 200 body to the file `destino` names, in 65,536-byte chunks;
  // any other status leaves no file and keeps (a prefix of) the body.
  Resposta baixar(const Pedido& p, const Destino& destino);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The full address with its query, escaped as a browser sends it.
std::string montar_url(const Pedido& p);
// A Cloudflare challenge answer: "cf-mitigated: challenge", or 403/429/503
// whose body carries the challenge page's markers.
bool eh_desafio(long status, const std::map<std::string, std::string>& headers,
                std::string_view corpo);

// An address as libcurl reads it: the host is the one it connects to.
struct PartesUrl {
  std::string esquema;       // lower-case
  std::string host;          // lower-case, without a final dot ("[::1]" for IPv6)
  std::string porta;         // as written; empty when none
  bool credenciais = false;  // "user@" or "user:password@" before the host
};
// Nothing when libcurl cannot read the address.
std::optional<PartesUrl> partes_url(const std::string& url);
// "host" or "host:port" for messages (the address itself when unreadable).
std::string host_de(const std::string& url);
// Is the host libcurl connects to one of the domains or below one of them?
bool host_dentro(const std::string& url, const std::vector<std::string>& dominios);
// May a secret meant for these domains go to this address? Only to such a
// host, over HTTPS (or HTTP when `http` is allowed), with no user information.
bool pode_levar_segredo(const std::string& url, const std::vector<std::string>& dominios,
                        bool http = false);

}  // namespace lurvana::net
