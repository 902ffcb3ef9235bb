// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CurseForge: project path and file id in a link, metadata, file choice, download.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "lurvana/erros.h"
#include "lurvana/limites.h"
#include "lurvana/log.h"
#include "lurvana/net/http.h"

namespace lurvana::curseforge {

class CurseForgeError : public SiteError {
 public:
  explicit CurseForgeError(const std::string& msg, CodigoSite codigo = CodigoSite::inesperado)
      : SiteError(msg, codigo) {}
};

std::string api();
std::string cdn();
extern const net::Pares HEADERS;

nlohmann::json fetch_project(const std::string& caminho, int tentativas = limites::CF_TENTATIVAS);
std::pair<long long, std::string> pick_file(
    const nlohmann::json& proj, const std::optional<std::string>& file_id = std::nullopt);
// `chave`: the player's API key, sent only to CurseForge's own hosts;
// `url`: the file's address when the official API gave one.
std::filesystem::path download(long long file_id, const std::string& nome,
                               const std::filesystem::path& dest_dir, const Log& log = {},
                               const std::optional<std::string>& chave = std::nullopt,
                               const std::string& url = {});

// The Sims 4 in CurseForge's official API.
inline constexpr long long ID_JOGO_SIMS4 = 78062;
// What the official API says of a project's file (with the player's key).
struct ArquivoOficial {
  std::string titulo;
  long long file_id = 0;
  std::string nome;
  std::string url;       // empty when the author does not allow downloads by programs
  std::string exibicao;  // the file's name as the site shows it
  std::string data;      // the day it was published, YYYY-MM-DD ("" unknown)
  std::string imagem;    // the project's thumbnail ("" none)
};
ArquivoOficial via_api_oficial(const std::string& caminho,
                               const std::optional<std::string>& file_id, const std::string& chave);
// The file a project offers now, for a check for a newer version.
struct Versao {
  long long file_id = 0;
  std::string nome;      // the file's name
  std::string exibicao;  // its name as the site shows it ("" none)
  std::string data;      // the day it was published, YYYY-MM-DD ("" unknown)
  std::string url;       // the official API's address for it ("" from the metadata service)
};
// The metadata service (asked once: no waiting while it indexes); with the
// player's key, the official API when the service asks for an anti-robot
// check. Throws CurseForgeError.
Versao versao_atual(const std::string& caminho, const std::optional<std::string>& chave);
// The project's page on CurseForge's site ("…/files/{id}" when the file is known).
std::string pagina_do_projeto(const std::string& caminho,
                              const std::optional<std::string>& file_id);
std::string endereco_arquivo(long long file_id, const std::string& nome);
// The project's thumbnail in the metadata service's answer ("" none).
std::string imagem_do_projeto(const nlohmann::json& proj);

// (project path as typed, file id or nothing)
std::optional<std::pair<std::string, std::optional<std::string>>> parse_url(
    const std::string& link);

}  // namespace lurvana::curseforge
