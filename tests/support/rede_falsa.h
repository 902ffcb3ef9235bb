// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fake sites under their real host names, as the shipped program reaches
// them: a test certificate authority, an HTTPS front on 127.0.0.1 that serves
// www.thesimsresource.com, drop-api.ea.com, api.cfwidget.com,
// edge.forgecdn.net and any other host from the fake sites, and an HTTP
// proxy on 127.0.0.1 that tunnels every CONNECT to that front. The program
// finds them through the standard https_proxy and SSL_CERT_FILE variables.
// Nothing leaves the machine: plain-HTTP requests are forwarded only to
// loopback addresses.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/apoio.h"

namespace httplib {
class SSLServer;
}

namespace apoio {

// A certificate authority and one server certificate for the given names,
// made with the openssl program in a temporary folder.
class Certificados {
 public:
  explicit Certificados(const std::vector<std::string>& nomes);
  fs::path ca() const { return pasta_.path() / "ca.pem"; }
  fs::path ca_chave() const { return pasta_.path() / "ca.key"; }
  fs::path cert() const { return pasta_.path() / "servidor.pem"; }
  fs::path chave() const { return pasta_.path() / "servidor.key"; }

 private:
  PastaTemp pasta_;
};

// HTTPS on 127.0.0.1: each request goes to the fake sites' plain server, its
// path chosen by the Host it was sent to.
class FrenteHttps {
 public:
  FrenteHttps(const Certificados& c, int porta_sites);
  // Any certificate and key (a self-signed one: the authority's own).
  FrenteHttps(const fs::path& cert, const fs::path& chave, int porta_sites);
  ~FrenteHttps();
  int porta() const { return porta_; }

 private:
  std::unique_ptr<httplib::SSLServer> srv_;
  std::thread thread_;
  int porta_ = 0;
};

// An HTTP proxy on 127.0.0.1: CONNECT to any host goes to the HTTPS front;
// absolute-form requests go to loopback addresses only.
class Proxy {
 public:
  explicit Proxy(int porta_frente);
  ~Proxy();
  int porta() const { return porta_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(porta_); }
  // Hosts asked for with CONNECT, in order.
  std::vector<std::string> hosts();

 private:
  void atender(int cliente);
  int escuta_ = -1;
  int porta_ = 0;
  int porta_frente_ = 0;
  std::atomic<bool> parar_{false};
  std::thread thread_;
  std::mutex mx_;
  std::vector<std::string> hosts_;
  std::vector<std::thread> conexoes_;
};

}  // namespace apoio
