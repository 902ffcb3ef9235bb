// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/sites_falsos.h"

#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "lurvana/config/config.h"
#include "lurvana/text/texto.h"

namespace apoio {

std::string Requisicao::header(const std::string& nome) const {
  auto it = headers.find(lurvana::text::lower_ascii(nome));
  return it == headers.end() ? std::string() : it->second;
}

static std::string desafio_html() {
  std::ifstream in(std::string(LURVANA_FIXTURES) +
                   "/cloudflare/cloudflare-challenge-403-managed.html");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

SitesFalsos::SitesFalsos() : srv_(std::make_unique<httplib::Server>()) {
  auto& s = *srv_;
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    registrar(&req);
    return httplib::Server::HandlerResponse::Unhandled;
  });

  s.Get("/tsr/", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "visitante=sim; Path=/");
    res.set_content("<html><title>The Sims Resource</title></html>", "text/html; charset=utf-8");
  });
  s.Get(R"(/tsr/downloads/details/id/(\d+)/)",
        [this](const httplib::Request& req, httplib::Response& res) {
          std::lock_guard g(mx_);
          auto it = itens_.find(req.matches[1]);
          if (it == itens_.end() || it->second.pagina.empty()) {
            res.status = 404;
            res.set_content("<html><title>Not found</title></html>", "text/html");
            return;
          }
          if (it->second.desafio) {
            res.status = 403;
            res.set_header("cf-mitigated", "challenge");
            res.set_content(desafio_html(), "text/html; charset=UTF-8");
            return;
          }
          res.status = it->second.status_pagina;
          res.set_content(it->second.pagina, "text/html; charset=utf-8");
        });
  s.Get("/tsr/ajax.php", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard g(mx_);
    std::string id = req.get_param_value("itemid");
    auto it = itens_.find(id);
    std::string a = req.get_param_value("a");
    if (a == "initDownload") {
      std::string corpo = it != itens_.end() && !it->second.ticket.empty()
                              ? it->second.ticket
                              : R"({"ticket":"T)" + id +
                                    R"(","url":"\/downloads\/download\/itemId\/)" + id + R"(\/"})";
      res.set_content(corpo, "application/json");
      return;
    }
    if (a == "getdownloadurl") {
      std::size_t n = polls_feitos_[id]++;
      if (it != itens_.end() && n < it->second.polls.size()) {
        res.set_content(it->second.polls[n], "application/json");
      } else {
        res.set_content(R"({"url":")" + raiz() + "/tsr/arquivos/" + id + R"("})",
                        "application/json");
      }
      return;
    }
    res.status = 400;
  });
  s.Get(R"(/tsr/downloads/download/itemId/(\d+)/)",
        [](const httplib::Request& req, httplib::Response& res) {
          res.set_header("Set-Cookie", "espera=" + std::string(req.matches[1]) + "; Path=/");
          res.set_content("<html>Aguarde...</html>", "text/html");
        });
  s.Get(R"(/tsr/arquivos/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard g(mx_);
    auto it = itens_.find(req.matches[1]);
    if (it == itens_.end()) {
      res.status = 404;
      return;
    }
    res.status = it->second.status_arquivo;
    if (!it->second.content_disposition.empty()) {
      res.set_header("Content-Disposition", it->second.content_disposition);
    }
    res.set_content(it->second.conteudo, "application/octet-stream");
  });
  auto rota_generica = [this](const httplib::Request& req, httplib::Response& res) {
    Rota r;
    {
      std::lock_guard g(mx_);
      if (auto p = em_pedacos_.find(req.path); p != em_pedacos_.end()) {
        p->second(&res);
        return;
      }
      auto it = rotas_.find(req.path);
      if (it == rotas_.end() || it->second.empty()) {
        res.status = 404;
        res.set_content("<html><body>404</body></html>", "text/html");
        return;
      }
      std::size_t n = usos_[req.path]++;
      r = it->second[std::min(n, it->second.size() - 1)];
    }
    if (r.atraso_ms) {
      const int agora = ++em_andamento_;
      {
        std::lock_guard g(mx_);
        maximo_simultaneo_ = std::max(maximo_simultaneo_, agora);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(r.atraso_ms));
      --em_andamento_;
    }
    if (r.anunciado) {
      auto corpo = std::make_shared<std::string>(r.corpo);
      res.set_content_provider(r.anunciado, "application/octet-stream",
                               [corpo](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset < corpo->size()) {
                                   sink.write(corpo->data() + offset, corpo->size() - offset);
                                   return true;
                                 }
                                 return false;  // drop the connection mid-body
                               });
      return;
    }
    auto it = &r;
    res.status = it->status;
    std::string tipo = "application/octet-stream";
    for (const auto& [k, v] : it->headers) {
      if (lurvana::text::lower_ascii(k) == "content-type")
        tipo = v;
      else
        res.set_header(k, v);
    }
    res.set_content(it->corpo, tipo);
  };
  s.Get(R"(/.*)", rota_generica);

  porta_ = s.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { srv_->listen_after_bind(); });
  while (!srv_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

SitesFalsos::~SitesFalsos() {
  srv_->stop();
  if (thread_.joinable()) thread_.join();
}

int SitesFalsos::maximo_simultaneo() {
  std::lock_guard g(mx_);
  return maximo_simultaneo_;
}

std::string SitesFalsos::raiz() const { return "http://127.0.0.1:" + std::to_string(porta_); }
std::string SitesFalsos::tsr_base() const { return raiz() + "/tsr"; }

void SitesFalsos::item_tsr(const std::string& id, ItemTsr item) {
  std::lock_guard g(mx_);
  itens_[id] = std::move(item);
  polls_feitos_[id] = 0;
}

void SitesFalsos::rota(const std::string& caminho, int status,
                       std::map<std::string, std::string> headers, std::string corpo,
                       int atraso_ms) {
  std::lock_guard g(mx_);
  rotas_[caminho] = {{status, std::move(headers), std::move(corpo), atraso_ms, 0}};
  usos_[caminho] = 0;
}

void SitesFalsos::rota_sequencia(const std::string& caminho, std::vector<Resposta> respostas) {
  std::lock_guard g(mx_);
  auto& v = rotas_[caminho];
  v.clear();
  for (auto& r : respostas) v.push_back({r.status, std::move(r.headers), std::move(r.corpo), 0, 0});
  usos_[caminho] = 0;
}

void SitesFalsos::rota_cortada(const std::string& caminho, std::size_t anunciado,
                               std::string corpo) {
  std::lock_guard g(mx_);
  rotas_[caminho] = {{200, {}, std::move(corpo), 0, anunciado}};
  usos_[caminho] = 0;
}

void SitesFalsos::rota_lenta(const std::string& caminho, std::string corpo,
                             std::size_t bytes_por_segundo) {
  auto dados = std::make_shared<std::string>(std::move(corpo));
  std::lock_guard g(mx_);
  em_pedacos_[caminho] = [dados, bytes_por_segundo](void* resposta) {
    auto& res = *static_cast<httplib::Response*>(resposta);
    res.set_content_provider(
        dados->size(), "application/zip",
        [dados, bytes_por_segundo](size_t off, size_t len, httplib::DataSink& sink) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          std::size_t n = std::min({len, dados->size() - off, bytes_por_segundo / 10});
          return sink.write(dados->data() + off, n);
        });
  };
}

