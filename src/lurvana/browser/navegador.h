#pragma once
// Downloads the player's own browser makes for us. Where a site refuses the
// program (an anti-robot check, a file host that wants a key, a link that is
// a web page), the job opens the page in the browser and leaves a pending
// hand-off; the Downloads folder is watched, and a complete file that lands
// there is matched to its hand-off and installed as if the program had fetched
// it. Browsers on Linux record no origin, and Firefox leaves an empty file
// under the final name while it writes elsewhere: a file counts only once it
// is whole, and a hand-off is chosen by origin, then by name, then (only when
// nothing else can) by being the one waited for.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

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
inline constexpr std::chrono::minutes ESPERA_ENTREGA{30};

// How a downloaded file was matched.
struct Atribuicao {
  enum class Como {
    origem,   // the browser recorded the page or the site
    nome,     // the file's name points at one hand-off
    unica,    // the only hand-off waited for, and nothing says otherwise
    ambigua,  // the name fits several equally: the player chooses
    nenhuma,  // nothing points at any pending hand-off
  } como = Como::nenhuma;
  std::optional<Entrega> entrega;   // reserved for this file (origem, nome, unica)
  std::vector<Entrega> candidatas;  // ambigua
};

// The pending hand-offs. Any thread. Every change is reported through
// `ao_mudar` (outside the lock) so it can be saved.
class Entregas {
 public:
  // A page already waited for is the same hand-off (returned, not added twice).
  Entrega adicionar(Entrega e);
  std::optional<Entrega> cancelar(int id);
  std::vector<Entrega> cancelar_todas();
  // Those older than ESPERA_ENTREGA at `agora` leave the list and are
  // returned; one whose file is being installed waits for the install.
  std::vector<Entrega> expirar(Relogio::time_point agora);
  std::vector<Entrega> pendentes() const;
  std::size_t quantas() const;
  // The hand-off a file that completed at `chegou` belongs to (see Atribuicao).
  Atribuicao atribuir(const std::string& nome_arquivo, const std::vector<std::string>& origens,
                      Relogio::time_point chegou);
  // Reserves a hand-off the player chose for a file; nothing when it is gone.
  std::optional<Entrega> reservar(int id);
  // Its file was installed: the hand-off ends.
  void concluir(int id);
  // Its file failed: the hand-off waits again.
  void liberar(int id);
  // Restores saved hand-offs (ids kept).
  void restaurar(const std::vector<Entrega>& lista);

  std::function<void(const std::vector<Entrega>&)> ao_mudar;

 private:
  void mudou(std::unique_lock<std::mutex>& g);
  mutable std::mutex mx_;
  std::vector<Entrega> lista_;
  int proximo_ = 1;
};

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

// Is this the name of a file a browser is still writing?
bool nome_parcial(const std::string& nome);
// A game file or an archive (what may install).
bool extensao_de_jogo(const std::string& nome);
// Does the file open as what its name says: a ZIP (or .ts4script) whose
// central directory is there, a 7z whose header is inside the file, a RAR
// signature, a .package with the DBPF header and its index inside the file?
// Other game files: not empty.
bool arquivo_inteiro(const std::filesystem::path& arquivo);

// Watches one folder for complete files: only files that appear or change
// after the watch began (or after `desde`, for hand-offs older than the
// watch) count, each version once. A file is complete when it is not empty,
// no partial download of the same name is beside it (Firefox's
// "<stem>.<random>.<ext>.part", "<name>.part", "<name>.crdownload"), its size
// and time stayed the same for `estavel`, and it opens as what its name says;
// a file that does not is looked at again when it changes. The clock is a
// parameter so tests need not wait.
class VigiaDownloads {
 public:
  VigiaDownloads(std::filesystem::path pasta, Relogio::time_point desde,
                 std::chrono::milliseconds estavel = std::chrono::seconds(2));
  const std::filesystem::path& pasta() const { return pasta_; }
  // Complete files seen since the last call, in name order, with when each
  // was last written.
  struct Pronto {
    std::filesystem::path caminho;
    Relogio::time_point escrito;
  };
  std::vector<Pronto> verificar(Relogio::time_point agora);
  // Complete files that are neither game files nor archives, each reported once.
  std::vector<std::filesystem::path> ignorados();
  // Entries that appeared and are not regular files (links, FIFOs, devices,
  // folders), each reported once; never opened.
  std::vector<std::filesystem::path> nao_regulares();
  // Files that stayed unchanged and still do not open as what their names
  // say, each reported once (they are looked at again if they change).
  std::vector<std::filesystem::path> danificados();

 private:
  struct Estado {
    std::uintmax_t tamanho = 0;
    std::filesystem::file_time_type mtime{};
    Relogio::time_point desde{};
    bool entregue = false;
    bool relatado = false;
  };
  std::filesystem::path pasta_;
  std::chrono::milliseconds estavel_;
  std::map<std::filesystem::path, Estado> estados_;
  std::map<std::filesystem::path, std::pair<std::uintmax_t, std::filesystem::file_time_type>>
      antes_;  // what was there when the watch began
  std::vector<std::filesystem::path> ignorados_;
  std::set<std::filesystem::path> estranhos_vistos_;
  std::vector<std::filesystem::path> estranhos_;
  std::vector<std::filesystem::path> danificados_;
  std::mutex mx_;
};

}  // namespace lurvana::navegador
