// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The library as the running program holds it: one model, owned by the
// core (Nucleo), that the jobs change and the windows watch. It owns the
// registry in memory (store::RegistroVivo) and keeps, beside it, each entry
// as the library shows it (sizes and states read from the disk once, then
// again only for the entries a change touched). Every change is announced,
// in order, to whoever listens: the window layer turns the announcements
// into Qt signals, so no window polls the queue or reads a store again.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "lurvana/install/biblioteca.h"
#include "lurvana/install/conflitos.h"
#include "lurvana/store/registro.h"

namespace lurvana::biblioteca {

// One announcement: what changed in the library.
struct Evento {
  std::uint64_t versao = 0;         // grows by one with each announcement
  std::vector<Item> itens;          // entries added or changed, as the library shows them
  std::vector<std::string> sairam;  // entries gone
  bool tudo = false;                // everything anew: ask itens() again
  bool conflitos = false;           // the conflicts between items changed
  bool saude = false;               // the health report or its fixes changed
  bool busca = false;               // the search for a broken item moved on
  std::string aviso;                // what the search's window says beside it ("" none)
};

class Modelo {
 public:
  Modelo();
  ~Modelo();
  Modelo(const Modelo&) = delete;
  Modelo& operator=(const Modelo&) = delete;

  store::RegistroVivo& registro() { return reg_; }

  // Every entry as the library shows it, in the registry's order, and the
  // version of the last announcement it includes. The first call looks at
  // every file (on the calling thread: never the UI thread's); later calls
  // copy what is kept.
  struct Foto {
    std::vector<Item> itens;
    std::uint64_t versao = 0;
  };
  Foto itens();
  // The shown state of these entries changed outside the registry (a check
  // for newer versions, files moved by hand): read again and announced.
  void reler(const std::vector<std::string>& nomes);
  // Every entry read again (after an exam that saw the folders change).
  void reler_todos();

  // The conflicts between the active items' packages, computed when first
  // asked after a change (the package indexes come from the exam's cache or
  // are read once, on the calling thread).
  std::shared_ptr<const conflitos::Resultado> conflitos();
  // The packages may have changed on the disk (an exam read them): the
  // conflicts are computed again when next asked, and that is announced.
  void marcar_conflitos();

  // Announces what is not an entry's change (the conflicts, the health
  // report, the search), in order with the entries' announcements.
  void anunciar(Evento e);

  // Called on the thread that made the change, after every lock is
  // released, one announcement at a time, in order.
  using Ouvinte = std::function<void(const Evento&)>;
  int ouvir(Ouvinte o);
  void esquecer(int id);

 private:
  void ao_mudar(const store::Registro& reg, const store::IndiceRegistro& ind,
                const store::Registro::Mudancas& m, bool tudo);
  void entregar();

  store::RegistroVivo reg_;
  std::mutex conflitos_mx_;
  std::shared_ptr<const conflitos::Resultado> conflitos_;
  std::atomic<std::uint64_t> geracao_{1};  // grows with each change of the entries
  std::uint64_t geracao_conflitos_ = 0;    // the one conflitos_ was computed for
  std::mutex itens_mx_;                    // itens_, pronto_, versao_, pendentes_
  std::unordered_map<std::string, Item> itens_;
  bool pronto_ = false;
  std::uint64_t versao_ = 0;
  std::vector<Evento> pendentes_;
  std::mutex entrega_mx_;  // one delivery at a time, in order
  std::mutex ouvintes_mx_;
  std::map<int, Ouvinte> ouvintes_;
  int proximo_ = 0;
};

// The program's library: the core's, else one of its own (tests, tools).
Modelo& modelo();
// The core gives its model (nullptr when it goes).
void usar_modelo(Modelo* m);

}  // namespace lurvana::biblioteca
