// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The index of a .package (DBPF 2.x): which resources it holds, by type,
// group and instance. Only the header and the index are read, never the
// resources' data. Two packages holding the same key override each other in
// the game: that is a conflict.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lurvana::dbpf {

struct Chave {
  std::uint32_t tipo = 0, grupo = 0;
  std::uint64_t instancia = 0;
  bool operator==(const Chave&) const = default;
};
struct HashChave {
  std::size_t operator()(const Chave& c) const noexcept {
    std::uint64_t h = c.instancia * 0x9E3779B97F4A7C15ull;
    h ^= (static_cast<std::uint64_t>(c.tipo) << 32 | c.grupo) + 0x7F4A7C159E3779B9ull + (h << 6);
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

using Indice = std::vector<Chave>;

// A resource's place in its package, as the index gives it.
struct Local {
  Chave chave;
  std::uint64_t posicao = 0;     // where its bytes begin
  std::uint32_t bytes = 0;       // how many are stored
  std::uint32_t memoria = 0;     // how many once decompressed
  std::uint16_t compressao = 0;  // 0 none, 0x5A42 zlib, 0xFFFF the game's own (RefPack)
  bool operator==(const Local&) const = default;
};

// The thumbnail resources CC made with the usual tools carries: CAS parts,
// build/buy objects, body parts (a JPEG, maybe with an alpha mask, or a PNG).
inline constexpr std::uint32_t MINIATURA_CAS = 0x3C1AF1F2;
inline constexpr std::uint32_t MINIATURA_OBJETO = 0x3C2A8647;
inline constexpr std::uint32_t MINIATURA_CORPO = 0x5B282D45;
inline bool eh_miniatura(std::uint32_t tipo) {
  return tipo == MINIATURA_CAS || tipo == MINIATURA_OBJETO || tipo == MINIATURA_CORPO;
}

// A package's header: its first CABECALHO_BYTES bytes.
inline constexpr std::size_t CABECALHO_BYTES = 96;
struct Cabecalho {
  std::uint32_t versao = 0, versao_menor = 0, entradas = 0;
  std::uint32_t versao_indice = 0;         // the index's minor version (3)
  std::uint64_t posicao = 0, tamanho = 0;  // where the index is and its size in bytes
  std::uint32_t posicao_alta = 0;          // the index position's high word (0)
};
// The header's fields (the index position at its old place when the new one
// is zero), or nothing when the bytes lack the DBPF mark. No other check: the
// index reader judges the rest.
std::optional<Cabecalho> ler_cabecalho(const unsigned char* c);

// Why a package of another game (The Sims 3's DBPF 2.0, The Sims 2's 1.x) is
// not read: the start of its `motivo`.
inline constexpr const char* OUTRO_JOGO = "pacote de outro jogo (não é do The Sims 4)";

// The keys of a package's index, deletion markers left out. Nothing when it
// is no package of this game (DBPF 2.1, index version 3) or its header or
// index is damaged (an entry inside the header, past the end of the file, in
// the index or over another entry); `motivo` then says why, in Portuguese.
// With `miniaturas`, the places of its thumbnails too, in index order.
std::optional<Indice> ler_indice(const std::filesystem::path& pacote, std::string* motivo = nullptr,
                                 std::vector<Local>* miniaturas = nullptr);
// The same from a package already open, of `tamanho` bytes, whose first
// CABECALHO_BYTES bytes (`cabecalho`) were read; the index is read at its place.
std::optional<Indice> ler_indice_aberto(std::FILE* f, std::uint64_t tamanho,
                                        const unsigned char* cabecalho,
                                        std::string* motivo = nullptr,
                                        std::vector<Local>* miniaturas = nullptr);
// The same from bytes already in memory (the whole file).
std::optional<Indice> ler_indice_bytes(const std::string& dados, std::string* motivo = nullptr,
                                       std::vector<Local>* miniaturas = nullptr);

// ler_indice, remembered by path, size and modification time for the life
// of the program (any thread). Null for a package that cannot be read.
std::shared_ptr<const Indice> indice_em_cache(const std::filesystem::path& pacote,
                                              std::string* motivo = nullptr);
// What the exam already read of a package (its size, time and keys, or why
// it cannot be read) goes to that cache: the library's conflicts never read
// its index again.
void lembrar_indice(const std::string& pacote, std::uint64_t tamanho, std::int64_t mtime_ns,
                    const Indice* chaves, const std::string& motivo,
                    const std::optional<Local>& miniatura = std::nullopt);
// The place of a package's picture (its first thumbnail), from the same
// cache (the index is read when the package changed); nothing when it has
// none or cannot be read.
std::optional<Local> miniatura_em_cache(const std::filesystem::path& pacote);

}  // namespace lurvana::dbpf
