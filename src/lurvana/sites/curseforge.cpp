// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/sites/curseforge.h"

#include <re2/re2.h>

#include <cmath>
#include <limits>
#include <tuple>

#include "lurvana/config/config.h"
#include "lurvana/limites.h"
#include "lurvana/text/json.h"
#include "lurvana/text/texto.h"
#include "lurvana/text/web.h"

namespace lurvana::curseforge {

std::optional<std::pair<std::string, std::optional<std::string>>> parse_url(
    const std::string& link) {
  const RE2 re("(?i)" + RE2::QuoteMeta(config::ambiente().cf_domain) +
               "/(sims4/[^/?#]+/[^/?#]+)(?:/(?:files|download)(?:/([0-9]+))?)?/?(?:[?#]|$)");
  // A line break that ends the text is not part of the link.
  std::string t = link;
  if (!t.empty() && t.back() == '\n') t.pop_back();
  std::string projeto, arquivo;
  const RE2::Arg a1(&projeto), a2(&arquivo);
  const RE2::Arg* args[] = {&a1, &a2};
  re2::StringPiece sp(t);
  if (!RE2::PartialMatchN(sp, re, args, 2)) return std::nullopt;
  std::optional<std::string> id;
  if (!arquivo.empty()) id = arquivo;
  return std::make_pair(projeto, id);
}

std::string api() { return config::ambiente().cf_api; }
std::string cdn() { return config::ambiente().cf_cdn; }
const net::Pares HEADERS = {{"User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64)"}};

namespace {

const char* const INESPERADA = "Resposta inesperada do CurseForge.";

// Newer versions of the metadata service say "still indexing" with a 200.
bool ainda_indexando(const nlohmann::json& j) {
  if (!j.is_object()) return false;
  auto a = j.find("accepted");
  if (a == j.end() || !a->is_boolean() || !a->get<bool>()) return false;
  for (const char* campo : {"id", "title", "files", "download"}) {
    if (j.contains(campo)) return false;
  }
  return true;
}

std::optional<long long> inteiro(const nlohmann::json& v, bool aceita_texto) {
  if (v.is_number_unsigned()) {
    unsigned long long u = v.get<unsigned long long>();
    if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
      return std::nullopt;
    return static_cast<long long>(u);
  }
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Only whole numbers that fit: 1e300 is a record we do not understand.
    if (!(d >= -9.2e18 && d <= 9.2e18) || d != std::floor(d)) return std::nullopt;
    return static_cast<long long>(d);
  }
  if (aceita_texto && v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    if (s.empty() || s.size() > limites::DIGITOS_MAX ||
        s.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    return std::stoll(s);
  }
  return std::nullopt;
}

std::pair<long long, std::string> escolha(const nlohmann::json& entrada, bool id_texto) {
  if (!entrada.is_object() || !entrada.contains("id") || !entrada.contains("name") ||
      !entrada["name"].is_string()) {
    throw CurseForgeError(INESPERADA);
  }
  auto id = inteiro(entrada["id"], id_texto);
  if (!id) throw CurseForgeError(INESPERADA);
  return {*id, entrada["name"].get<std::string>()};
}

// "2026-03-01T12:00:00Z" (or any text that starts with a date) -> "2026-03-01".
std::string dia_iso(const std::string& t) {
  if (t.size() < 10 || t[4] != '-' || t[7] != '-') return {};
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (t[i] < '0' || t[i] > '9') return {};
  }
  return t.substr(0, 10);
}

}  // namespace

nlohmann::json fetch_project(const std::string& caminho, int tentativas) {
  net::Sessao s(false);
  for (int i = 0; i < tentativas; ++i) {
    net::Resposta r;
    try {
      r = s.get({api() + caminho, {}, HEADERS, limites::ESPERA_PAGINA});
    } catch (const net::TransporteError& e) {
      // The code stays: a challenge is for the player's browser (or the official API).
      throw CurseForgeError(std::string("Falha ao conectar no CurseForge: ") + e.what(), e.codigo);
    }
    if (r.status == 200) {
      // A body that is not JSON ends the job with the reader's own description.
      auto j = nlohmann::json::parse(r.corpo);
      if (!ainda_indexando(j)) {
        if (!j.is_object()) throw CurseForgeError(INESPERADA);
        return j;
      }
    } else if (r.status == 404) {
      throw CurseForgeError("Projeto não encontrado no CurseForge (confira o link).",
                            CodigoSite::nao_encontrado);
    } else if (r.status != 202) {
      throw CurseForgeError("O CurseForge respondeu " + std::to_string(r.status) + ".");
    }
    config::dormir(limites::CF_ESPERA_INDEXANDO);
  }
  throw CurseForgeError(
      "O CurseForge ainda está indexando esse projeto — tente de novo em 1 minuto.");
}

