// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fake remote sites on a real HTTP server at 127.0.0.1, for the tests and the
// demo: The Sims Resource (home page with a cookie, item pages, the ticket,
// waiting page and poll endpoints, files, a challenge page). Every request is
// recorded so tests can check query order, headers and cookies.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace apoio {

struct Requisicao {
  std::string metodo, caminho, target;         // target: path and query exactly as sent
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string header(const std::string& nome) const;
};

struct ItemTsr {
  std::string pagina;  // the details page; empty gives 404
  int status_pagina = 200;
  bool desafio = false;             // the details page answers with a Cloudflare challenge
  std::string ticket;               // raw initDownload answer; empty gives the usual one
  std::vector<std::string> polls;   // raw poll answers in order; then the file address
  std::string content_disposition;  // empty sends none
  std::string conteudo = "conteudo";
  int status_arquivo = 200;
};

class SitesFalsos {
 public:
  SitesFalsos();
  ~SitesFalsos();
  std::string raiz() const;      // http://127.0.0.1:PORT
  std::string tsr_base() const;  // raiz() + "/tsr"

  void item_tsr(const std::string& id, ItemTsr item);
  // Any other path of the server: status, headers and body.
  void rota(const std::string& caminho, int status, std::map<std::string, std::string> headers,
            std::string corpo, int atraso_ms = 0);
  // Answers in turn, the last one repeating.
  struct Resposta {
    int status;
    std::map<std::string, std::string> headers;
    std::string corpo;
  };
  void rota_sequencia(const std::string& caminho, std::vector<Resposta> respostas);
  // Announces `anunciado` bytes, sends `corpo` and drops the connection.
  void rota_cortada(const std::string& caminho, std::size_t anunciado, std::string corpo);
  // A chunked body sent piece by piece, `intervalo_ms` apart; with `sem_fim`
  // the last piece repeats until the client goes away (or 1 GiB was sent).
  // A body of known length sent at about `bytes_por_segundo` (the demo's large download).
  void rota_lenta(const std::string& caminho, std::string corpo, std::size_t bytes_por_segundo);
  void rota_em_pedacos(const std::string& caminho, int status, std::vector<std::string> pedacos,
                       int intervalo_ms, bool sem_fim = false);

  // The most requests of delayed routes (atraso_ms) answered at one time.
  int maximo_simultaneo();
  std::vector<Requisicao> requisicoes();
  void limpar_registro();

 private:
  void registrar(const void* req);
  std::unique_ptr<httplib::Server> srv_;
  std::thread thread_;
  int porta_ = 0;
  std::mutex mx_;
  std::map<std::string, ItemTsr> itens_;
  std::map<std::string, std::size_t> polls_feitos_;
  struct Rota {
    int status;
    std::map<std::string, std::string> headers;
    std::string corpo;
    int atraso_ms = 0;
    std::size_t anunciado = 0;  // > 0: the body is cut short
  };
  std::map<std::string, std::vector<Rota>> rotas_;
  std::map<std::string, std::size_t> usos_;
  std::map<std::string, std::function<void(void*)>> em_pedacos_;
  std::vector<Requisicao> registro_;
  std::atomic<int> em_andamento_{0};
  int maximo_simultaneo_ = 0;
};

// Points the context's endpoints at the fake sites and records every wait.
struct EnderecosFalsos {
  explicit EnderecosFalsos(SitesFalsos& s);
  std::vector<long long> esperas_ms();

 private:
  std::shared_ptr<std::mutex> mx_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<long long>> esperas_ = std::make_shared<std::vector<long long>>();
};

}  // namespace apoio
