// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Downloads folder, watched: a file counts only once it is whole. Browsers
// on Linux record no origin, and Firefox leaves an empty file under the final
// name while it writes "<stem>.<random>.<ext>.part" beside it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "lurvana/browser/entregas.h"
#include "lurvana/limites.h"

namespace lurvana::navegador {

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
                 std::chrono::milliseconds estavel = limites::DOWNLOAD_ESTAVEL);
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
  // The folder's regular files, and the (lower-cased) names of partial
  // downloads; anything else is reported once as not a regular file.
  void listar(std::vector<std::filesystem::directory_entry>& entradas,
              std::vector<std::string>& parciais);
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