std::pair<long long, std::string> pick_file(const nlohmann::json& proj,
                                            const std::optional<std::string>& file_id) {
  static const nlohmann::json vazio = nlohmann::json::array();
  const nlohmann::json* files = &vazio;
  if (auto f = proj.find("files"); f != proj.end() && !f->is_null()) {
    if (!f->is_array()) throw CurseForgeError(INESPERADA);
    files = &*f;
  }
  if (file_id && !file_id->empty()) {
    std::optional<long long> pedido;
    if (file_id->size() <= 18) pedido = std::stoll(*file_id);
    for (const auto& e : *files) {
      if (!e.is_object()) continue;
      auto id = e.find("id");
      // An id held as text never matches.
      if (pedido && id != e.end() && id->is_number() && inteiro(*id, false) == pedido)
        return escolha(e, false);
    }
    throw CurseForgeError(
        "Esse arquivo específico não está na lista pública do projeto. Use o link da página "
        "principal do mod "
        "para baixar a versão mais recente.");
  }
  if (auto d = proj.find("download");
      d != proj.end() && d->is_object() && text::definido(*d, "id") && text::definido(*d, "name")) {
    return escolha(*d, true);
  }
  if (!files->empty()) {
    const nlohmann::json* melhor = nullptr;
    long long maior = 0;
    for (const auto& e : *files) {
      long long id = 0;
      if (e.is_object() && e.contains("id") && !e["id"].is_null())
        id = inteiro(e["id"], false).value_or(0);
      if (!melhor || id > maior) {
        melhor = &e;
        maior = id;
      }
    }
    return escolha(*melhor, false);
  }
  throw CurseForgeError("O projeto não tem arquivos para baixar.");
}

std::string pagina_do_projeto(const std::string& caminho,
                              const std::optional<std::string>& file_id) {
  std::string p = config::ambiente().cf_site + "/" + caminho + "/files";
  if (file_id && !file_id->empty()) p += "/" + *file_id;
  return p;
}

namespace {

// One answer of the official API: {"data": …}.
nlohmann::json oficial(const std::string& caminho_api, const net::Pares& query,
                       const std::string& chave) {
  net::Sessao s(false);
  net::Pedido p{config::ambiente().cf_api_oficial + caminho_api,
                query,
                {{"Accept", "application/json"}},
                limites::ESPERA_PAGINA};
  p.headers_restritos = {{"x-api-key", chave}};
  p.dominios_restritos = config::ambiente().cf_hosts_chave;
  p.restritos_em_http = config::ambiente().cf_chave_em_http;
  if (auto api = net::partes_url(config::ambiente().cf_api_oficial))
    p.dominios_restritos.push_back(api->host);
  net::Resposta r;
  try {
    r = s.get(p);
  } catch (const net::TransporteError& e) {
    throw CurseForgeError(std::string("Falha ao conectar no CurseForge: ") + e.what(), e.codigo);
  }
  if (r.status == 401 || r.status == 403) {
    throw CurseForgeError(
        "O CurseForge recusou a sua chave de API (curseforge_api_key no config.json). Confira a "
        "chave. (O CurseForge respondeu " +
        std::to_string(r.status) + ".)");
  }
  if (r.status != 200)
    throw CurseForgeError("O CurseForge respondeu " + std::to_string(r.status) + ".");
  auto j = nlohmann::json::parse(r.corpo, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("data")) throw CurseForgeError(INESPERADA);
  return j["data"];
}

}  // namespace

ArquivoOficial via_api_oficial(const std::string& caminho,
                               const std::optional<std::string>& file_id,
                               const std::string& chave) {
  const std::string slug = caminho.substr(caminho.rfind('/') + 1);
  auto lista = oficial("/v1/mods/search",
                       {{"gameId", std::to_string(ID_JOGO_SIMS4)}, {"slug", slug}}, chave);
  if (!lista.is_array() || lista.empty())
    throw CurseForgeError("Projeto não encontrado no CurseForge (confira o link).");
  // The project whose page is the link's (a slug may repeat across kinds).
  const nlohmann::json* mod = &lista.front();
  for (const auto& m : lista) {
    if (!m.is_object()) continue;
    auto links = m.find("links");
    if (links != m.end() && links->is_object() &&
        text::lower_ascii(text::texto_de(*links, "websiteUrl")).find(text::lower_ascii(caminho)) !=
            std::string::npos) {
      mod = &m;
      break;
    }
  }
  if (!mod->is_object()) throw CurseForgeError(INESPERADA);
  auto id = inteiro(mod->value("id", nlohmann::json()), false);
  std::optional<long long> arquivo;
  if (file_id && !file_id->empty() && file_id->size() <= 18) arquivo = std::stoll(*file_id);
  if (!arquivo && mod->contains("mainFileId")) arquivo = inteiro((*mod)["mainFileId"], false);
  if (!id || !arquivo || *arquivo == 0)
    throw CurseForgeError("O projeto não tem arquivos para baixar.");
  auto dados =
      oficial("/v1/mods/" + std::to_string(*id) + "/files/" + std::to_string(*arquivo), {}, chave);
  if (!dados.is_object()) throw CurseForgeError(INESPERADA);
  ArquivoOficial r;
  r.titulo = text::texto_de(*mod, "name");
  r.file_id = *arquivo;
  r.nome = text::texto_de(dados, "fileName");
  r.url = text::texto_de(dados, "downloadUrl");
  r.exibicao = text::texto_de(dados, "displayName");
  r.data = dia_iso(text::texto_de(dados, "fileDate"));
  if (auto logo = mod->find("logo"); logo != mod->end() && logo->is_object())
    r.imagem = text::texto_de(*logo, "thumbnailUrl");
  if (r.nome.empty()) throw CurseForgeError(INESPERADA);
  return r;
}

