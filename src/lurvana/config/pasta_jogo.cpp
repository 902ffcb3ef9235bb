// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/config/pasta_jogo.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "lurvana/config/ambiente.h"
#include "lurvana/platform/so.h"
#include "lurvana/store/store.h"
#include "lurvana/text/texto.h"

namespace lurvana::config {

namespace fs = std::filesystem;
using store::ler_objeto_json;
using store::salvar_store;

Json load_config() {
  Json mapa = ler_objeto_json(config_file()).value_or(Json::object());
  // A ts4_dir that is not text cannot be used: the whole file then counts as empty.
  if (mapa.contains("ts4_dir") && !mapa["ts4_dir"].is_string()) mapa = Json::object();
  if (!mapa.contains("ts4_dir")) {
    fs::path padrao = _documents_dir() / "Electronic Arts" / "The Sims 4";
    std::error_code ec;
    if (fs::exists(padrao, ec)) mapa["ts4_dir"] = text::path_to_utf8(padrao);
  }
  return mapa;
}

namespace {
// ts4_dir as config.json gives it ("" when none).
std::string ts4_dir_escrito() {
  Json cfg = load_config();
  auto it = cfg.find("ts4_dir");
  if (it == cfg.end() || !it->is_string()) return {};
  return it->get<std::string>();
}
// The game folder a written ts4_dir stands for: itself when it already holds
// the game's own folders (a "Mods" higher up, in the player's user name say,
// says nothing then), else the folder pasta_jogo_de gives.
fs::path pasta_do_ts4_dir(const std::string& v) {
  const fs::path p = text::to_path(v);
  std::error_code ec;
  if (fs::is_directory(p / "Mods", ec) || fs::exists(p / "Options.ini", ec)) return p;
  return pasta_jogo_de(p);
}
}  // namespace

std::optional<fs::path> ts4_dir() {
  const std::string v = ts4_dir_escrito();
  if (v.empty()) return std::nullopt;
  // A hand-written ts4_dir naming Mods (or Tray, or a folder inside them)
  // stands for the game folder that holds it, as the chooser takes it.
  return pasta_do_ts4_dir(v);
}

std::optional<fs::path> mods_dir() {
  auto d = ts4_dir();
  if (!d) return std::nullopt;
  return *d / "Mods";
}

std::optional<fs::path> tray_dir() {
  auto d = ts4_dir();
  if (!d) return std::nullopt;
  return *d / "Tray";
}

std::string aviso_ts4_dir() {
  const std::string v = ts4_dir_escrito();
  if (v.empty()) return {};
  const fs::path usada = pasta_do_ts4_dir(v);
  fs::path escrito = text::to_path(v).lexically_normal();
  if (!escrito.has_filename()) escrito = escrito.parent_path();
  if (usada == text::to_path(v) || usada == escrito) return {};
  return "A pasta do jogo no config.json (“" + v +
         "”) fica dentro da pasta do jogo; uso a pasta do jogo que a contém: “" +
         text::path_to_utf8(usada) + "”.";
}

fs::path pasta_jogo_de(const fs::path& escolhida) {
  fs::path p = escolhida.lexically_normal();
  if (!p.has_filename()) p = p.parent_path();  // a trailing separator
  for (fs::path atual = p; atual.has_relative_path(); atual = atual.parent_path()) {
    const std::string nome = text::lower_ascii(text::path_to_utf8(atual.filename()));
    if (nome == "mods" || nome == "tray") return atual.parent_path();
    if (atual == atual.parent_path()) break;
  }
  return p;
}

std::optional<fs::path> pasta_desativados() {
  auto d = ts4_dir();
  if (!d) return std::nullopt;
  return *d / text::to_path("Tervalho e CC - desativados");
}

fs::path pasta_downloads() {
  Json cfg = ler_objeto_json(config_file()).value_or(Json::object());
  if (auto it = cfg.find("pasta_downloads");
      it != cfg.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
    return text::to_path(it->get<std::string>());
  }
  const auto& f = ambiente().downloads_do_sistema;
  if (f) {
    fs::path p = f();
    if (!p.empty()) return p;
  }
  return _documents_dir().parent_path() / "Downloads";
}

namespace {

// The game's id in Steam: Proton keeps its Windows folders under compatdata/{id}.
constexpr const char* STEAM_ID_TS4 = "1222670";

// "path" entries of Steam's libraryfolders.vdf (Linux and macOS only).
std::vector<fs::path> bibliotecas_steam(const fs::path& vdf) {
  std::vector<fs::path> out;
  std::ifstream in(vdf);
  std::string linha;
  while (std::getline(in, linha)) {
    auto k = linha.find("\"path\"");
    if (k == std::string::npos) continue;
    auto a = linha.find('"', k + 6);
    auto b = a == std::string::npos ? a : linha.find('"', a + 1);
    if (b == std::string::npos) continue;
    std::string v = linha.substr(a + 1, b - a - 1);
    // VDF escapes backslashes.
    std::string limpo;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == '\\') ++i;
      limpo.push_back(v[i]);
    }
    out.push_back(text::to_path(limpo));
  }
  return out;
}

}  // namespace

