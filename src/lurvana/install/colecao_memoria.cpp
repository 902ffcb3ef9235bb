// SPDX-License-Identifier: GPL-3.0-or-later
// What the last exam saw, kept in colecao.bin: the folders' times and, for
// each file, its size and time with what was read of it (hashes, package
// keys, damage), so the next exam reads only what changed.
#include <cstring>

#include "lurvana/config/ambiente.h"
#include "lurvana/install/colecao_interno.h"
#include "lurvana/store/json_linear.h"
#include "lurvana/text/texto.h"

namespace lurvana::colecao::interno {

namespace fs = std::filesystem;
using text::path_to_utf8;
using text::to_path;

namespace {

// 2: packages are judged by where each resource lies and deletion markers
// are no resources: what version 1 read is read again. 3: a package's
// picture (its first thumbnail) is kept too: what version 2 read is read
// again once.
constexpr char MARCA[] = "TVCOLECAO3\n";

class Escrita {
 public:
  void u8(unsigned v) { b_.push_back(static_cast<char>(v)); }
  void u32(std::uint32_t v) { b_.append(reinterpret_cast<const char*>(&v), 4); }
  void u64(std::uint64_t v) { b_.append(reinterpret_cast<const char*>(&v), 8); }
  void str(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    b_ += s;
  }
  std::string& bytes() { return b_; }

 private:
  std::string b_;
};

class Leitura {
 public:
  explicit Leitura(const std::string& b) : b_(b) {}
  bool ok() const { return ok_; }
  std::uint64_t u64() { return ler<std::uint64_t>(); }
  std::uint32_t u32() { return ler<std::uint32_t>(); }
  unsigned u8() { return ler<unsigned char>(); }
  std::string str() {
    const std::uint32_t n = u32();
    if (!ok_ || b_.size() - i_ < n) {
      ok_ = false;
      return {};
    }
    std::string s = b_.substr(i_, n);
    i_ += n;
    return s;
  }
  std::size_t resta() const { return b_.size() - i_; }

 private:
  template <typename T>
  T ler() {
    T v{};
    if (!ok_ || b_.size() - i_ < sizeof(T)) {
      ok_ = false;
      return v;
    }
    std::memcpy(&v, b_.data() + i_, sizeof(T));
    i_ += sizeof(T);
    return v;
  }
  const std::string& b_;
  std::size_t i_ = 0;
  bool ok_ = true;
};

// Only the game folder and the folders' times when `tudo` is false.
}  // namespace

Memoria carregar_memoria(bool tudo, std::string* original) {
  Memoria m;
  auto bytes = store::ler_bytes(config::colecao_file());
  if (bytes && original) *original = *bytes;
  if (!bytes || !bytes->starts_with(MARCA)) return m;
  Leitura l(*bytes);
  for (std::size_t i = 0; i < sizeof(MARCA) - 1; ++i) l.u8();
  m.jogo = l.str();
  const std::uint32_t np = l.u32();
  for (std::uint32_t i = 0; l.ok() && i < np; ++i) {
    std::string rel = l.str();
    const auto t = static_cast<std::int64_t>(l.u64());
    m.pastas.emplace_back(std::move(rel), t);
  }
  if (!l.ok()) return {};
  if (!tudo) return m;
  const std::uint32_t na = l.u32();
  m.arquivos.reserve(na);
  for (std::uint32_t i = 0; l.ok() && i < na; ++i) {
    std::string rel = l.str();
    Conhecido c;
    c.tamanho = l.u64();
    c.mtime = static_cast<std::int64_t>(l.u64());
    const unsigned f = l.u8();
    c.tem_parcial = f & 1;
    c.tem_completo = f & 2;
    c.indice_lido = f & 4;
    c.parcial = l.u64();
    c.completo = l.u64();
    c.defeito = l.str();
    c.defeito_miniatura = l.str();
    if (l.u8() == 1) {
      dbpf::Local m;
      m.chave.tipo = l.u32();
      m.chave.grupo = l.u32();
      m.chave.instancia = l.u64();
      m.posicao = l.u64();
      m.bytes = l.u32();
      m.memoria = l.u32();
      m.compressao = static_cast<std::uint16_t>(l.u32());
      c.miniatura = m;
    }
    const std::uint32_t nc = l.u32();
    if (!l.ok() || l.resta() / 16 < nc) return {};
    c.chaves.resize(nc);
    for (auto& k : c.chaves) {
      k.tipo = l.u32();
      k.grupo = l.u32();
      k.instancia = l.u64();
    }
    m.arquivos.emplace_back(std::move(rel), std::move(c));
  }
  if (!l.ok()) return {};
  return m;
}

namespace {

void escrever_conhecido(Escrita& e, const std::string& rel, const Conhecido& c) {
  e.str(rel);
  e.u64(c.tamanho);
  e.u64(static_cast<std::uint64_t>(c.mtime));
  e.u8((c.tem_parcial ? 1u : 0u) | (c.tem_completo ? 2u : 0u) | (c.indice_lido ? 4u : 0u));
  e.u64(c.parcial);
  e.u64(c.completo);
  e.str(c.defeito);
  e.str(c.defeito_miniatura);
  e.u8(c.miniatura ? 1u : 0u);
  if (c.miniatura) {
    e.u32(c.miniatura->chave.tipo);
    e.u32(c.miniatura->chave.grupo);
    e.u64(c.miniatura->chave.instancia);
    e.u64(c.miniatura->posicao);
    e.u32(c.miniatura->bytes);
    e.u32(c.miniatura->memoria);
    e.u32(c.miniatura->compressao);
  }
  e.u32(static_cast<std::uint32_t>(c.chaves.size()));
  for (const auto& k : c.chaves) {
    e.u32(k.tipo);
    e.u32(k.grupo);
    e.u64(k.instancia);
  }
}

}  // namespace

std::string bytes_da_memoria(const fs::path& jogo, const Caminhada& c) {
  Escrita e;
  e.bytes() = MARCA;
  e.str(path_to_utf8(jogo));
  e.u32(static_cast<std::uint32_t>(c.pastas.size()));
  for (const auto& [rel, t] : c.pastas) {
    e.str(rel);
    e.u64(static_cast<std::uint64_t>(t));
  }
  e.u32(static_cast<std::uint32_t>(c.vistos.size()));
  for (const auto& v : c.vistos) escrever_conhecido(e, v.rel, v.info);
  return std::move(e.bytes());
}

}  // namespace lurvana::colecao::interno
