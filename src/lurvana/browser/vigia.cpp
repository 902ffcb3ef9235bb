// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/browser/vigia.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "lurvana/archive/zip_fim.h"
#include "lurvana/install/dbpf.h"
#include "lurvana/limites.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/sites/direto.h"
#include "lurvana/text/texto.h"

namespace lurvana::navegador {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- files

bool nome_parcial(const std::string& nome) {
  const std::string ext = text::extensao(nome);
  for (const char* p : {".crdownload", ".part", ".partial", ".download", ".tmp", ".opdownload"}) {
    if (ext == p) return true;
  }
  return nome.rfind("Unconfirmed ", 0) == 0 || nome.rfind(".com.google.Chrome", 0) == 0;
}

bool extensao_de_jogo(const std::string& nome) {
  return direto::EXTS_CONHECIDAS.count(text::extensao(nome)) > 0;
}

namespace {

using Arquivo = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

Relogio::time_point para_relogio(fs::file_time_type t) {
  return Relogio::time_point(std::chrono::duration_cast<Relogio::duration>(
      std::chrono::file_clock::to_sys(t).time_since_epoch()));
}

bool ler_em(std::FILE* f, std::uint64_t pos, std::size_t n, std::vector<unsigned char>& buf) {
  buf.resize(n);
  return platform::posicionar(f, pos) == 0 && std::fread(buf.data(), 1, n, f) == n;
}

// The end-of-central-directory record is there and points at the directory.
bool zip_inteiro(std::FILE* f, std::uint64_t tamanho) {
  const auto dir = archives::diretorio_zip(f, tamanho);
  if (!dir) return false;
  if (dir->tamanho == 0) return true;  // an empty archive
  std::vector<unsigned char> sig;
  return ler_em(f, dir->inicio, 4, sig) && archives::le_n(sig.data(), 4) == 0x02014b50;
}

}  // namespace

bool arquivo_inteiro(const fs::path& arquivo) {
  std::error_code ec;
  Arquivo f(platform::abrir_leitura(arquivo, ec), &std::fclose);
  if (!f) return false;
  const auto tamanho = fs::file_size(arquivo, ec);
  if (ec || tamanho == 0) return false;
  const std::string ext = text::extensao(text::path_to_utf8(arquivo.filename()));
  std::vector<unsigned char> cab;
  if (ext == ".zip" || ext == ".ts4script") return zip_inteiro(f.get(), tamanho);
  if (ext == ".7z") {
    // Signature, then where the header is: it must lie inside the file.
    if (!ler_em(f.get(), 0, 32, cab) || std::memcmp(cab.data(), "7z\xBC\xAF\x27\x1C", 6) != 0)
      return false;
    return 32 + archives::le_n(&cab[12], 8) + archives::le_n(&cab[20], 8) <= tamanho;
  }
  if (ext == ".rar") {
    return ler_em(f.get(), 0, 7, cab) && std::memcmp(cab.data(), "Rar!\x1A\x07", 6) == 0 &&
           (cab[6] == 0 || cab[6] == 1);
  }
  if (ext == ".package") {
    // DBPF: the header, the index where the header says it is, and every
    // resource it lists inside the file (a cut download whose index comes
    // before its data ends short of them).
    if (!ler_em(f.get(), 0, dbpf::CABECALHO_BYTES, cab)) return false;
    return dbpf::ler_indice_aberto(f.get(), tamanho, cab.data()).has_value();
  }
  return true;
}

VigiaDownloads::VigiaDownloads(fs::path pasta, Relogio::time_point desde,
                               std::chrono::milliseconds estavel)
    : pasta_(std::move(pasta)), estavel_(estavel) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(pasta_, ec); !ec && it != fs::end(it); it.increment(ec)) {
    std::error_code e2;
    if (!it->is_regular_file(e2) || it->is_symlink(e2)) {
      estranhos_vistos_.insert(it->path());  // there before the watch: never reported
      continue;
    }
    const auto mtime = it->last_write_time(e2);
    // Written after `desde` (a hand-off that waited while the program was
    // closed): still a candidate. Some systems keep file times in whole
    // seconds, and hand-offs are saved in seconds: a margin of two.
    if (!e2 && para_relogio(mtime) + limites::FOLGA_RELOGIO >= desde) continue;
    antes_[it->path()] = {it->file_size(e2), mtime};
  }
}

