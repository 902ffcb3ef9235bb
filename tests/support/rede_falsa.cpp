// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/rede_falsa.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "lurvana/platform/plataforma.h"
#include "lurvana/text/texto.h"

namespace apoio {

// ---------------------------------------------------------------- certificates

Certificados::Certificados(const std::vector<std::string>& nomes) {
  auto openssl = [](const std::vector<std::string>& args) {
    auto r = lurvana::platform::executar("/usr/bin/openssl", args, std::chrono::seconds(60));
    if (r.status != 0) throw std::runtime_error("openssl falhou: " + args.front());
  };
  const std::string d = pasta_.path().string() + "/";
  openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "ca.key", "-out",
           d + "ca.pem", "-days", "2", "-subj", "/CN=Tervalho Teste CA", "-addext",
           "basicConstraints=critical,CA:TRUE", "-addext",
           "keyUsage=critical,keyCertSign,cRLSign"});
  openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "servidor.key", "-out",
           d + "servidor.csr", "-subj", "/CN=" + nomes.front()});
  std::string san = "subjectAltName=";
  for (std::size_t i = 0; i < nomes.size(); ++i) san += (i ? ",DNS:" : "DNS:") + nomes[i];
  escrever(pasta_.path() / "ext.cnf",
           san +
               "\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
               "extendedKeyUsage=serverAuth\n");
  openssl({"x509", "-req", "-in", d + "servidor.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key",
           "-CAcreateserial", "-out", d + "servidor.pem", "-days", "2", "-extfile", d + "ext.cnf"});
}

// ---------------------------------------------------------------- HTTPS front

namespace {

// The fake sites' path for a host and a target.
std::string caminho_para(const std::string& host_com_porta, const std::string& alvo) {
  std::string host = lurvana::text::lower_ascii(host_com_porta.substr(0, host_com_porta.find(':')));
  if (host == "www.thesimsresource.com" || host == "thesimsresource.com") return "/tsr" + alvo;
  if (host == "drop-api.ea.com") return "/galeria" + alvo;
  if (host == "api.cfwidget.com") return "/cfapi" + alvo;
  if (host == "edge.forgecdn.net") return "/cdn" + alvo;
  return "/hosts/" + host + alvo;
}

}  // namespace

FrenteHttps::FrenteHttps(const Certificados& c, int porta_sites)
    : FrenteHttps(c.cert(), c.chave(), porta_sites) {}

