// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the network files share; not for use outside src/lurvana/net.
#include <curl/curl.h>

#include <string>

#include "lurvana/net/http.h"

namespace lurvana::net::detail {

// libcurl's global set-up, once for the process.
void iniciar_curl();
// "O site … pediu uma verificação anti-robô…"
std::string mensagem_desafio(const std::string& url);
// The Portuguese message for a failed transfer; libcurl's own text is kept as
// the detail in parentheses.
[[noreturn]] void falha_de_transporte(CURLcode rc, const char* erro, const std::string& url,
                                      const Pedido& p, bool sem_dados);

}  // namespace lurvana::net::detail