void VigiaDownloads::listar(std::vector<fs::directory_entry>& entradas,
                            std::vector<std::string>& parciais) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(pasta_, ec); !ec && it != fs::end(it); it.increment(ec)) {
    std::error_code e2;
    const fs::path& p = it->path();
    // Browsers write regular files only: links (never followed), FIFOs,
    // devices and folders are left alone, each reported once.
    const auto st = it->symlink_status(e2);
    if (e2) continue;
    if (!fs::is_regular_file(st)) {
      if (estranhos_vistos_.insert(p).second) estranhos_.push_back(p);
      continue;
    }
    const std::string nome = text::path_to_utf8(p.filename());
    if (nome_parcial(nome)) {
      parciais.push_back(text::lower_ascii(nome));
      continue;
    }
    entradas.push_back(*it);
  }
}

std::vector<VigiaDownloads::Pronto> VigiaDownloads::verificar(Relogio::time_point agora) {
  std::lock_guard g(mx_);
  std::vector<Pronto> prontos;
  std::vector<fs::directory_entry> entradas;
  std::vector<std::string> parciais;
  listar(entradas, parciais);
  // A partial download of the same name beside a file: the file is the
  // browser's placeholder (Firefox) or an older copy, not the download.
  auto tem_parcial = [&](const std::string& nome) {
    const std::string n = text::lower_ascii(nome);
    const std::string ext = text::extensao(n);
    const std::string stem = n.substr(0, n.size() - ext.size());
    for (const auto& pc : parciais) {
      if (pc.rfind(n + ".", 0) == 0) return true;  // casa.zip.part, casa.zip.crdownload
      // casa.Xa1b2.zip.part
      if (!ext.empty() && pc.rfind(stem + ".", 0) == 0 && pc.size() >= ext.size() + 5 &&
          pc.compare(pc.size() - ext.size() - 5, ext.size() + 5, ext + ".part") == 0)
        return true;
    }
    return false;
  };
  for (const auto& ent : entradas) {
    std::error_code e2;
    const fs::path& p = ent.path();
    const std::string nome = text::path_to_utf8(p.filename());
    const auto tamanho = ent.file_size(e2);
    const auto mtime = ent.last_write_time(e2);
    if (e2) continue;
    if (auto a = antes_.find(p); a != antes_.end()) {
      if (a->second.first == tamanho && a->second.second == mtime)
        continue;  // untouched since start
      antes_.erase(a);
    }
    auto [est, novo] = estados_.try_emplace(p);
    if (novo || est->second.tamanho != tamanho || est->second.mtime != mtime) {
      est->second = {tamanho, mtime, agora, false, false};
      continue;
    }
    if (est->second.entregue || agora - est->second.desde < estavel_) continue;
    if (tamanho == 0 || tem_parcial(nome)) continue;  // still being written
    if (!extensao_de_jogo(nome)) {
      // Where streams are not kept (Wine, some network drives) the origin
      // Windows records becomes a file of its own: nothing to say about it.
      if (text::lower_ascii(nome).ends_with(":zone.identifier")) {
        est->second.entregue = true;
        continue;
      }
      // A browser on Windows may still hold the file: it must open for
      // reading (without blocking: a FIFO is never a download).
      std::error_code e3;
      std::FILE* teste = platform::abrir_leitura(p, e3);
      if (!teste) continue;
      std::fclose(teste);
      est->second.entregue = true;
      ignorados_.push_back(p);
      continue;
    }
    if (!arquivo_inteiro(p)) {
      // Looked at again when it changes; said once if it stays like this.
      if (!est->second.relatado && agora - est->second.desde >= estavel_ * 5) {
        est->second.relatado = true;
        danificados_.push_back(p);
      }
      continue;
    }
    est->second.entregue = true;
    prontos.push_back({p, para_relogio(mtime)});
  }
  std::sort(prontos.begin(), prontos.end(),
            [](const Pronto& a, const Pronto& b) { return a.caminho < b.caminho; });
  return prontos;
}

std::vector<fs::path> VigiaDownloads::ignorados() {
  std::lock_guard g(mx_);
  std::vector<fs::path> r;
  r.swap(ignorados_);
  return r;
}

std::vector<fs::path> VigiaDownloads::nao_regulares() {
  std::lock_guard g(mx_);
  std::vector<fs::path> r;
  r.swap(estranhos_);
  return r;
}

std::vector<fs::path> VigiaDownloads::danificados() {
  std::lock_guard g(mx_);
  std::vector<fs::path> r;
  r.swap(danificados_);
  return r;
}

}  // namespace lurvana::navegador
