// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Saúde da pasta do jogo": the last exam's findings, kept in saude.json,
// and the one-click fixes made from them. Every fix is a list of moves
// written down before the first file moves, each marked once the registry
// says where its file went; a program killed midway finishes the record at
// its next start. A fix can be undone: its files go back where they were
// (from the recycle bin too, while they are still there).
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lurvana/install/colecao.h"
#include "lurvana/log.h"

namespace lurvana::saude {

struct Movimento {
  std::string de, para;  // absolute paths; `para` is the recycle bin's path for a file sent there
  bool lixeira = false;
  bool feito = false;
  std::vector<std::string> donos;  // the entries that listed it
  // Found entries that left the library with it (their last file): name and
  // entry as stored, so Desfazer brings them back.
  std::vector<std::pair<std::string, std::string>> removidas;
};

struct Feito {
  int id = 0;
  std::string texto;  // the finding it fixed
  std::string acao;   // the button pressed
  std::string data;   // YYYY-MM-DD
  std::vector<Movimento> movimentos;
  bool em_andamento = false;
  bool desfeito = false;
};

struct Saude {
  std::string quando;  // when the last exam ended, YYYY-MM-DD
  // The exam's seal (colecao::Exame::selo): a report whose seal is not the
  // cache's was cut off by a kill between the two writes.
  std::uint64_t selo = 0;
  std::vector<colecao::Achado> achados;
  std::vector<Feito> feitos;  // newest last
};

Saude ler();
// The exam's findings replace the last ones; the fixes stay.
void guardar_exame(const colecao::Exame& ex);

// What a fix or an undo did: its log line, the files it moved and those it
// could not (a partial fix is no success).
struct Feitura {
  std::string linha;
  std::size_t movidos = 0, falhas = 0;
};
// One finding's fix (the archive's own installation is the job's, before).
// Throws InstallError, with nothing moved, when a file is no longer where the
// finding saw it or another file is where one must go.
Feitura corrigir(const colecao::Achado& a, const Log& log = {});
// Puts the files of fix `id` back.
Feitura desfazer(int id, const Log& log = {});
// A fix a kill interrupted: what moved is recorded, the rest is dropped.
// Returns how many of its files stayed where they were.
std::size_t retomar(const Log& log = {});

}  // namespace lurvana::saude
