// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The installation registry (instalados.json): which files each installation
// placed where, so it can be uninstalled. Entries keep their order.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lurvana/platform/plataforma.h"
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
  // The stored value was empty ({}, [], "", 0, null): uninstall leaves it
  // alone, as the registry's first readers did.
  bool vazia = false;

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

// The registry in memory: its entries in their order, each kept with the
// bytes it is stored as, so saving a library of tens of thousands of entries
// encodes again only the entries that changed. Not thread-safe: its owner
// (biblioteca::Modelo) holds the lock.
class Registro {
 public:
  Registro() = default;
  // From the file's object (any other value is an empty registry). Each
  // entry keeps its bytes as they were, keys the program does not know
  // included, until it is changed.
  explicit Registro(const Json& mapa);

  std::size_t size() const { return indice_.size(); }
  bool empty() const { return indice_.empty(); }
  bool contem(const std::string& nome) const { return indice_.count(nome) > 0; }
  const EntradaRegistro* achar(const std::string& nome) const;
  // f(nome, entrada) for every entry, in order.
  template <class F>
  void para_cada(F&& f) const {
    for (const auto& s : slots_) {
      if (s.vivo) f(s.nome, s.entrada);
    }
  }
  // An entry found in the game folder holds `nome` (nome_de_instalacao's rule).
  bool achado(const std::string& nome) const;

  // Adds the entry at the end, or replaces the one of that name in its place.
  void definir(const std::string& nome, EntradaRegistro e);
  bool remover(const std::string& nome);

  // The names changed (added or replaced) and removed since the last call,
  // each once, in the order first touched.
  struct Mudancas {
    std::vector<std::string> mudaram, sairam;
    bool vazias() const { return mudaram.empty() && sairam.empty(); }
  };
  Mudancas tomar_mudancas();

  // Becomes `outro`; the entries whose bytes differ, and those gone, are
  // the ones that changed.
  void substituir(Registro outro);

  // The file's bytes: exactly serializar_store(json()).
  std::string bytes() const;
  // As JSON; an entry not changed since it was read keeps what it held.
  Json json() const;

 private:
  struct Slot {
    std::string nome;
    EntradaRegistro entrada;
    mutable std::string texto;  // `  "nome": {…}` as stored ("": not encoded yet)
    bool vivo = true;
  };
  void compactar();
  void tocar(const std::string& nome, bool saiu);
  std::vector<Slot> slots_;
  std::unordered_map<std::string, std::size_t> indice_;
  std::size_t mortos_ = 0;
  std::vector<std::string> ordem_tocados_;
  std::unordered_map<std::string, bool> tocados_;  // name -> left
};

// What the registry's entries say of its files, kept beside it: who lists
// each file (keys by the file system's comparison, platform::chave_caminho),
// and which entries have a folder of the disabled.
struct IndiceRegistro {
  std::unordered_map<std::string, std::vector<std::string>> donos;
  std::unordered_set<std::string> com_pasta;
  // The entries by the folder below Mods their name gives (text::nome_de_pasta),
  // as the file systems that ignore case compare it.
  std::unordered_map<std::string, std::vector<std::string>> pastas;
  const std::vector<std::string>& donos_de(const std::string& arquivo) const;
};

// The registry file (instalados.json) in memory: read once, and again only
// when the file on disk is no longer the one this object wrote (another
// program, or a hand, changed it). Reads take a shared lock; a change takes
// the exclusive one and the file's lock ({store}.lock), is saved at once
// (only the entries that changed are encoded again) and is then told to
// `ao_mudar`. Any thread.
class RegistroVivo {  // NOLINT(bugprone-exception-escape): as the JSON reader
 public:
  RegistroVivo();
  ~RegistroVivo();
  RegistroVivo(const RegistroVivo&) = delete;
  RegistroVivo& operator=(const RegistroVivo&) = delete;

  // This object's number, never reused in the process (an address may be):
  // what an observer of "the registry" keeps to know it is still the same one.
  std::uint64_t serie() const { return serie_; }
  // Forgets observer `id` of the registry numbered `serie`, if it still exists.
  static void esquecer_em(std::uint64_t serie, int id);

