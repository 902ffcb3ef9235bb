// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/sites/direto.h"

#include "lurvana/config/config.h"
#include "lurvana/limites.h"
#include "lurvana/text/texto.h"
#include "lurvana/text/web.h"

namespace lurvana::direto {

namespace fs = std::filesystem;

static_assert(EXTS_CONHECIDAS.size() == 14 && EXTS_CONHECIDAS.count(".zip") &&
              EXTS_CONHECIDAS.count(".7z") && EXTS_CONHECIDAS.count(".rar"));

namespace {

const char* const PAGINA =
    "Esse link abre uma PÁGINA, não um arquivo — este site precisa de download manual. Abra o link "
    "no navegador, baixe o arquivo e use o botão “Instalar arquivos do PC…”.";

// The path of an address: after the host, up to the first "?" or "#".
std::string caminho_da_url(const std::string& url) {
  std::string u = url.substr(0, url.find_first_of("?#"));
  auto esquema = u.find("://");
  if (esquema == std::string::npos) return u;
  auto barra = u.find('/', esquema + 3);
  return barra == std::string::npos ? std::string() : u.substr(barra);
}

}  // namespace

std::string _nome_do_download(const net::Resposta& resp, const std::string& url) {
  std::string nome;
  if (auto cd = text::nome_content_disposition(resp.header("content-disposition"))) {
    nome = text::percent_decode(text::trim_unicode(*cd));
  } else {
    std::string caminho = caminho_da_url(resp.url_final.empty() ? url : resp.url_final);
    std::string ultimo =
        caminho.substr(caminho.rfind('/') == std::string::npos ? 0 : caminho.rfind('/') + 1);
    ultimo = ultimo.substr(0, ultimo.find(';'));
    nome = text::percent_decode(ultimo);
  }
  return text::nome_de_download(nome, "arquivo");
}

fs::path download(const std::string& url, const fs::path& dest_dir, const Log& log) {
  return baixar(url, dest_dir, log).arquivo;
}

namespace {

// "W/" marks a weak ETag; a server that compresses on the fly may add it to
// the same file's tag.
std::string_view etag_forte(std::string_view e) {
  if (e.starts_with("W/") || e.starts_with("w/")) e.remove_prefix(2);
  return e;
}

}  // namespace

Conferencia conferir(const std::string& url, const std::string& etag,
                     const std::string& last_modified) {
  net::Sessao s(true);
  net::Pedido p{url, {}, {}, limites::ESPERA_PAGINA};
  if (!etag.empty()) p.headers.emplace_back("If-None-Match", etag);
  if (!last_modified.empty()) p.headers.emplace_back("If-Modified-Since", last_modified);
  bool pagina = false;
  net::Resposta r;
  try {
    // Only the headers matter: the body of a 200 is declined at once.
    r = s.baixar(p, [&](const net::Resposta& resp) {
      pagina =
          text::lower_ascii(resp.header("content-type")).find("text/html") != std::string::npos;
      return fs::path();
    });
  } catch (const net::TransporteError& e) {
    throw DiretoError(e.what(), e.codigo);
  }
  Conferencia c;
  c.url_final = r.url_final.empty() ? url : r.url_final;
  c.etag = r.header("etag");
  c.last_modified = r.header("last-modified");
  if (r.status == 304) {
    // Unchanged; a 304 need not repeat what was recorded.
    if (c.etag.empty()) c.etag = etag;
    if (c.last_modified.empty()) c.last_modified = last_modified;
    return c;
  }
  if (r.status == 404 || r.status == 410)
    throw DiretoError("o arquivo não está mais nesse endereço", CodigoSite::nao_encontrado);
  if (r.status != 200)
    throw DiretoError("o site respondeu " + std::to_string(r.status), CodigoSite::outro);
  if (pagina) throw DiretoError("o link agora abre uma página", CodigoSite::pagina);
  if (!etag.empty() && !c.etag.empty())
    c.mudou = etag_forte(etag) != etag_forte(c.etag);
  else if (!last_modified.empty() && !c.last_modified.empty())
    c.mudou = last_modified != c.last_modified;
  else if (!etag.empty() || !last_modified.empty())
    // What was recorded the server no longer says, and it ignored the condition.
    c.mudou = true;
  return c;
}

Baixado baixar(const std::string& url, const fs::path& dest_dir, const Log& log) {
  fs::create_directories(dest_dir);
  net::Sessao s(true);  // a fresh session for each download
  std::string nome;
  bool pagina = false;
  net::Resposta r;
  try {
    r = s.baixar({url, {}, {}, limites::ESPERA_ARQUIVO}, [&](const net::Resposta& resp) {
      nome = _nome_do_download(resp, url);
      if (text::lower_ascii(resp.header("content-type")).find("text/html") != std::string::npos ||
          !EXTS_CONHECIDAS.count(text::extensao(nome))) {
        pagina = true;
        return fs::path();  // refused: nothing is written
      }
      return dest_dir / text::to_path(nome);
    });
  } catch (const net::TransporteError& e) {
    // A challenge is a page for a browser; any other failure is no reason to
    // send the player to download by hand, so it ends the job as an error.
    if (e.codigo == CodigoSite::desafio) {
      throw DiretoError(std::string("Falha ao baixar do link: ") + e.what(), CodigoSite::desafio);
    }
    throw;
  }
  if (r.status != 200) {
    if (r.status == 404 || r.status == 410) {
      throw DiretoError("O site respondeu " + std::to_string(r.status) +
                            ": o arquivo não está mais nesse endereço (o link mudou ou expirou). "
                            "Abra a página de onde o link veio e copie o link de novo.",
                        CodigoSite::nao_encontrado);
    }
    throw DiretoError("O site respondeu " + std::to_string(r.status) +
                          ". Tente de novo mais tarde; se continuar, baixe pelo navegador e use "
                          "“Instalar arquivos do PC…”.",
                      CodigoSite::outro);
  }
  if (pagina) throw DiretoError(PAGINA, CodigoSite::pagina);
  log_linha(log, "    arquivo salvo: " + nome);
  return {dest_dir / text::to_path(nome), r.url_final.empty() ? url : r.url_final, r.header("etag"),
          r.header("last-modified")};
}

}  // namespace lurvana::direto
