// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/sites/imagem.h"

#include "lurvana/erros.h"
#include "lurvana/install/biblioteca.h"
#include "lurvana/limites.h"
#include "lurvana/net/http.h"

namespace lurvana::sites {

std::string tipo_de_imagem(const std::string& bytes) {
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xFF\xD8\xFF") == 0) return "jpg";
  if (bytes.size() >= 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) return "png";
  return {};
}

std::optional<std::string> guardar_imagem(const std::string& url,
                                          const std::vector<std::string>& hosts,
                                          const std::string& nome) {
  const auto partes = net::partes_url(url);
  if (!partes || (partes->esquema != "https" && partes->esquema != "http") || partes->credenciais ||
      !net::host_dentro(url, hosts))
    return "endereço fora do site (" + net::host_de(url) + ")";
  net::Resposta r;
  try {
    net::Sessao s(false);
    net::Pedido p{url, {}, {}, limites::ESPERA_IMAGEM};
    p.max_bytes = limites::MINIATURA_MAX_BYTES;
    r = s.get(p);
  } catch (const net::TransporteError& e) {
    return e.what();
  }
  if (r.status != 200) return "o site respondeu " + std::to_string(r.status);
  // A redirect may not leave the site either.
  if (!r.url_final.empty() && !net::host_dentro(r.url_final, hosts))
    return "endereço fora do site (" + net::host_de(r.url_final) + ")";
  const std::string tipo = tipo_de_imagem(r.corpo);
  if (tipo.empty()) return "não é uma imagem JPEG ou PNG";
  try {
    biblioteca::guardar_imagem_da_pagina(nome, r.corpo, "." + tipo);
  } catch (const ArquivoError& e) {
    return e.what();
  }
  return std::nullopt;
}

std::string imagem_da_galeria(const nlohmann::json& item) {
  if (!item.is_object()) return {};
  for (const char* k :
       {"imageUri", "imageUrl", "thumbnailUri", "thumbnailUrl", "image", "thumbnail"}) {
    if (auto it = item.find(k); it != item.end() && it->is_string() && !it->empty())
      return it->get<std::string>();
  }
  // A list of images: the first address in it.
  for (const char* k : {"images", "imageUris", "screenshots"}) {
    auto it = item.find(k);
    if (it == item.end()) continue;
    for (const auto& v : *it) {
      if (v.is_string() && !v.empty()) return v.get<std::string>();
      if (v.is_object()) {
        if (auto s = imagem_da_galeria(v); !s.empty()) return s;
        for (const auto& [_, u] : v.items()) {
          if (u.is_string() && u.get<std::string>().rfind("http", 0) == 0)
            return u.get<std::string>();
        }
      }
    }
  }
  return {};
}

}  // namespace lurvana::sites