  // f(const Registro&, const IndiceRegistro&) under the shared lock.
  template <class F>
  decltype(auto) ler(F&& f) {
    garantir();
    std::shared_lock g(mx_);
    return f(static_cast<const Registro&>(reg_), static_cast<const IndiceRegistro&>(indice_));
  }
  // f under the exclusive lock, then saved. When f or the save
  // throws, the registry is the file's again and the exception goes on.
  template <class F>
  decltype(auto) mudar(F&& f) {
    struct Depois {
      RegistroVivo& r;
      ~Depois() {
        if (r.depois_de_mudar) r.depois_de_mudar();
      }
    } depois{*this};
    std::unique_lock g(mx_);
    platform::TravaArquivo trava(arquivo_trava());
    garantir_travado();
    // f(Registro&) or f(Registro&, const IndiceRegistro&): the index as it
    // was before f (it follows once f is done).
    auto chamar = [&]() -> decltype(auto) {
      if constexpr (std::is_invocable_v<F, Registro&, const IndiceRegistro&>) {
        return f(reg_, static_cast<const IndiceRegistro&>(indice_));
      } else {
        return f(reg_);
      }
    };
    try {
      if constexpr (std::is_void_v<decltype(chamar())>) {
        chamar();
        concluir_mudanca();
      } else {
        auto r = chamar();
        concluir_mudanca();
        return r;
      }
    } catch (...) {
      recarregar();
      throw;
    }
  }

  // Told what each change did (entries added or replaced, entries gone) with
  // the registry and its index as they are now, or `tudo` when it was read
  // again whole; called under the exclusive lock, on the changing thread,
  // in the order they came: keep them short.
  using Observador = std::function<void(const Registro&, const IndiceRegistro&,
                                        const Registro::Mudancas&, bool tudo)>;
  // Grows with every change and every read of the file: what was worked out
  // from the registry at one generation still holds while it stays.
  std::uint64_t geracao() {
    garantir();
    return geracao_.load();
  }
  int observar(Observador o);
  void esquecer(int id);
  // After every change (and every read of the file anew), once the locks
  // are released: what ao_mudar gathered can be told to others.
  std::function<void()> depois_de_mudar;

 private:
  std::filesystem::path arquivo_trava() const;
  void garantir();
  bool garantir_travado();  // true when it read the file anew
  void recarregar();
  void concluir_mudanca();
  void indexar(const std::string& nome, bool saiu);
  std::shared_mutex mx_;
  std::filesystem::path arquivo_;
  platform::IdentidadeArquivo id_;
  bool inutil_ = false;  // the file exists but cannot be used: set aside at the next save
  bool lido_ = false;
  Registro reg_;
  IndiceRegistro indice_;
  std::unordered_map<std::string, std::vector<std::string>> chaves_de_;  // name -> its files' keys
  std::vector<std::pair<int, Observador>> observadores_;
  std::uint64_t serie_ = 0;
  std::atomic<std::uint64_t> geracao_{0};
  int proximo_ = 0;
  void avisar(const Registro::Mudancas& m, bool tudo);
};

namespace detail {
// Tests: how many times a registry was read from its file.
extern std::atomic<int> leituras_do_registro;
}  // namespace detail

// The program's registry: the one its library model owns, else one of its own.
RegistroVivo& registro();
// The library model gives its registry (nullptr: none).
void usar_registro(RegistroVivo* r);

// Loading never fails: a missing or unusable file is an empty map. A copy of
// the registry in memory (tests and small tools; the program reads through
// registro()).
Json load_registry();
void save_registry(const Json& registry);
// Read-modify-write of the whole registry as JSON (the entries whose bytes
// differ afterwards are the ones that changed).
void atualizar_registry(const std::function<void(Json&)>& mudar);

// Today's local date, YYYY-MM-DD.
std::string hoje_iso();
// A recorded date as players read it, dd/mm/aaaa (any other text as it is).
std::string data_br(const std::string& iso);

}  // namespace lurvana::store
