// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The installation's journal (a diario::Diario of kind "instalar"): each
// file an installation places is written down (its item, where it goes, the
// size and time it arrives with) before it is placed, and the journal closes
// once the registry records them. A program killed in between finds, at its
// next start, the placed files no record owns and records them under their
// item.
#include <filesystem>
#include <string>

#include "lurvana/log.h"

namespace lurvana::installer {

// Before `origem` is placed at `destino` for the item `item`.
void anotar_colocacao(const std::string& item, const std::filesystem::path& destino,
                      const std::filesystem::path& origem);
// The registry recorded what was placed.
void esquecer_colocacoes();
// At start: files the journal names, placed (same size and time) and listed
// by no entry, join their item's entry; the journal closes. Returns how many
// were recorded.
std::size_t adotar_colocacoes(const Log& log = {});
// At start: the temporary folders and files of installations killed midway
// (only the program's own names, of processes no longer running).
void limpar_sobras();

}  // namespace lurvana::installer
