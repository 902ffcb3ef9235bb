// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a ZIP's central directory lies, read from the file's end: the one
// reader of the end-of-central-directory record (and of the ZIP64 record it
// points to) for the names without the UTF-8 mark and for the Downloads
// watcher's "is the download whole?".
#include <cstdint>
#include <cstdio>
#include <optional>

namespace lurvana::archives {

struct DiretorioZip {
  std::uint64_t inicio = 0;   // offset of the central directory
  std::uint64_t tamanho = 0;  // its size in bytes
};

// The last end record in the file's final 64 KiB + 22 bytes, with the ZIP64
// record when the end record defers to it. nullopt: no end record, a ZIP64
// record that is not there, or a directory that would lie outside the file.
std::optional<DiretorioZip> diretorio_zip(std::FILE* f, std::uint64_t tamanho_arquivo);

// Little-endian integer of n bytes (n ≤ 8).
std::uint64_t le_n(const unsigned char* p, int n);

}  // namespace lurvana::archives