std::string imagem_do_projeto(const nlohmann::json& proj) {
  return proj.is_object() ? text::texto_de(proj, "thumbnail") : std::string();
}

Versao versao_atual(const std::string& caminho, const std::optional<std::string>& chave) {
  Versao v;
  try {
    const nlohmann::json proj = fetch_project(caminho, 1);
    std::tie(v.file_id, v.nome) = pick_file(proj, std::nullopt);
    // The display name and the date of the chosen file, where the answer has them.
    auto do_arquivo = [&](const nlohmann::json& e) {
      if (!e.is_object() || !e.contains("id") || inteiro(e["id"], true) != v.file_id) return;
      if (v.exibicao.empty()) v.exibicao = text::texto_de(e, "display");
      if (v.data.empty()) v.data = dia_iso(text::texto_de(e, "uploaded_at"));
    };
    if (auto d = proj.find("download"); d != proj.end()) do_arquivo(*d);
    if (auto f = proj.find("files"); f != proj.end() && f->is_array()) {
      for (const auto& e : *f) do_arquivo(e);
    }
    return v;
  } catch (const CurseForgeError& e) {
    if (!e.para_o_navegador() || !chave) throw;
  }
  const ArquivoOficial o = via_api_oficial(caminho, std::nullopt, *chave);
  v.file_id = o.file_id;
  v.nome = o.nome;
  v.exibicao = o.exibicao;
  v.data = o.data;
  v.url = o.url;
  return v;
}

std::string endereco_arquivo(long long file_id, const std::string& nome) {
  std::string url = cdn();
  auto trocar = [&](const std::string& slot, const std::string& valor) {
    auto p = url.find(slot);
    if (p != std::string::npos) url.replace(p, slot.size(), valor);
  };
  trocar("{a}", std::to_string(file_id / 1000));
  trocar("{b}", std::to_string(file_id % 1000));
  trocar("{name}", text::percent_encode(nome, /*manter_barra=*/true));
  return url;
}

std::filesystem::path download(long long file_id, const std::string& nome,
                               const std::filesystem::path& dest_dir, const Log& log,
                               const std::optional<std::string>& chave, const std::string& url) {
  std::filesystem::create_directories(dest_dir);
  const std::string local = text::nome_de_download(nome, "arquivo");
  const auto caminho = dest_dir / text::to_path(local);
  net::Sessao s(false);
  net::Resposta r;
  try {
    net::Pedido p{
        url.empty() ? endereco_arquivo(file_id, nome) : url, {}, HEADERS, limites::ESPERA_ARQUIVO};
    if (chave) {
      p.headers_restritos = {{"x-api-key", *chave}};
      p.dominios_restritos = config::ambiente().cf_hosts_chave;
      p.restritos_em_http = config::ambiente().cf_chave_em_http;
    }
    r = s.baixar(p, [&](const net::Resposta&) { return caminho; });
  } catch (const net::TransporteError& e) {
    // A challenge of the file host keeps its code: the job hands it to the browser.
    throw CurseForgeError(std::string("Falha no download do CurseForge: ") + e.what(), e.codigo);
  }
  if (r.status != 200) {
    const std::string det = "(O CDN do CurseForge respondeu " + std::to_string(r.status) + ".)";
    if (r.status == 401 || r.status == 403)
      throw CurseForgeError("O CurseForge não deixou o programa baixar este arquivo. " + det,
                            CodigoSite::recusado);
    if (r.status == 404)
      throw CurseForgeError("Esse arquivo não está mais no CurseForge. " + det,
                            CodigoSite::nao_encontrado);
    throw CurseForgeError(
        "O CurseForge não entregou o arquivo agora; tente de novo mais tarde. " + det,
        CodigoSite::outro);
  }
  log_linha(log, "    arquivo salvo: " + local);
  return caminho;
}

}  // namespace lurvana::curseforge
