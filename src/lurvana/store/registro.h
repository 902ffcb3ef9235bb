// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The installation registry (instalados.json): which files each installation
// placed where, so it can be uninstalled. Entries keep their order.
#include <functional>
#include <string>
#include <vector>

#include "lurvana/store/json_linear.h"

namespace lurvana::store {

// Where an installation's file came from, as a check for a newer version
// needs it; recorded at install. Entries written before carry none of it.
struct Procedencia {
  std::string cf_projeto;           // a CurseForge project's path ("sims4/mods/nome")
  long long cf_arquivo = 0;         // the CurseForge file installed (0: unknown)
  std::string url_final;            // a direct link's address after its redirects
  std::string etag, last_modified;  // what the direct link's server said of the file
  bool operator==(const Procedencia&) const = default;
};

// One installation as the registry keeps it; the only code that spells the
// entry's keys.
struct EntradaRegistro {
  std::vector<std::string> arquivos;  // the destination paths, as text
  std::string data;                   // when it was last installed, YYYY-MM-DD
  std::string origem;                 // the link or the file it came from ("": unknown)
  // Turned off by the player: its files wait in the folder of the disabled
  // (config::pasta_desativados). Entries written before this existed are active.
  bool desativado = false;
  // Its own folder below the folder of the disabled, given at its first
  // Desativar and kept (never another entry's, names compared as the file
  // system does). Empty: never disabled, or disabled before folders were
  // recorded (the folder is then the item's name, as it was named then).
  std::string pasta_desativada;
  Procedencia procedencia;
  // When Atualizar last replaced its files, YYYY-MM-DD ("": never); `data`
  // stays the day it was first installed.
  std::string atualizado;
  // Found by the scan of the game folder, never installed by the program:
  // what groups its files ("Mods/Pasta", "Mods/arquivo.package",
  // "Tray/!0x…"); empty for everything the program installed. Such an
  // entry's files go to the recycle bin when it is uninstalled.
  std::string achado;

  // Read leniently: a missing or unusable member is empty.
  static EntradaRegistro de(const Json& j);
  // As stored: data, arquivos, then origem when known, then "estado" only
  // when disabled and "pasta_desativada" only once given, then "curseforge",
  // "link", "atualizado" and "achado" only when known (an entry that has none of them
  // keeps the bytes it always had).
  Json json() const;
};

// Whether an entry was found in the game folder (cheaper than reading it whole).
bool entrada_achada(const Json& entrada);

// The name an installation called `nome` is recorded under: `nome`, unless
// an entry found in the game folder (the player's own files) holds it: then
// "nome (2)", "nome (3)"…, the first that is free or an installation's own.
// An installation never absorbs a found entry's files.
std::string nome_de_instalacao(const Json& registry, const std::string& nome);
// The same rule over any lookup: `eh_achado(c)` says whether the entry `c`
// exists and was found in the game folder.
template <class EhAchado>
std::string nome_de_instalacao(const std::string& nome, EhAchado eh_achado) {
  for (int n = 1;; ++n) {
    std::string c = n == 1 ? nome : nome + " (" + std::to_string(n) + ")";
    if (!eh_achado(c)) return c;
  }
}

// Only the files of an entry (none when it lists none or is no object).
std::vector<std::string> arquivos_da_entrada(const Json& entrada);

// Loading never fails: a missing or unusable file is an empty map. Kept in
// memory and read again only when the file changed.
Json load_registry();
void save_registry(const Json& registry);
// Read-modify-write under the registry's lock file.
void atualizar_registry(const std::function<void(Json&)>& mudar);

// Today's local date, YYYY-MM-DD.
std::string hoje_iso();
// A recorded date as players read it, dd/mm/aaaa (any other text as it is).
std::string data_br(const std::string& iso);

}  // namespace lurvana::store