FrenteHttps::FrenteHttps(const fs::path& cert, const fs::path& chave, int porta_sites)
    : srv_(std::make_unique<httplib::SSLServer>(cert.c_str(), chave.c_str())) {
  auto repassar = [porta_sites](const httplib::Request& req, httplib::Response& res) {
    httplib::Client cli("127.0.0.1", porta_sites);
    cli.set_follow_location(false);
    cli.set_decompress(true);
    cli.set_read_timeout(60, 0);
    httplib::Headers h;
    for (const auto& [k, v] : req.headers) {
      std::string baixo = lurvana::text::lower_ascii(k);
      if (baixo == "host" || baixo == "accept-encoding" || baixo == "connection" ||
          baixo.rfind("remote_", 0) == 0 || baixo.rfind("local_", 0) == 0)
        continue;
      h.emplace(k, v);
    }
    auto r = cli.Get(caminho_para(req.get_header_value("Host"), req.target), h);
    if (!r) {
      res.status = 502;
      return;
    }
    res.status = r->status;
    std::string tipo = "application/octet-stream";
    for (const auto& [k, v] : r->headers) {
      std::string baixo = lurvana::text::lower_ascii(k);
      if (baixo == "content-type") {
        tipo = v;
      } else if (baixo != "content-length" && baixo != "transfer-encoding" &&
                 baixo != "content-encoding" && baixo != "connection" && baixo != "keep-alive") {
        res.headers.emplace(k, v);
      }
    }
    res.set_content(r->body, tipo);
  };
  srv_->Get(R"(/.*)", repassar);
  porta_ = srv_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { srv_->listen_after_bind(); });
  while (!srv_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FrenteHttps::~FrenteHttps() {
  srv_->stop();
  if (thread_.joinable()) thread_.join();
}

// ---------------------------------------------------------------- proxy

namespace {

int conectar_local(int porta) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(porta));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

bool enviar_tudo(int s, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t k = ::send(s, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

// Copies bytes both ways until one side closes (or the proxy stops).
void tubo(int a, int b, const std::atomic<bool>& parar) {
  char buf[65536];
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  while (!parar) {
    int r = ::poll(fds, 2, 100);
    if (r < 0) break;
    if (r == 0) continue;
    bool fim = false;
    for (int i = 0; i < 2 && !fim; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
      if (n <= 0 || !enviar_tudo(fds[1 - i].fd, buf, static_cast<std::size_t>(n))) fim = true;
    }
    if (fim) break;
  }
}

}  // namespace

Proxy::Proxy(int porta_frente) : porta_frente_(porta_frente) {
  escuta_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int um = 1;
  ::setsockopt(escuta_, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(escuta_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(escuta_, 64) != 0) {
    throw std::runtime_error("proxy: bind/listen");
  }
  socklen_t len = sizeof a;
  ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&a), &len);
  porta_ = ntohs(a.sin_port);
  thread_ = std::thread([this] {
    while (!parar_) {
      pollfd p{escuta_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      int c = ::accept(escuta_, nullptr, nullptr);
      if (c < 0) continue;
      std::lock_guard g(mx_);
      conexoes_.emplace_back([this, c] { atender(c); });
    }
  });
}

Proxy::~Proxy() {
  parar_ = true;
  if (thread_.joinable()) thread_.join();
  std::vector<std::thread> cs;
  {
    std::lock_guard g(mx_);
    cs.swap(conexoes_);
  }
  for (auto& t : cs) t.join();
  ::close(escuta_);
}

std::vector<std::string> Proxy::hosts() {
  std::lock_guard g(mx_);
  return hosts_;
}

void Proxy::atender(int cliente) {
  std::string cabeca;
  char buf[4096];
  while (cabeca.find("\r\n\r\n") == std::string::npos && cabeca.size() < 65536 && !parar_) {
    pollfd p{cliente, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::recv(cliente, buf, sizeof buf, 0);
    if (n <= 0) break;
    cabeca.append(buf, static_cast<std::size_t>(n));
  }
  auto fim = cabeca.find("\r\n\r\n");
  auto linha_fim = cabeca.find("\r\n");
  if (fim == std::string::npos) {
    ::close(cliente);
    return;
  }
  std::string linha = cabeca.substr(0, linha_fim);
  std::string metodo = linha.substr(0, linha.find(' '));
  std::string alvo = linha.substr(metodo.size() + 1);
  std::string versao = alvo.substr(alvo.rfind(' ') + 1);
  alvo = alvo.substr(0, alvo.rfind(' '));
  int destino = -1;
  if (metodo == "CONNECT") {
    {
      std::lock_guard g(mx_);
      hosts_.push_back(alvo.substr(0, alvo.rfind(':')));
    }
    destino = conectar_local(porta_frente_);
    const std::string ok = destino >= 0 ? "HTTP/1.1 200 Connection established\r\n\r\n"
                                        : "HTTP/1.1 502 Bad Gateway\r\n\r\n";
    enviar_tudo(cliente, ok.data(), ok.size());
    if (destino >= 0 && cabeca.size() > fim + 4)
      enviar_tudo(destino, cabeca.data() + fim + 4, cabeca.size() - fim - 4);
  } else {
    // "GET http://127.0.0.1:PORT/path HTTP/1.1": loopback only.
    const std::string prefixo = "http://";
    std::string resto = alvo.rfind(prefixo, 0) == 0 ? alvo.substr(prefixo.size()) : "";
    std::string autoridade = resto.substr(0, resto.find('/'));
    std::string caminho = resto.size() > autoridade.size() ? resto.substr(autoridade.size()) : "/";
    std::string host = autoridade.substr(0, autoridade.find(':'));
    int porta = autoridade.find(':') == std::string::npos
                    ? 80
                    : std::atoi(autoridade.substr(autoridade.find(':') + 1).c_str());
    if (host == "127.0.0.1" || host == "localhost") destino = conectar_local(porta);
    if (destino < 0) {
      const std::string erro = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
      enviar_tudo(cliente, erro.data(), erro.size());
      ::close(cliente);
      return;
    }
    // One request per connection: a later one may be for another host.
    std::string campos;
    std::size_t i = linha_fim + 2;
    while (i < fim) {
      std::size_t j = cabeca.find("\r\n", i);
      std::string campo = cabeca.substr(i, j - i);
      std::string nome = lurvana::text::lower_ascii(campo.substr(0, campo.find(':')));
      if (nome != "connection" && nome != "proxy-connection") campos += campo + "\r\n";
      i = j + 2;
    }
    std::string nova = metodo + " " + caminho + " " + versao + "\r\n" + campos +
                       "Connection: close\r\n\r\n" + cabeca.substr(fim + 4);
    enviar_tudo(destino, nova.data(), nova.size());
  }
  if (destino >= 0) {
    tubo(cliente, destino, parar_);
    ::close(destino);
  }
  ::close(cliente);
}

}  // namespace apoio