void SitesFalsos::rota_em_pedacos(const std::string& caminho, int status,
                                  std::vector<std::string> pedacos, int intervalo_ms,
                                  bool sem_fim) {
  std::lock_guard g(mx_);
  em_pedacos_[caminho] = [partes = std::make_shared<std::vector<std::string>>(std::move(pedacos)),
                          status, intervalo_ms, sem_fim](void* resposta) {
    auto& res = *static_cast<httplib::Response*>(resposta);
    res.status = status;
    auto enviado = std::make_shared<std::size_t>(0);
    auto bytes = std::make_shared<std::size_t>(0);
    res.set_chunked_content_provider(
        "application/octet-stream", [=](size_t, httplib::DataSink& sink) {
          if (*enviado > 0 && intervalo_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(intervalo_ms));
          if (!sink.is_writable()) return false;
          if (*enviado >= partes->size() && (!sem_fim || partes->empty() || *bytes > (1u << 30))) {
            sink.done();
            return true;
          }
          const std::string& p = (*partes)[std::min(*enviado, partes->size() - 1)];
          ++*enviado;
          *bytes += p.size();
          return sink.write(p.data(), p.size());
        });
  };
}

void SitesFalsos::registrar(const void* r) {
  const auto& req = *static_cast<const httplib::Request*>(r);
  Requisicao q;
  q.metodo = req.method;
  q.caminho = req.path;
  q.target = req.target;
  for (const auto& [k, v] : req.headers) q.headers[lurvana::text::lower_ascii(k)] = v;
  std::lock_guard g(mx_);
  registro_.push_back(std::move(q));
}

std::vector<Requisicao> SitesFalsos::requisicoes() {
  std::lock_guard g(mx_);
  return registro_;
}

void SitesFalsos::limpar_registro() {
  std::lock_guard g(mx_);
  registro_.clear();
}

EnderecosFalsos::EnderecosFalsos(SitesFalsos& s) {
  auto& a = lurvana::config::ambiente();
  a.tsr_base = s.tsr_base();
  a.galeria_api = s.raiz() + "/galeria/ugx/the-sims-4";
  a.cf_api = s.raiz() + "/cfapi/";
  a.cf_cdn = s.raiz() + "/cdn/files/{a}/{b}/{name}";
  a.imagens_tsr = a.imagens_curseforge = a.imagens_galeria = {"127.0.0.1"};
  auto mx = mx_;
  auto esperas = esperas_;
  a.dormir = [mx, esperas](std::chrono::milliseconds ms) {
    std::lock_guard g(*mx);
    esperas->push_back(ms.count());
  };
}

std::vector<long long> EnderecosFalsos::esperas_ms() {
  std::lock_guard g(*mx_);
  return *esperas_;
}

}  // namespace apoio
