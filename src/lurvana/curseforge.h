#pragma once
// CurseForge: project path and file id in a link, metadata, file choice, download.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "lurvana/erros.h"
#include "lurvana/installer.h"
#include "lurvana/net/http.h"

namespace lurvana::curseforge {

class CurseForgeError : public LurvanaError {
 public:
  using LurvanaError::LurvanaError;
};

// The file host answered something other than 200.
class CdnError : public CurseForgeError {
 public:
  CdnError(long status, const std::string& msg) : CurseForgeError(msg), status(status) {}
  long status;
};

std::string API();
std::string CDN();
extern const net::Pares HEADERS;

nlohmann::json fetch_project(const std::string& caminho, int tentativas = 4);
std::pair<long long, std::string> pick_file(
    const nlohmann::json& proj, const std::optional<std::string>& file_id = std::nullopt);
std::filesystem::path download(long long file_id, const std::string& nome,
                               const std::filesystem::path& dest_dir, const Log& log = {});
std::string endereco_arquivo(long long file_id, const std::string& nome);

// (project path as typed, file id or nothing)
std::optional<std::pair<std::string, std::optional<std::string>>> parse_url(
    const std::string& link);

}  // namespace lurvana::curseforge
