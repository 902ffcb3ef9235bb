// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pending hand-offs: pages the program opened in the player's browser
// because a site refused the program, each waiting for its file. A file is
// matched by origin, then by name, then (only when nothing else can) by being
// the one waited for; a tie goes to the player.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lurvana/limites.h"

namespace lurvana::navegador {

using Relogio = std::chrono::system_clock;

// A pending hand-off.
struct Entrega {
  int id = 0;
  std::string tipo;    // tsr, curseforge, direto, externo
  std::string chave;   // what it is recorded under in the download manifest ("" for none)
  std::string nome;    // the installation's name ("" takes the file's own name)
  std::string pagina;  // the page opened in the browser
  Relogio::time_point quando{};
  // What the file's name may tell: its exact name when known (a CurseForge
  // file, a direct link), and words of the item (the TSR id, the slug of its
  // link or its title, the CurseForge project).
  std::string arquivo_esperado;
  std::vector<std::string> palavras;
  bool reservada = false;  // a file is being installed for it
};

// How long a hand-off waits for its file.

// How a downloaded file was matched.
struct Atribuicao {
  enum class Como {
    origem,    // the browser recorded the page or the site
    nome,      // the file's name points at one hand-off
    unica,     // the only hand-off waited for, and nothing says otherwise
    ambigua,   // the name fits several equally: the player chooses
    nenhuma,   // nothing points at any pending hand-off
    repetido,  // the same bytes as the file a hand-off already got (`entrega`, ended)
  } como = Como::nenhuma;
  std::optional<Entrega> entrega;   // reserved for this file (origem, nome, unica)
  std::vector<Entrega> candidatas;  // ambigua
  // nenhuma: the site the browser recorded the file came from, when it did.
  std::string site_registrado;
};

// The pending hand-offs. Any thread. Every change is reported through
// `ao_mudar` (outside the lock) so it can be saved.
class Entregas {
 public:
  // A page already waited for is the same hand-off (returned, not added twice).
  Entrega adicionar(Entrega e);
  std::optional<Entrega> cancelar(int id);
  std::vector<Entrega> cancelar_todas();
  // Those older than limites::ESPERA_ENTREGA at `agora` leave the list and are
  // returned; one whose file is being installed waits for the install.
  std::vector<Entrega> expirar(Relogio::time_point agora);
  std::vector<Entrega> pendentes() const;
  std::size_t quantas() const;
  // The hand-off a file that completed at `chegou` belongs to (see
  // Atribuicao). A file is only ever matched by its name when it was written
  // after the hand-off began (an older one is asked about); the only
  // hand-off takes it when nothing contradicts it; when its name rules out
  // none of the waiting hand-offs but points at none either, the player is
  // asked (ambigua, with those it may be).
  // `so_pelo_nome`: a file looked at again, matched only by origin or name.
  // A hand-off with nothing to compare (a TSR link with only its id) takes
  // a file alone only when the name has the site's shape ("TSR_…"). A file
  // with the bytes of one a hand-off already got is that item's again
  // (repetido), never another's; one whose name is such a file's name (a
  // browser's second copy, "x (1).zip") is asked about.
  // `caminho`: the file itself, for that comparison ("" skips it).
  Atribuicao atribuir(const std::string& nome_arquivo, const std::vector<std::string>& origens,
                      Relogio::time_point chegou, bool so_pelo_nome = false,
                      const std::filesystem::path& caminho = {});
  // Grows with every hand-off added or ended (files left behind are looked
  // at again when it changes).
  unsigned long versao() const;
  // Reserves a hand-off the player chose for a file; nothing when it is gone.
  std::optional<Entrega> reservar(int id);
  // Its file was installed: the hand-off ends. With the file, its name and
  // bytes are kept for the rest of the session (see atribuir).
  void concluir(int id, const std::filesystem::path& arquivo = {});
  // A question about a file closed unanswered: kept until taken, to be asked again.
  void adiar(const std::string& caminho);
  std::vector<std::string> tomar_adiados();
  // Its file failed: the hand-off waits again.
  void liberar(int id);
  // Restores saved hand-offs (ids kept).
  void restaurar(const std::vector<Entrega>& lista);

  std::function<void(const std::vector<Entrega>&)> ao_mudar;

 private:
  void mudou(std::unique_lock<std::mutex>& g);
  // A file a hand-off got: its name without a browser's copy mark, lower
  // case, and its size and hash.
  struct Recebido {
    std::string nome;
    std::uint64_t tamanho = 0, hash = 0;
    Entrega entrega;
  };
  mutable std::mutex mx_;
  std::vector<Entrega> lista_;
  std::vector<Recebido> recebidos_;
  std::vector<std::string> adiados_;
  int proximo_ = 1;
  unsigned long versao_ = 0;
};

// What the player is shown of a hand-off: its name, the words of its link
// (the slug) when the name lacks them, the site and when its page opened.
std::string descrever(const Entrega& e);

// The saved form of the pending hand-offs (a store beside the others).
nlohmann::ordered_json para_json(const std::vector<Entrega>& lista);
std::vector<Entrega> de_json(const nlohmann::ordered_json& j);

// The site part of an address, lower-cased, without "www.".
std::string site_de(const std::string& url);
// The lower-cased words (letters and digits) of a file name or a slug.
std::vector<std::string> palavras_de(const std::string& texto);
// How strongly a file's name points at a hand-off (0: not at all), and
// whether it rules it out (the hand-off expects another name, or knows words
// of which the name has none).
int pontuacao(const Entrega& e, const std::string& nome_arquivo, bool& contradiz);

}  // namespace lurvana::navegador
