#include "lurvana/net/http.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "lurvana/andamento.h"
#include "lurvana/limites.h"
#include "lurvana/text/texto.h"
#include "lurvana/text/web.h"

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
// The challenge markers are looked for in this much of a body.
constexpr std::size_t PREFIXO_DESAFIO = std::size_t{256} * 1024;

std::FILE* abrir_escrita(const fs::path& p) {
#ifdef _WIN32
  return _wfopen(p.c_str(), L"wb");
#else
  return std::fopen(p.c_str(), "wb");
#endif
}

void iniciar_curl() {
  static std::once_flag uma;
  std::call_once(uma, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using Clock = std::chrono::steady_clock;

std::string mensagem_desafio(const std::string& url) {
  return "O site " + host_de(url) +
         " pediu uma verificação anti-robô que o programa não consegue fazer sozinho. Abra o link "
         "no navegador, baixe o arquivo por lá e depois use o botão “Instalar arquivos do PC…”.";
}

}  // namespace

std::string Resposta::header(const std::string& nome) const {
  auto it = headers.find(text::lower_ascii(nome));
  return it == headers.end() ? std::string() : it->second;
}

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

bool eh_desafio(long status, const std::map<std::string, std::string>& headers,
                std::string_view corpo) {
  if (auto it = headers.find("cf-mitigated"); it != headers.end()) {
    if (text::lower_ascii(text::trim_unicode(it->second)) == "challenge") return true;
  }
  if (status != 403 && status != 429 && status != 503) return false;
  std::string_view inicio = corpo.substr(0, PREFIXO_DESAFIO);
  return inicio.find("_cf_chl_opt") != std::string_view::npos ||
         inicio.find("/cdn-cgi/challenge-platform/") != std::string_view::npos;
}

namespace {

// The Portuguese message for a failed transfer; libcurl's own text is kept as
// the detail in parentheses.
[[noreturn]] void falha_de_transporte(CURLcode rc, const char* erro, const std::string& url,
                                      const Pedido& p, bool sem_dados) {
  const std::string host = host_de(url);
  const std::string det = erro[0] ? erro : curl_easy_strerror(rc);
  const std::string tente = " Verifique sua internet e tente de novo.";
  using T = TransporteError::Tipo;
  if (sem_dados || rc == CURLE_OPERATION_TIMEDOUT) {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(p.timeout).count();
    throw TransporteError("O site " + host + " demorou demais para responder (nenhum dado em " +
                              std::to_string(std::max<long long>(1, s)) + " s)." + tente,
                          T::tempo);
  }
  switch (rc) {
    case CURLE_COULDNT_CONNECT:
      throw TransporteError(
          "Não consegui conectar a " + host + "." + tente + " (sem conexão: " + det + ")",
          T::conexao);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      throw TransporteError("Não consegui conectar a " + host + "." + tente +
                                " (endereço não encontrado: " + det + ")",
                            T::conexao);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      throw TransporteError("A conexão com " + host + " caiu no meio do caminho." + tente +
                                " (conexão interrompida: " + det + ")",
                            T::conexao);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      throw TransporteError(
          "Não consegui uma conexão segura com " + host +
              ": o certificado do site foi recusado. (certificado recusado: " + det + ")",
          T::certificado);
    case CURLE_TOO_MANY_REDIRECTS:
      throw TransporteError("O site " + host + " redirecionou vezes demais.");
    case CURLE_UNSUPPORTED_PROTOCOL:
      throw TransporteError("O endereço " + url +
                            " leva a um tipo de link que o programa não abre.");
    case CURLE_URL_MALFORMAT:
      throw TransporteError("O endereço " + url + " não é um link válido. (" + det + ")");
    case CURLE_BAD_CONTENT_ENCODING:
      throw TransporteError("O site " + host + " mandou dados danificados." + tente + " (" + det +
                            ")");
    default:
      throw TransporteError("Falha de conexão com " + host + "." + tente + " (" + det + ")");
  }
}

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
    arquivo = abrir_escrita(caminho);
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
      std::size_t falta = PREFIXO_DESAFIO - std::min(PREFIXO_DESAFIO, self->r->corpo.size());
      self->r->corpo.append(b, std::min(falta, total));
      if (self->r->corpo.size() >= PREFIXO_DESAFIO) {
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
      if (saltos >= 10) {
        throw TransporteError("O site " + host_de(montar_url(p)) + " redirecionou vezes demais.");
      }
      std::string alvo = proximo;
      std::string baixo = text::lower_ascii(alvo);
      if (baixo.rfind("http://", 0) != 0 && baixo.rfind("https://", 0) != 0) {
        throw TransporteError("O endereço " + alvo +
                              " leva a um tipo de link que o programa não abre.");
      }
      atual.url = alvo;
      atual.query.clear();
    }
  }

  Resposta executar_uma(const Pedido& p, const Destino* dest, bool seguir) {
    iniciar_curl();
    // Every option is set anew below, so the handle (and its cookies) is reused as is.
    Resposta resp;
    r = &resp;
    destino = dest;
    arquivo = nullptr;
    caminho.clear();
    decidido = false;
    limite_corpo = limites::RESPOSTA_MAX_BYTES;
    grande_demais = erro_escrita = abrir_falhou = prefixo_completo = sem_dados = cancelado = false;
    medidor.reset();
    errno_escrita = errno_arquivo = 0;
    espera_max = p.timeout;
    chegou_dado();

    const std::string url = montar_url(p);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, seguir ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
#ifndef _WIN32
    // The certificate authorities the player's system names, as OpenSSL-based
    // tools read them (a company proxy that inspects TLS installs its own
    // this way); libcurl built with a fixed bundle would not look.
    if (const char* f = std::getenv("SSL_CERT_FILE"); f && *f) {
      curl_easy_setopt(curl, CURLOPT_CAINFO, f);
    }
    if (const char* d = std::getenv("SSL_CERT_DIR"); d && *d) {
      curl_easy_setopt(curl, CURLOPT_CAPATH, d);
    }
#endif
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
    char erro[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, erro);

    CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(lista);
    if (arquivo && std::fclose(arquivo) != 0) erro_escrita = true;
    arquivo = nullptr;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &resp.status);
    char* efetivo = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &efetivo);
    if (efetivo) resp.url_final = efetivo;
    r = nullptr;

    if (abrir_falhou) {
      throw erro_arquivo(
          "criar o arquivo", caminho,
          std::error_code(errno_arquivo ? errno_arquivo : EIO, std::generic_category()));
    }
    if (erro_escrita) {
      std::error_code ec;
      fs::remove(caminho, ec);  // never leave a partial download behind
      throw erro_arquivo(
          "gravar o arquivo", caminho,
          std::error_code(errno_escrita ? errno_escrita : EIO, std::generic_category()));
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
      falha_de_transporte(rc, erro, url, p, sem_dados);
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
        return resp;
      }
      std::FILE* f = abrir_escrita(caminho);
      if (!f) {
        throw erro_arquivo("criar o arquivo", caminho,
                           std::error_code(errno ? errno : EIO, std::generic_category()));
      }
      std::fclose(f);
    }
    if (eh_desafio(resp.status, resp.headers, resp.corpo)) {
      if (!caminho.empty()) {
        std::error_code ec;
        fs::remove(caminho, ec);  // a challenge page is never kept as a file
      }
      throw TransporteError(mensagem_desafio(url), TransporteError::Tipo::desafio);
    }
    return resp;
  }
};

Sessao::Sessao(bool navegador) : impl_(std::make_unique<Impl>()) {
  iniciar_curl();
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
