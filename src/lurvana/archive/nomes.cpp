// SPDX-License-Identifier: GPL-3.0-or-later
// Member names: which may be written and where, and how they read as UTF-8
// whatever the archive's origin (Windows' own compressor, a Mac, 7-Zip).
#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "lurvana/archive/archive.h"
#include "lurvana/archive/interno.h"
#include "lurvana/archive/zip_fim.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/platform/so.h"
#include "lurvana/text/texto.h"

namespace lurvana::archives {

namespace fs = std::filesystem;
using text::path_to_utf8;
using text::to_path;

// Splits on both separators, so a name written on either system gives the same path, then rebuilds
// it piece by piece. One bad piece refuses the whole name; nullopt means it may not be written.
std::optional<fs::path> caminho_membro(const std::string& nome) {
  if (nome.empty() || nome.front() == '/' || nome.front() == '\\') return std::nullopt;
  std::vector<std::string> comps;
  std::string atual;
  // Empty and "." pieces vanish here: "a//./b" gives a and b, while "./" leaves nothing and is
  // refused below.
  auto fechar = [&] {
    if (!atual.empty() && atual != ".") comps.push_back(atual);
    atual.clear();
  };
  for (char c : nome) {
    if (c == '/' || c == '\\')
      fechar();
    else
      atual.push_back(c);
  }
  fechar();
  if (comps.empty()) return std::nullopt;
  // A drive letter ("C:x", "W:../x") makes the name absolute on Windows.
  if (comps.front().size() >= 2 && comps.front()[1] == ':') return std::nullopt;
  fs::path out;
  // Copied, because the Windows branch edits the piece.
  for (auto comp : comps) {
    if (comp == "..") return std::nullopt;
    for (char c : comp) {
      // Without the unsigned cast, UTF-8 bytes from 0x80 up could be negative where char is
      // signed, and accented names would be refused.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    }
    if constexpr (platform::WINDOWS) {
      if (comp.find(':') != std::string::npos) return std::nullopt;  // streams
      for (char& c : comp) {
        if (std::string_view("<>\"|?*").find(c) != std::string_view::npos) c = '_';
      }
      while (!comp.empty() && (comp.back() == '.' || comp.back() == ' ')) comp.pop_back();
      // Tested after trimming: ".. " gets past the ".." comparison but is empty by now, and the
      // reserved-name check sees the name without its trailing dots.
      if (comp.empty() || text::nome_reservado_windows(comp)) return std::nullopt;
    }
    out /= to_path(comp);
  }
  return out;
}

namespace detail {

// Any failure returns an empty set, which makes nome_do_membro keep the wide name as libarchive
// gives it.
NomesSemMarca nomes_sem_marca(const fs::path& zip) {
  NomesSemMarca out;
  if constexpr (!platform::WINDOWS) return out;  // names come as bytes elsewhere
  std::error_code ec_abrir;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(platform::abrir_leitura(zip, ec_abrir),
                                                    &std::fclose);
  if (!f) return out;
  std::error_code ec;
  const std::uint64_t tamanho = fs::file_size(zip, ec);
  if (ec) return out;
  const auto dir = diretorio_zip(f.get(), tamanho);
  if (!dir) return out;
  const std::uint64_t cd_inicio = dir->inicio, cd_tamanho = dir->tamanho;
  // diretorio_zip has checked that the directory fits in the file, so a false size cannot ask for
  // more memory than the file's length.
  std::vector<unsigned char> cd(static_cast<std::size_t>(cd_tamanho));
  if (platform::posicionar(f.get(), cd_inicio) != 0 ||
      std::fread(cd.data(), 1, cd.size(), f.get()) != cd.size())
    return out;
  // Each entry is 46 fixed bytes, then name, extra field and comment. A 10-byte name with 24 extra
  // bytes and no comment moves p by 80.
  for (std::size_t p = 0; p + 46 <= cd.size() && le_n(&cd[p], 4) == 0x02014b50;) {
    const auto flags = le_n(&cd[p + 8], 2);
    const auto n = static_cast<std::size_t>(le_n(&cd[p + 28], 2));
    const auto resto = static_cast<std::size_t>(le_n(&cd[p + 30], 2) + le_n(&cd[p + 32], 2));
    // A name cut off by the buffer's end stops the walk; those already collected stay.
    if (p + 46 + n > cd.size()) break;
    // Bit 11 of the flags marks the name as UTF-8.
    if (!(flags & 0x0800)) out.emplace(reinterpret_cast<const char*>(&cd[p + 46]), n);
    p += 46 + n + resto;
  }
  return out;
}

std::optional<std::string> nome_do_membro(archive_entry* e, const NomesSemMarca& sem_marca) {
  if constexpr (!platform::WINDOWS) {
    const char* bruto = archive_entry_pathname(e);
    if (!bruto) return std::nullopt;
    std::string_view s(bruto);
    if (text::utf8_valido(s)) return std::string(s);
    return text::cp850_para_utf8(s);
  }
  const wchar_t* w = archive_entry_pathname_w(e);
  if (!w) return std::nullopt;
  std::wstring_view ws(w);
  // Units that all fit in a byte may be raw bytes widened one by one. Only the set can tell them
  // from a marked name with real Latin-1 letters, so both tests are needed: an unmarked 0x82 is
  // "é" in CP850.
  if (std::all_of(ws.begin(), ws.end(), [](wchar_t c) { return c <= 0xFF; })) {
    std::string bytes;
    for (wchar_t c : ws) bytes.push_back(static_cast<char>(static_cast<unsigned char>(c)));
    if (sem_marca.count(bytes))
      return text::utf8_valido(bytes) ? bytes : text::cp850_para_utf8(bytes);
  }
  return path_to_utf8(fs::path(w));
}

}  // namespace detail

}  // namespace lurvana::archives
