// SPDX-License-Identifier: GPL-3.0-or-later
// Member names: which may be written and where, and how they read as UTF-8
// whatever the archive's origin (Windows' own compressor, a Mac, 7-Zip).
#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "lurvana/archive/archive.h"
#include "lurvana/archive/interno.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/text/texto.h"

namespace lurvana::archives {

namespace fs = std::filesystem;
using text::path_to_utf8;
using text::to_path;

std::optional<fs::path> caminho_membro(const std::string& nome) {
  if (nome.empty() || nome.front() == '/' || nome.front() == '\\') return std::nullopt;
  std::vector<std::string> comps;
  std::string atual;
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
  for (auto comp : comps) {
    if (comp == "..") return std::nullopt;
    for (char c : comp) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    }
#ifdef _WIN32
    if (comp.find(':') != std::string::npos) return std::nullopt;  // streams
    for (char& c : comp) {
      if (std::string_view("<>\"|?*").find(c) != std::string_view::npos) c = '_';
    }
    while (!comp.empty() && (comp.back() == '.' || comp.back() == ' ')) comp.pop_back();
    if (comp.empty() || text::nome_reservado_windows(comp)) return std::nullopt;
#endif
    out /= to_path(comp);
  }
  return out;
}

namespace detail {

#ifdef _WIN32
static std::uint64_t le_n(const unsigned char* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

NomesSemMarca nomes_sem_marca(const fs::path& zip) {
  NomesSemMarca out;
  std::error_code ec_abrir;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(platform::abrir_leitura(zip, ec_abrir),
                                                    &std::fclose);
  if (!f) return out;
  auto ler = [&](std::uint64_t pos, std::size_t n, std::vector<unsigned char>& buf) {
    buf.resize(n);
    return _fseeki64(f.get(), static_cast<long long>(pos), SEEK_SET) == 0 &&
           std::fread(buf.data(), 1, n, f.get()) == n;
  };
  std::error_code ec;
  const std::uint64_t tamanho = fs::file_size(zip, ec);
  if (ec || tamanho < 22) return out;
  const std::uint64_t cauda = std::min<std::uint64_t>(tamanho, 22 + 65535);
  std::vector<unsigned char> fim;
  if (!ler(tamanho - cauda, static_cast<std::size_t>(cauda), fim)) return out;
  std::size_t eocd = std::string::npos;
  for (std::size_t i = fim.size() - 22 + 1; i-- > 0;) {
    if (le_n(&fim[i], 4) == 0x06054b50) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string::npos) return out;
  std::uint64_t cd_tamanho = le_n(&fim[eocd + 12], 4), cd_inicio = le_n(&fim[eocd + 16], 4);
  if ((cd_inicio == 0xFFFFFFFFu || cd_tamanho == 0xFFFFFFFFu) && eocd >= 20 &&
      le_n(&fim[eocd - 20], 4) == 0x07064b50) {  // ZIP64
    std::vector<unsigned char> r64;
    if (!ler(le_n(&fim[eocd - 20 + 8], 8), 56, r64) || le_n(r64.data(), 4) != 0x06064b50)
      return out;
    cd_tamanho = le_n(&r64[40], 8);
    cd_inicio = le_n(&r64[48], 8);
  }
  if (cd_inicio > tamanho || cd_tamanho > tamanho - cd_inicio) return out;
  std::vector<unsigned char> cd;
  if (!ler(cd_inicio, static_cast<std::size_t>(cd_tamanho), cd)) return out;
  for (std::size_t p = 0; p + 46 <= cd.size() && le_n(&cd[p], 4) == 0x02014b50;) {
    const auto flags = le_n(&cd[p + 8], 2);
    const auto n = static_cast<std::size_t>(le_n(&cd[p + 28], 2));
    const auto resto = static_cast<std::size_t>(le_n(&cd[p + 30], 2) + le_n(&cd[p + 32], 2));
    if (p + 46 + n > cd.size()) break;
    if (!(flags & 0x0800)) out.emplace(reinterpret_cast<const char*>(&cd[p + 46]), n);
    p += 46 + n + resto;
  }
  return out;
}
#else
NomesSemMarca nomes_sem_marca(const fs::path&) { return {}; }
#endif

std::optional<std::string> nome_do_membro(archive_entry* e, const NomesSemMarca& sem_marca) {
#ifdef _WIN32
  const wchar_t* w = archive_entry_pathname_w(e);
  if (!w) return std::nullopt;
  std::wstring_view ws(w);
  if (std::all_of(ws.begin(), ws.end(), [](wchar_t c) { return c <= 0xFF; })) {
    std::string bytes;
    for (wchar_t c : ws) bytes.push_back(static_cast<char>(static_cast<unsigned char>(c)));
    if (sem_marca.count(bytes))
      return text::utf8_valido(bytes) ? bytes : text::cp850_para_utf8(bytes);
  }
  return path_to_utf8(fs::path(w));
#else
  (void)sem_marca;
  const char* bruto = archive_entry_pathname(e);
  if (!bruto) return std::nullopt;
  std::string_view s(bruto);
  if (text::utf8_valido(s)) return std::string(s);
  return text::cp850_para_utf8(s);
#endif
}

}  // namespace detail

}  // namespace lurvana::archives
