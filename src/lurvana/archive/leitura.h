// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One pass of libarchive over an archive (see leitura.cpp); what the header
// pass of a ZIP says. Not for use outside src/lurvana/archive.
#include <atomic>
#include <exception>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "lurvana/andamento.h"
#include "lurvana/archive/interno.h"

namespace lurvana::archives::detail {

// What one pass over the archive found: members refused (by their index in
// the archive) and the first failure.
struct ResultadoParte {
  std::vector<std::tuple<long long, std::string, const char*>> recusados;
  long long indice_erro = -1;
  std::exception_ptr erro;
};

// Extracts the members whose index (from 0) is `parte` modulo `partes`, with
// a libarchive handle of its own. `limite` is the index of the first failure
// any part has met so far: past it nothing this part finds would count, so it
// stops; before it, its refusals still belong in the log.
void extrair_parte(const std::filesystem::path& archive, Formato formato,
                   const NomesSemMarca& sem_marca, const std::filesystem::path& dest, int parte,
                   int partes, Andamento* andamento, const std::atomic<long long>& limite,
                   ResultadoParte& res);

// What the headers of a ZIP say, read without inflating anything.
struct Cabecalhos {
  bool lidos = false;
  std::size_t membros = 0;
  std::uint64_t declarado = 0;  // the sizes the members say they have, added up
  // Can the members be written in any order with the same result? Not when
  // a path repeats (the later one wins) or a file stands where another
  // member needs a folder.
  bool independentes = true;
  // A member is a game file (or another archive, which may hold some).
  bool tem_jogo = false;
};

// What the headers of an archive say, read without unpacking anything (a 7z
// or RAR lists its members' sizes ahead of their data).
Cabecalhos ler_cabecalhos(const std::filesystem::path& archive, Formato formato,
                          const NomesSemMarca& sem_marca);

}  // namespace lurvana::archives::detail