std::vector<PastaCandidata> candidatos_pasta_jogo() {
  std::vector<std::pair<fs::path, std::string>> todas;
  const fs::path ea = _documents_dir() / "Electronic Arts";
  for (const char* nome : {"The Sims 4", "Los Sims 4", "Die Sims 4", "Les Sims 4", "De Sims 4",
                           "I Sims 4", "Les Sims 4"}) {
    todas.emplace_back(ea / nome, "Documentos");
  }
  // Proton keeps the game's Documents inside Steam's prefix.
  if constexpr (platform::XDG) {
    fs::path casa = ambiente().home_dir;
    if (casa.empty()) {
      const char* h = std::getenv("HOME");
      casa = h ? fs::path(h) : fs::path();
    }
    if (!casa.empty()) {
      const std::pair<fs::path, const char*> steams[] = {
          {casa / ".steam" / "steam", "Steam (Proton)"},
          {casa / ".local" / "share" / "Steam", "Steam (Proton)"},
          {casa / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam",
           "Steam Flatpak (Proton)"},
      };
      for (const auto& [steam, onde] : steams) {
        std::vector<fs::path> libs = {steam};
        for (auto& l : bibliotecas_steam(steam / "steamapps" / "libraryfolders.vdf"))
          libs.push_back(l);
        for (const auto& lib : libs) {
          todas.emplace_back(lib / "steamapps" / "compatdata" / STEAM_ID_TS4 / "pfx" / "drive_c" /
                                 "users" / "steamuser" / "Documents" / "Electronic Arts" /
                                 "The Sims 4",
                             onde);
        }
      }
    }
  }
  std::vector<PastaCandidata> out;
  std::vector<fs::path> vistos;
  for (const auto& [p, onde] : todas) {
    std::error_code ec;
    if (!fs::is_directory(p, ec)) continue;
    fs::path canon = fs::weakly_canonical(p, ec);
    if (ec) canon = p;
    if (std::find(vistos.begin(), vistos.end(), canon) != vistos.end()) continue;
    vistos.push_back(canon);
    bool real = fs::exists(p / "Options.ini", ec) || fs::is_directory(p / "Mods", ec);
    out.push_back({p, onde, real});
  }
  return out;
}

void definir_pasta_jogo(const fs::path& pasta) {
  Json cfg = ler_objeto_json(config_file()).value_or(Json::object());
  cfg["ts4_dir"] = text::path_to_utf8(pasta);
  salvar_store(config_file(), cfg);
}

bool pasta_jogo_utilizavel() {
  auto d = ts4_dir();
  std::error_code ec;
  return d && fs::is_directory(*d, ec);
}

EscolhaInicial escolher_pasta_inicial() {
  using Como = EscolhaInicial::Como;
  const Json cfg = ler_objeto_json(config_file()).value_or(Json::object());
  if (auto it = cfg.find("ts4_dir");
      it != cfg.end() && it->is_string() && !it->get<std::string>().empty())
    return {Como::configurada, {}, {}};
  const fs::path padrao = _documents_dir() / "Electronic Arts" / "The Sims 4";
  std::vector<PastaCandidata> jogo;
  for (auto& c : candidatos_pasta_jogo()) {
    if (!c.parece_jogo) continue;
    if (c.caminho == padrao) return {Como::documentos, {}, {}};
    jogo.push_back(std::move(c));
  }
  if (jogo.empty()) return {Como::documentos, {}, {}};
  if (jogo.size() > 1) return {Como::perguntar, {}, {}};
  definir_pasta_jogo(jogo.front().caminho);
  return {Como::escolhida, jogo.front().caminho, jogo.front().onde};
}

std::optional<std::string> chave_curseforge() {
  Json cfg = ler_objeto_json(config_file()).value_or(Json::object());
  auto it = cfg.find("curseforge_api_key");
  if (it == cfg.end() || !it->is_string()) return std::nullopt;
  std::string k = text::trim_unicode(it->get<std::string>());
  if (k.empty()) return std::nullopt;
  return k;
}

}  // namespace lurvana::config
