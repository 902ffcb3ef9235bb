#pragma once
// Where the program keeps its files, which extensions go where, where the
// game folder is, and the two JSON stores. Nothing is cached: every lookup
// reads the disk again.
#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lurvana/text/extensoes.h"

namespace lurvana::config {

using Json = nlohmann::ordered_json;

// Everything that tests and the demo point elsewhere. The defaults are the
// product's values; the shipped program changes none of them.
struct Ambiente {
  std::filesystem::path app_dir;
  std::function<std::filesystem::path()> documents_dir;
  // The system's downloads folder (the window sets Qt's; tests a temporary one).
  std::function<std::filesystem::path()> downloads_dir;
  std::filesystem::path temp_dir;
  std::vector<std::filesystem::path> sevenzip_candidates;
  std::vector<std::filesystem::path> winrar_candidates;
  std::chrono::milliseconds espera_extrator;
  // Site endpoints.
  std::string tsr_base = "https://www.thesimsresource.com";
  std::string tsr_domain = "thesimsresource.com";
  std::string ea_domain = "ea.com";
  std::string cf_domain = "curseforge.com";
  std::vector<std::string> link_domains = {"thesimsresource.com", "patreon.com", "curseforge.com",
                                           "tumblr.com", "simsdom.com"};
  std::string galeria_api = "https://drop-api.ea.com/ugx/the-sims-4";
  std::string cf_api = "https://api.cfwidget.com/";
  std::string cf_cdn = "https://edge.forgecdn.net/files/{a}/{b}/{name}";
  // CurseForge's official API (used only with the player's own key).
  std::string cf_api_oficial = "https://api.curseforge.com";
  // The pages the browser opens for CurseForge.
  std::string cf_site = "https://www.curseforge.com";
  // Where a player's key may be sent (these domains and their subdomains).
  std::vector<std::string> cf_hosts_chave = {"curseforge.com", "forgecdn.net"};
  // The key travels only over HTTPS; the tests' plain-HTTP servers allow HTTP.
  bool cf_chave_em_http = false;
  // The game's process names (Windows, Wine/Proton, macOS).
  std::vector<std::string> processos_jogo = {"TS4_x64.exe", "TS4.exe", "The Sims 4"};
  // The user's home folder (Steam libraries are found from it); empty: the system's.
  std::filesystem::path home_dir;
  // Every wait between requests goes through here (tests record it).
  std::function<void(std::chrono::milliseconds)> dormir;
};

// Waits through the context's sleep function.
void dormir(std::chrono::milliseconds ms);

Ambiente ambiente_padrao();
// The one context of the process. Set it before any job runs.
Ambiente& ambiente();

std::filesystem::path APP_DIR();
std::filesystem::path CONFIG_FILE();
std::filesystem::path DOWNLOADS_DIR();
std::filesystem::path MANIFEST_FILE();
std::filesystem::path REGISTRY_FILE();
// The program's own settings (what the player chose in the window).
std::filesystem::path PREFERENCIAS_FILE();
// The browser hand-offs still waiting for their files.
std::filesystem::path ENTREGAS_FILE();

inline constexpr auto TRAY_EXTS = text::extensoes(".bpi", ".hhi", ".rmi", ".sgi", ".midi", ".room",
                                                  ".trayitem", ".blueprint", ".householdbinary");
inline constexpr auto MODS_EXTS = text::extensoes(".package", ".ts4script");
inline constexpr const char* MODS_SUBFOLDER = "Baixados Automaticamente";

std::filesystem::path _documents_dir();
Json load_config();
std::optional<std::filesystem::path> ts4_dir();
std::optional<std::filesystem::path> mods_dir();
std::optional<std::filesystem::path> tray_dir();
// A game folder found on this computer.
struct PastaCandidata {
  std::filesystem::path caminho;
  std::string onde;          // where it was found ("Documentos", "Steam (Proton)"…)
  bool parece_jogo = false;  // holds Options.ini or Mods (the game makes them on its first start)
};
// Every game folder that exists: the Documents folder's (also under the
// game's localised names) and, on Linux, the Proton prefix of every Steam
// library (native and Flatpak Steam). No duplicates.
std::vector<PastaCandidata> candidatos_pasta_jogo();
// Writes ts4_dir into config.json, atomically, keeping every other member.
void definir_pasta_jogo(const std::filesystem::path& pasta);
// A game folder that exists is configured (or found by default).
bool pasta_jogo_utilizavel();

// The folder the browser saves to: "pasta_downloads" of config.json, else the
// system's (Ambiente::downloads_dir).
std::filesystem::path pasta_downloads();
// The player's own CurseForge API key ("curseforge_api_key"), never logged.
std::optional<std::string> chave_curseforge();

// A yes/no setting of the window, kept in PREFERENCIAS_FILE (written atomically).
bool preferencia(const std::string& nome, bool padrao);
void definir_preferencia(const std::string& nome, bool valor);

// Stores. Loading never fails: a missing or unusable file is an empty map.
// A store read once is kept in memory and read again only when the file
// changed on disk (another copy of the program may have saved it).
Json load_manifest();
void save_manifest(const Json& manifest);
Json load_registry();
void save_registry(const Json& registry);
// The files a registry entry lists (none when it lists none or is no object).
std::vector<std::string> arquivos_da_entrada(const Json& entrada);
// Read-modify-write of a store under its lock file ({store}.lock), so two
// programs writing the same folder never lose each other's entries.
void atualizar_manifest(const std::function<void(Json&)>& mudar);
void atualizar_registry(const std::function<void(Json&)>& mudar);

// Removes the temporary files ({store}.tmp-{pid}-{n}) that saves of programs
// no longer running left in the program folder (a program killed mid-save).
void limpar_temporarios();

// The exact bytes a store is written as.
std::string serializar_store(const Json& mapa);
// Stores nested deeper than this are unusable.
inline constexpr int PROFUNDIDADE_MAX_STORE = 64;
// Reads a JSON object file in time linear in its size; nothing when missing or
// unusable (BOM included, or nested deeper than PROFUNDIDADE_MAX_STORE).
std::optional<Json> ler_objeto_json(const std::filesystem::path& arquivo);
// Writes a store atomically (a temporary name of its own beside it, then a
// rename); an existing file that cannot be used is first set aside as
// {name}.corrompido-{YYYYMMDD-HHMMSS}. Holds the store's lock file meanwhile.
void salvar_store(const std::filesystem::path& arquivo, const Json& mapa);

namespace detail {
// Tests: runs between writing the temporary file and the rename.
extern std::function<void()> antes_de_substituir;
}  // namespace detail

// Parses JSON text as ler_objeto_json does (any value at the top).
std::optional<Json> parse_linear(std::string_view dados);

// Today's local date, YYYY-MM-DD.
std::string hoje_iso();

}  // namespace lurvana::config
