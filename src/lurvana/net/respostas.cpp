// SPDX-License-Identifier: GPL-3.0-or-later
// What an answer says: a header, an anti-robot challenge, a failed transfer
// in Portuguese.
#include <algorithm>
#include <chrono>

#include "lurvana/limites.h"
#include "lurvana/net/http.h"
#include "lurvana/net/interno.h"
#include "lurvana/text/texto.h"

namespace lurvana::net {

std::string Resposta::header(const std::string& nome) const {
  auto it = headers.find(text::lower_ascii(nome));
  return it == headers.end() ? std::string() : it->second;
}

bool eh_desafio(long status, const std::map<std::string, std::string>& headers,
                std::string_view corpo) {
  if (auto it = headers.find("cf-mitigated"); it != headers.end()) {
    if (text::lower_ascii(text::trim_unicode(it->second)) == "challenge") return true;
  }
  if (status != 403 && status != 429 && status != 503) return false;
  std::string_view inicio = corpo.substr(0, limites::PREFIXO_DESAFIO_BYTES);
  return inicio.find("_cf_chl_opt") != std::string_view::npos ||
         inicio.find("/cdn-cgi/challenge-platform/") != std::string_view::npos;
}

namespace detail {

std::string mensagem_desafio(const std::string& url) {
  return "O site " + host_de(url) +
         " pediu uma verificação anti-robô que o programa não consegue fazer sozinho. Abra o link "
         "no navegador, baixe o arquivo por lá e depois use o botão “Instalar arquivos do PC…”.";
}

[[noreturn]] void falha_de_transporte(CURLcode rc, const char* erro, const std::string& url,
                                      const Pedido& p, bool sem_dados) {
  const std::string host = host_de(url);
  // libcurl describes failures in English: the player reads the cause in
  // Portuguese and the code, which support can look up.
  (void)erro;
  const std::string det = "erro " + std::to_string(static_cast<int>(rc)) + " da conexão";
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
      throw TransporteError("Não consegui conectar a " + host + "." + tente +
                                " (sem conexão: o site não atendeu; " + det + ")",
                            T::conexao);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      throw TransporteError(
          "Não consegui conectar a " + host + "." + tente +
              " (endereço não encontrado: o nome do site não existe ou não há internet; " + det +
              ")",
          T::conexao);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      throw TransporteError("A conexão com " + host + " caiu no meio do caminho." + tente +
                                " (conexão interrompida; " + det + ")",
                            T::conexao);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      throw TransporteError("Não consegui uma conexão segura com " + host +
                                ": o certificado do site foi recusado. (certificado recusado; " +
                                det + ")",
                            T::certificado);
    case CURLE_TOO_MANY_REDIRECTS:
      throw TransporteError("O site " + host + " redirecionou vezes demais.");
    case CURLE_UNSUPPORTED_PROTOCOL:
      throw TransporteError("O endereço " + url +
                            " leva a um tipo de link que o programa não abre.");
    case CURLE_URL_MALFORMAT:
      throw TransporteError("O endereço " + url + " não é um link válido.");
    case CURLE_BAD_CONTENT_ENCODING:
      throw TransporteError("O site " + host + " mandou dados danificados." + tente + " (" + det +
                            ")");
    default:
      throw TransporteError("Falha de conexão com " + host + "." + tente + " (" + det + ")");
  }
}

}  // namespace detail

}  // namespace lurvana::net
