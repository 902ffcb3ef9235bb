// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the program keeps its files, which extensions go where, and the one
// context of the process: endpoints, folders and tool paths, with the
// product's values as defaults (tests and the demo point them elsewhere).
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lurvana/text/extensoes.h"

namespace lurvana::config {

// Everything that tests and the demo point elsewhere. The defaults are the
// product's values; the shipped program changes none of them.
struct Ambiente {
  // The folder of the program's records (pasta_dos_registros).
  std::filesystem::path app_dir;
  std::function<std::filesystem::path()> documents_dir;
  // The system's downloads folder (the window sets Qt's; tests a temporary one).
  std::function<std::filesystem::path()> downloads_do_sistema;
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
  // Where each site's page pictures may be fetched from (these domains and
  // their subdomains): the hosts the program already trusts for that site.
  std::vector<std::string> imagens_tsr = {"thesimsresource.com"};
  std::vector<std::string> imagens_curseforge = {"forgecdn.net", "curseforge.com"};
  std::vector<std::string> imagens_galeria = {"ea.com"};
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

// Where the records (config.json, instalados.json, …) live: beside the
// program when a config.json there can be read (a portable copy keeps its
// records with it), or when the program's folder is the player's to write and
// no package put it under /usr; else the player's data folder `dados`, made
// when missing.
std::filesystem::path pasta_dos_registros(const std::filesystem::path& programa,
                                          const std::filesystem::path& dados);
// The one context of the process. Set it before any job runs.
Ambiente& ambiente();

std::filesystem::path app_dir();
std::filesystem::path config_file();
std::filesystem::path downloads_dir();
std::filesystem::path manifest_file();
std::filesystem::path registry_file();
// The program's own settings (what the player chose in the window).
std::filesystem::path preferencias_file();
// The browser hand-offs still waiting for their files.
std::filesystem::path entregas_file();
// The journals of file moves in progress (install/diario.h), one per kind.
std::filesystem::path diarios_dir();
// What earlier versions journalled instead (read once at start when a kill
// left them): Desativar/Ativar, an installation, an update.
std::filesystem::path movimentos_file();
std::filesystem::path diario_instalacao_file();
// The last check for newer versions of the installed items.
std::filesystem::path atualizacoes_file();
std::filesystem::path atualizando_file();
// What the last scan of the game folder saw (sizes, times, hashes, package
// indexes), so the next one reads only what changed.
std::filesystem::path colecao_file();
// The last health report of the game folder and the fixes made from it.
std::filesystem::path saude_file();
// The pictures of the items' pages, one per entry (downloaded at install).
std::filesystem::path miniaturas_dir();

inline constexpr auto TRAY_EXTS = text::extensoes(".bpi", ".hhi", ".rmi", ".sgi", ".midi", ".room",
                                                  ".trayitem", ".blueprint", ".householdbinary");
inline constexpr auto MODS_EXTS = text::extensoes(".package", ".ts4script");
inline constexpr const char* MODS_SUBFOLDER = "Baixados Automaticamente";

// The user's Documents folder (the context's, else the system's).
std::filesystem::path _documents_dir();

}  // namespace lurvana::config
