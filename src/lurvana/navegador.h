#pragma once
// Downloads the player's own browser makes for us. Where a site refuses the
// program (an anti-robot check, a file host that wants a key, a link that is
// a web page), the job opens the page in the browser and leaves a pending
// hand-off; the Downloads folder is watched, and a file that lands there is
// matched to its hand-off and installed as if the program had fetched it.
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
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
};

// How long a hand-off waits for its file.
inline constexpr std::chrono::minutes ESPERA_ENTREGA{30};

// The pending hand-offs. Any thread.
class Entregas {
 public:
  Entrega adicionar(Entrega e);
  std::optional<Entrega> cancelar(int id);
  std::vector<Entrega> cancelar_todas();
  // Those older than ESPERA_ENTREGA at `agora` leave the list and are returned.
  std::vector<Entrega> expirar(Relogio::time_point agora);
  std::vector<Entrega> pendentes() const;
  std::size_t quantas() const;
  // The hand-off a downloaded file belongs to, taken out of the list: by the
  // file's origin (the page or the site it came from), else the only pending
  // one; nothing when neither tells.
  std::optional<Entrega> atribuir(const std::vector<std::string>& origens);

 private:
  mutable std::mutex mx_;
  std::vector<Entrega> lista_;
  int proximo_ = 1;
};

// The site part of an address, lower-cased, without "www.".
std::string site_de(const std::string& url);

// Is this the name of a file a browser is still writing?
bool nome_parcial(const std::string& nome);
// A game file or an archive (what may install).
bool extensao_de_jogo(const std::string& nome);

// Watches one folder for complete files: only files that appear or change
// after the watch began count, each version once; a file is complete when its
// size and modification time stayed the same for `estavel` and it opens for
// reading. The clock is a parameter so tests need not wait.
class VigiaDownloads {
 public:
  VigiaDownloads(std::filesystem::path pasta, Relogio::time_point inicio,
                 std::chrono::milliseconds estavel = std::chrono::seconds(2));
  const std::filesystem::path& pasta() const { return pasta_; }
  // Complete files seen since the last call, in name order.
  std::vector<std::filesystem::path> verificar(Relogio::time_point agora);
  // Complete files that are neither game files nor archives, each reported once.
  std::vector<std::filesystem::path> ignorados();
  // Entries that appeared and are not regular files (links, FIFOs, devices,
  // folders), each reported once; never opened.
  std::vector<std::filesystem::path> nao_regulares();

 private:
  struct Estado {
    std::uintmax_t tamanho = 0;
    std::filesystem::file_time_type mtime{};
    Relogio::time_point desde{};
    bool entregue = false;
  };
  std::filesystem::path pasta_;
  std::chrono::milliseconds estavel_;
  std::map<std::filesystem::path, Estado> estados_;
  std::map<std::filesystem::path, std::pair<std::uintmax_t, std::filesystem::file_time_type>>
      antes_;  // what was there when the watch began
  std::vector<std::filesystem::path> ignorados_;
  std::set<std::filesystem::path> estranhos_vistos_;
  std::vector<std::filesystem::path> estranhos_;
  std::mutex mx_;
};

}  // namespace lurvana::navegador
