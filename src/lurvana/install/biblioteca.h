// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The library: what the registry lists, with each item's size and state read
// from the disk (worker thread), and turning items off and on without
// deleting them: a disabled item's files wait in a folder of its own below
// the folder of the disabled ("The Sims 4/Tervalho e CC - desativados/
// {folder}/…", each keeping its path relative to the game folder) until
// Ativar puts them back. A file two items list waits in the folder of either
// and is found from both. Every move is written to a journal first, so a
// program killed midway is finished or undone at the next start.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lurvana/install/conflitos.h"
#include "lurvana/install/dbpf.h"
#include "lurvana/install/diario.h"
#include "lurvana/log.h"
#include "lurvana/store/registro.h"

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
  // A script mod older than the game's last update: "⚠ anterior à
  // atualização de dd/mm" (empty otherwise).
  std::string aviso;
  // The last check for a newer version: "Nova versão: {nome} de dd/mm",
  // "não verificável", "não consegui verificar (…)", or empty.
  std::string atualizacao;
  bool nova_versao = false;  // Atualizar has something to fetch
  std::string atualizado;    // YYYY-MM-DD of the last Atualizar ("" never)
  bool achado = false;       // found in the game folder, not installed by the program
  std::string tipo;          // "CC", "Script", "Sims e casas" or "Misto"
  // The file that gives its picture: its page's (downloaded at install),
  // else the first of its packages with a thumbnail, else its tray
  // preview; "" when none. With its time, the picture's key in caches.
  std::string imagem;
  std::int64_t imagem_mtime = 0;
};

// The picture of an entry's page, kept with the program's records (the
// file whether it exists or not; its extension says what it holds).
std::filesystem::path imagem_da_pagina(const std::string& nome, const std::string& extensao);
// Keeps `bytes` (a JPEG or a PNG, said by `extensao`) as the picture of the
// entry `nome`, replacing the one it had. Throws on a write that fails.
void guardar_imagem_da_pagina(const std::string& nome, const std::string& bytes,
                              const std::string& extensao);
// The entry left the library: its page's picture goes too.
void apagar_imagem_da_pagina(const std::string& nome);

// What an item's files are, in a word: "Sims e casas" (tray files only),
// "Script" (a .ts4script, with or without packages), "CC" (packages only),
// "Misto" (tray files with mods, or anything else).
std::string tipo_de(const std::vector<std::string>& arquivos);

// Every entry of the registry in its order, as the library model keeps them
// (the first call looks at every file).
std::vector<Item> ler();

// Where each listed file is: in its place in the game, or waiting in the
// folder of one of the entries that list it. A view of the registry and its
// index (valid while the registry's lock is held, inside ler or mudar);
// folders given here are remembered until it goes.
class Locais {
 public:
  Locais(const store::Registro& reg, const store::IndiceRegistro& ind);
  // The folder of the disabled, and the game folder (nothing without one).
  const std::optional<std::filesystem::path>& base() const { return base_; }
  // Where `arquivo` waits for the entry `nome` (nothing when it has no folder).
  std::optional<std::filesystem::path> guardado(const std::string& nome,
                                                const std::string& arquivo) const;
  // Where `arquivo` is now: its place, else `primeiro`'s folder, else the
  // folder of any other entry that lists it; nothing when it is nowhere.
  std::optional<std::filesystem::path> onde_esta(const std::string& arquivo,
                                                 const std::string& primeiro) const;
  // Does the entry have a folder of its own (or an old one named after it)?
  bool tem_pasta(const std::string& nome) const;
  // The entries that list `arquivo`.
  const std::vector<std::string>& donos(const std::string& arquivo) const;
  // Gives `e` (the entry `nome`) a folder of its own when it has none.
  void dar_pasta(const std::string& nome, store::EntradaRegistro& e);

 private:
  const store::EntradaRegistro* entrada(const std::string& nome) const;
  const store::Registro& reg_;
  const store::IndiceRegistro& ind_;
  std::optional<std::filesystem::path> base_, jogo_;
  std::unordered_map<std::string, store::EntradaRegistro> dadas_;  // folders given here
  std::unordered_map<std::string, std::string> ocupadas_;          // folder (as compared) -> entry
};

// The folder name an entry's files wait in (an entry disabled before folders
// were recorded keeps the one named after it).
std::string pasta_de(const std::string& nome, const store::EntradaRegistro& e);

struct Mudanca {
  long long itens = 0;     // items that changed state
  long long movidos = 0;   // files moved
  long long faltando = 0;  // files found nowhere
  long long falhas = 0;    // items left as they were after an error (each logged)
};

// Moves the items' files out of Mods and Tray (a file another active item
// also lists stays). Each move is a rename on the same disk that never
// replaces a file and never follows a link; an item whose file cannot move is
// put back as it was. Throws InstallError while the game is running or when
// there is no game folder.
Mudanca desativar(const std::vector<std::string>& nomes, const Log& log = {});
// Moves them back. An item is refused, with nothing moved, when a file now
// sits where one of its files goes.
Mudanca ativar(const std::vector<std::string>& nomes, const Log& log = {});

// Moves one file for the library: same disk, never over a file, never
// through a link below the game folder. Empty when done, else the cause.
std::string mover(const std::filesystem::path& de, const std::filesystem::path& para);

// A Desativar or Ativar that a kill interrupted is finished (when the
// registry already says so) or undone. Safe to call any time; the start of
// the program and every library operation call it.
// Returns how many files could not move (tried again at the next start).
std::size_t retomar_movimentos(const Log& log = {});
std::size_t retomar_movimentos(const diario::Diario& d, const Log& log);

// The conflicts between the active items (the library model's).
std::shared_ptr<const conflitos::Resultado> conflitos();

}  // namespace lurvana::biblioteca
