// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP session on libcurl: plain requests and the browser-like session,
// bodies streamed to a file, redirects that carry a secret followed one by one.
#include "lurvana/net/http.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "lurvana/andamento.h"
#include "lurvana/limites.h"
#include "lurvana/net/interno.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/platform/so.h"
#include "lurvana/text/texto.h"

namespace lurvana::net {

namespace fs = std::filesystem;

namespace {

// What a current desktop browser sends.
const char* const USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36";
const char* const ACCEPT =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,*/*;q=0.8";
const char* const ACCEPT_LANGUAGE = "pt-BR,pt;q=0.9,en-US;q=0.8,en;q=0.7";

using Clock = std::chrono::steady_clock;

}  // namespace

struct Sessao::Impl {
  CURL* curl = nullptr;
  bool navegador = true;
  bool cookies_ativos = false;

  // State of one transfer.
  Resposta* r = nullptr;
  const Destino* destino = nullptr;
  FILE* arquivo = nullptr;
  fs::path caminho;
  bool decidido = false;
  std::size_t limite_corpo = limites::RESPOSTA_MAX_BYTES;
  bool grande_demais = false;
  bool erro_escrita = false;
  int errno_escrita = 0;
  int errno_arquivo = 0;
  bool abrir_falhou = false;
  bool prefixo_completo = false;  // an error page cut once its prefix was in hand
  // The longest wait with no data, and when data last arrived.
  Clock::duration espera_max{};
  Clock::time_point ultimo_dado{};
  bool sem_dados = false;
  bool cancelado = false;
  std::optional<MedidorDownload> medidor;

  void chegou_dado() { ultimo_dado = Clock::now(); }

  // Called by libcurl at least once a second, also while nothing arrives.
  static int ao_progresso(void* u, curl_off_t total, curl_off_t recebidos, curl_off_t, curl_off_t) {
    auto* self = static_cast<Impl*>(u);
    if (cancelamento_pedido()) {
      self->cancelado = true;
      return 1;  // aborts the transfer
    }
    if (Clock::now() - self->ultimo_dado > self->espera_max) {
      self->sem_dados = true;
      return 1;
    }
    // A file being written: bytes, percent, speed, time left.
    if (self->arquivo) {
      if (!self->medidor) self->medidor.emplace(text::path_to_utf8(self->caminho.filename()));
      if (auto t = self->medidor->amostra(MedidorDownload::Relogio::now(), recebidos, total))
        relatar(t->first, t->second);
    }
    return 0;
  }

  static size_t ao_cabecalho(char* b, size_t sz, size_t n, void* u) {
    auto* self = static_cast<Impl*>(u);
    self->chegou_dado();
    std::string linha(b, sz * n);
    if (linha.rfind("HTTP/", 0) == 0) {
      self->r->headers.clear();  // a new answer (after a redirect)
    } else if (auto c = linha.find(':'); c != std::string::npos) {
      std::string nome = text::lower_ascii(linha.substr(0, c));
      std::string valor = linha.substr(c + 1);
      while (!valor.empty() && (valor.back() == '\r' || valor.back() == '\n')) valor.pop_back();
      std::size_t a = 0;
      while (a < valor.size() && (valor[a] == ' ' || valor[a] == '\t')) ++a;
      self->r->headers[nome] = valor.substr(a);
    }
    return sz * n;
  }

  void decidir() {
    decidido = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r->status);
    if (!destino) return;
    if (r->status != 200 || eh_desafio(r->status, r->headers, {})) return;
    char* efetivo = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &efetivo);
    if (efetivo) r->url_final = efetivo;
    caminho = (*destino)(*r);
    if (caminho.empty()) {
      r->recusado = true;
      return;
    }
    arquivo = platform::abrir_arquivo(caminho, "wb");
    if (!arquivo) {
      abrir_falhou = true;
      errno_arquivo = errno;
    }
  }

  static size_t ao_corpo(char* b, size_t sz, size_t n, void* u) {
    auto* self = static_cast<Impl*>(u);
    size_t total = sz * n;
    self->chegou_dado();
    if (!self->decidido) self->decidir();
    if (self->abrir_falhou || self->r->recusado) return 0;
    if (self->arquivo) {
      if (std::fwrite(b, 1, total, self->arquivo) != total) {
        self->erro_escrita = true;
        self->errno_escrita = errno;
        return 0;
      }
      return total;
    }
    if (self->r->status != 200) {
      // An error page: only the prefix that tells a challenge apart is used,
      // so the transfer ends once it is in hand (a body may never end).
      std::size_t falta = limites::PREFIXO_DESAFIO_BYTES -
                          std::min(limites::PREFIXO_DESAFIO_BYTES, self->r->corpo.size());
      self->r->corpo.append(b, std::min(falta, total));
      if (self->r->corpo.size() >= limites::PREFIXO_DESAFIO_BYTES) {
        self->prefixo_completo = true;
        return 0;
      }
      return total;
    }
    if (self->r->corpo.size() + total > self->limite_corpo) {
      self->grande_demais = true;
      return 0;
    }
    self->r->corpo.append(b, total);
    return total;
  }

  // Redirects followed here, one request at a time, so headers meant for
  // some hosts never reach another.
  Resposta executar(const Pedido& p, const Destino* dest) {
    if (p.headers_restritos.empty()) return executar_uma(p, dest, true);
    Pedido atual = p;
    for (int saltos = 0;; ++saltos) {
      Pedido uma = atual;
      uma.headers_restritos.clear();
      if (pode_levar_segredo(montar_url(atual), p.dominios_restritos, p.restritos_em_http)) {
        uma.headers.insert(uma.headers.end(), p.headers_restritos.begin(),
                           p.headers_restritos.end());
      }
      Resposta r = executar_uma(uma, dest, false);
      char* proximo = nullptr;
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &proximo);
      const bool redireciona = r.status == 301 || r.status == 302 || r.status == 303 ||
                               r.status == 307 || r.status == 308;
      if (!redireciona || !proximo) return r;
      if (saltos >= limites::REDIRECIONAMENTOS_MAX) {
        throw TransporteError("O site " + host_de(montar_url(p)) + " redirecionou vezes demais.");
      }
      std::string alvo = proximo;
      if (!text::tem_esquema_web(alvo)) {
        throw TransporteError("O endereço " + alvo +
                              " leva a um tipo de link que o programa não abre.");
      }
      atual.url = alvo;
      atual.query.clear();
    }
  }

  // The state of one transfer, anew.
  void comecar(Resposta& resp, const Pedido& p, const Destino* dest) {
    r = &resp;
    destino = dest;
    arquivo = nullptr;
    caminho.clear();
    decidido = false;
    limite_corpo = p.max_bytes ? p.max_bytes : limites::RESPOSTA_MAX_BYTES;
    grande_demais = erro_escrita = abrir_falhou = prefixo_completo = sem_dados = cancelado = false;
    medidor.reset();
    errno_escrita = errno_arquivo = 0;
    espera_max = p.timeout;
    chegou_dado();
  }

  // Every option is set anew, so the handle (and its cookies) is reused as is.
  // Returns the header list to free after the transfer.
  curl_slist* opcoes(const Pedido& p, const std::string& url, bool seguir, char* erro) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, seguir ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(limites::REDIRECIONAMENTOS_MAX));
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const std::string& pem = platform::autoridades_certificadoras(); !pem.empty()) {
      // Checked against our own list of authorities (libcurl then checks the
      // chain and the name itself). A revocation list that cannot be reached
      // does not stop the download; a revoked certificate still does.
      curl_blob lista{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &lista);
      curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    }
    if constexpr (!platform::WINDOWS) {
      // The certificate authorities the player's system names, as OpenSSL-based
      // tools read them (a company proxy that inspects TLS installs its own
      // this way); libcurl built with a fixed bundle would not look.
      if (const char* f = std::getenv("SSL_CERT_FILE"); f && *f) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, f);
      }
      if (const char* d = std::getenv("SSL_CERT_DIR"); d && *d) {
        curl_easy_setopt(curl, CURLOPT_CAPATH, d);
      }
    }
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A plain request sends only the headers its caller gives.
    // Every answer may come compressed; libcurl undoes gzip and deflate.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(limites::BLOCO_BYTES));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(p.timeout.count()));
    // "No data for that long" is measured from the last byte, not as an
    // average speed: the progress callback checks it.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Impl::ao_progresso);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Impl::ao_cabecalho);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Impl::ao_corpo);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_slist* lista = nullptr;
    if (navegador) {
      // The cookie engine, in memory, turned on once for the handle's life.
      if (!cookies_ativos) curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
      cookies_ativos = true;
      curl_easy_setopt(curl, CURLOPT_USERAGENT, USER_AGENT);
      lista = curl_slist_append(lista, (std::string("Accept: ") + ACCEPT).c_str());
      lista =
          curl_slist_append(lista, (std::string("Accept-Language: ") + ACCEPT_LANGUAGE).c_str());
    }
    for (const auto& [k, v] : p.headers) lista = curl_slist_append(lista, (k + ": " + v).c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, lista);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, erro);
    return lista;
  }

  Resposta executar_uma(const Pedido& p, const Destino* dest, bool seguir) {
    detail::iniciar_curl();
    Resposta resp;
    comecar(resp, p, dest);
    const std::string url = montar_url(p);
    char erro[CURL_ERROR_SIZE] = {};
    curl_slist* lista = opcoes(p, url, seguir, erro);
    CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(lista);
    if (arquivo && std::fclose(arquivo) != 0) erro_escrita = true;
    arquivo = nullptr;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &resp.status);
    char* efetivo = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &efetivo);
    if (efetivo) resp.url_final = efetivo;
    r = nullptr;
    concluir(resp, rc, erro, url, p, dest);
    return resp;
  }

  // What the transfer ended as: a file error, a transport failure, an empty
  // file, a challenge; or the answer as it is.
  void concluir(Resposta& resp, CURLcode rc, const char* erro, const std::string& url,
                const Pedido& p, const Destino* dest) {
    if (abrir_falhou) {
      throw erro_arquivo("criar o arquivo", caminho, erro_errno(errno_arquivo));
    }
    if (erro_escrita) {
      std::error_code ec;
      fs::remove(caminho, ec);  // never leave a partial download behind
      throw erro_arquivo("gravar o arquivo", caminho, erro_errno(errno_escrita));
    }
    if (grande_demais) {
      throw TransporteError("A resposta de " + host_de(url) + " é grande demais.");
    }
    if ((resp.recusado || prefixo_completo) && rc == CURLE_WRITE_ERROR) rc = CURLE_OK;
    if (rc != CURLE_OK) {
      if (!caminho.empty()) {
        std::error_code ec;
        fs::remove(caminho, ec);  // never leave a partial download behind
      }
      if (cancelado) throw CanceladoError();
      detail::falha_de_transporte(rc, erro, url, p, sem_dados);
    }
    if (!decidido && dest && resp.status == 200) {
      // An empty body: the file is created all the same.
      decidido = true;
      destino = dest;
      r = &resp;
      caminho = (*dest)(resp);
      r = nullptr;
      if (caminho.empty()) {
        resp.recusado = true;
        return;
      }
      std::FILE* f = platform::abrir_arquivo(caminho, "wb");
      if (!f) {
        throw erro_arquivo("criar o arquivo", caminho, erro_errno(errno));
      }
      std::fclose(f);
    }
    if (eh_desafio(resp.status, resp.headers, resp.corpo)) {
      if (!caminho.empty()) {
        std::error_code ec;
        fs::remove(caminho, ec);  // a challenge page is never kept as a file
      }
      throw TransporteError(detail::mensagem_desafio(url), TransporteError::Tipo::desafio);
    }
  }
};

Sessao::Sessao(bool navegador) : impl_(std::make_unique<Impl>()) {
  detail::iniciar_curl();
  impl_->curl = curl_easy_init();
  impl_->navegador = navegador;
}

Sessao::~Sessao() {
  if (impl_->curl) curl_easy_cleanup(impl_->curl);
}

Resposta Sessao::get(const Pedido& p) { return impl_->executar(p, nullptr); }

Resposta Sessao::baixar(const Pedido& p, const Destino& destino) {
  return impl_->executar(p, &destino);
}

}  // namespace lurvana::net
