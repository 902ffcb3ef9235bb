// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The exam's parts, shared by its files: what each file seen is
// (colecao_memoria.cpp keeps it between exams), the walk
// (colecao_caminhada.cpp), the duplicate search (colecao_iguais.cpp), the
// groups and the registry (colecao_grupos.cpp), reading packages and
// scripts (colecao_leitura.cpp) and the findings (colecao_achados.cpp).
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lurvana/andamento.h"
#include "lurvana/install/colecao.h"
#include "lurvana/install/dbpf.h"
#include "lurvana/platform/so.h"
#include "lurvana/text/texto.h"

namespace lurvana::colecao::interno {

// The first bytes hashed for the duplicate search; the pieces whole files
// are read in; packages up to this size are read whole, in one call, to
// find their index.
inline constexpr std::size_t PARCIAL = 4096;
inline constexpr std::size_t PEDACO = std::size_t{1} << 20;
inline constexpr std::size_t PACOTE_LIDO_INTEIRO = std::size_t{16} * 1024;

// What an exam learnt of a file, kept until its size or time changes.
struct Conhecido {
  std::uint64_t tamanho = 0;
  std::int64_t mtime = 0;
  bool tem_parcial = false, tem_completo = false, indice_lido = false;
  std::uint64_t parcial = 0, completo = 0;
  std::string defeito;  // why the package or script cannot be read ("" when it can)
  std::vector<dbpf::Chave> chaves;
  // A package's picture (its first thumbnail), checked; or why it gives none.
  std::optional<dbpf::Local> miniatura;
  std::string defeito_miniatura;
};

// What the last exam saw (colecao.bin).
struct Memoria {
  std::string jogo;
  std::vector<std::pair<std::string, std::int64_t>> pastas;
  // By path below the game folder, in the order of the walk that saw them
  // (the next walk meets them in the same order while nothing moved).
  std::vector<std::pair<std::string, Conhecido>> arquivos;
};
// Only the game folder and the folders' times when `tudo` is false.
// `original`: the file's bytes as read.
Memoria carregar_memoria(bool tudo, std::string* original = nullptr);
// The bytes colecao.bin holds after a walk.
struct Caminhada;
std::string bytes_da_memoria(const std::filesystem::path& jogo, const Caminhada& c);

// A folder the walk listed: its path once, shared by its files (a path per
// file would be split into its parts again for every file).
struct Pasta {
  std::filesystem::path caminho;
  std::string utf8;
};

struct Visto {
  std::string rel;  // below the game folder, "/"
  const Pasta* pasta = nullptr;
  Conhecido info;
  bool lido_agora = false;  // its full hash was computed by this exam
  std::string erro;         // why it could not be read

  // Its name and path, worked out when a file must be opened (most are not).
  std::string nome() const { return rel.substr(rel.rfind('/') + 1); }
  std::filesystem::path caminho() const { return pasta->caminho / text::to_path(nome()); }
  // The full path as text, as the registry keeps it.
  std::string utf8() const {
    return pasta->utf8 + (platform::WINDOWS ? '\\' : '/') + rel.substr(rel.rfind('/') + 1);
  }
};

struct Caminhada {
  std::vector<std::deque<Pasta>> pastas_vistas;  // what the files point at (addresses kept)
  std::vector<Visto> vistos;
  std::vector<std::pair<std::string, std::int64_t>> pastas;
  std::vector<std::string> avisos;
  std::size_t nao_lidos = 0;  // folders that could not be listed, whole or in part
};

// Where the walk stands, for the status line (any thread counts; the job's
// own thread reports).
struct Contagem {
  std::atomic<std::size_t> arquivos{0}, esperados{0};
  Andamento* andamento = nullptr;
  bool parar() const { return andamento && andamento->cancelar; }
  void relatar_agora() const;
};

// Mods and Tray below `jogo`, links never followed.
Caminhada caminhar(const std::filesystem::path& jogo, Contagem& conta);

// Sets of identical game files in Mods (indexes into `vistos`, each sorted).
std::vector<std::vector<std::size_t>> iguais(std::vector<Visto>& vistos, Exame& ex);

// Every package and script not read before (their indexes, their damage,
// a package's picture unless `miniaturas` is false).
void ler_pacotes(std::vector<Visto>& vistos, Exame& ex, bool miniaturas = true);

// The folders below Mods that hold game files themselves.
PastasComJogo pastas_com_jogo(const std::vector<Visto>& vistos);
// Found files join found entries, gone ones leave (the registry is written
// only when something changed).
void sincronizar(const std::vector<Visto>& vistos, Exame& ex);

// The findings of an exam.
void achar(const std::filesystem::path& jogo, std::vector<Visto>& vistos, bool pacotes, Exame& ex,
           bool miniaturas = true);

// The registry's paths as the file system compares them.
std::string chave(const std::string& utf8);
std::string chave_vista(const Visto& v);
// "mods" or "tray": the first part of a path below the game folder.
std::string raiz_de(const std::string& rel);
// "12.345"
std::string milhar(std::size_t n);

}  // namespace lurvana::colecao::interno
