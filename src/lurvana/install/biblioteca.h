#pragma once
// The library: what the registry lists, with each item's size and state read
// from the disk (worker thread), and turning items off and on without
// deleting them: a disabled item's files wait in the folder of the disabled
// ("The Sims 4/Tervalho e CC - desativados/{item}/…", each keeping its path
// relative to the game folder) until Ativar puts them back.
#include <filesystem>
#include <string>
#include <vector>

#include "lurvana/install/dbpf.h"
#include "lurvana/log.h"

namespace lurvana::biblioteca {

enum class Estado { ativo, desativado, faltando };

struct Item {
  std::string nome;
  std::size_t arquivos = 0;  // files listed
  std::size_t faltam = 0;    // of those, missing where they should be
  long long bytes = 0;       // size of those present
  std::string data;          // YYYY-MM-DD, as recorded
  std::string origem;        // link or file it came from
  Estado estado = Estado::ativo;
  std::string pasta;  // folder of its first present file ("" when none)
};

// Every entry of the registry in its order, one file-system look per file.
std::vector<Item> ler();

// Where the file `arquivo` of `item` waits while the item is disabled.
std::filesystem::path onde_desativado(const std::string& item, const std::string& arquivo);

struct Mudanca {
  long long itens = 0;     // items that changed state
  long long movidos = 0;   // files moved
  long long faltando = 0;  // files found nowhere
  long long falhas = 0;    // items left as they were after an error (each logged)
};

// Moves the items' files out of Mods and Tray (a file another active item
// also lists stays). Each move is a rename on the same disk; an item whose
// file cannot move is put back as it was. Throws InstallError while the game
// is running or when there is no game folder.
Mudanca desativar(const std::vector<std::string>& nomes, const Log& log = {});
// Moves them back. An item is refused, with nothing moved, when a file now
// sits where one of its files goes.
Mudanca ativar(const std::vector<std::string>& nomes, const Log& log = {});

// The resource keys of every active item's packages (worker thread).
dbpf::Conflitos conflitos();

// "Conflita com: A (3), B (1)" — empty when the item overrides nothing.
std::string texto_conflitos(const std::vector<std::pair<std::string, std::size_t>>& c);

}  // namespace lurvana::biblioteca
