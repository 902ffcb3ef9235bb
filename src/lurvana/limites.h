// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every timeout, wait and cap of the program, with its unit in the name or
// the type. Change them here, nowhere else.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace lurvana::limites {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// --- Archives ----------------------------------------------------------
// Archives inside archives: the outermost is level 1; level 9 is refused.
inline constexpr int PROFUNDIDADE_ARQUIVOS = 8;
// How long an external archive program may run before it is ended.
inline constexpr seconds ESPERA_EXTRATOR{600};
// What we keep of an archive program's output (its start says enough).
inline constexpr std::size_t SAIDA_PROGRAMA_BYTES = std::size_t{1024} * 1024;
// A ZIP at least this big is extracted by several threads at once.
inline constexpr std::uintmax_t ZIP_PARALELO_BYTES = std::uintmax_t{16} * 1024 * 1024;

// --- Threads -----------------------------------------------------------
// Work spread over threads takes at most one per processor, never more than
// these: the walk of the game folder, the packages an exam reads, a large
// ZIP's parts. Fewer items than the minimum stay on the calling thread.
inline constexpr unsigned THREADS_CAMINHADA = 4;
inline constexpr unsigned THREADS_PACOTES = 4;
inline constexpr std::size_t PACOTES_EM_PARALELO_MINIMO = 64;
inline constexpr unsigned THREADS_ZIP = 8;

// --- Network -----------------------------------------------------------
// A page or JSON answer read whole into memory.
inline constexpr std::size_t RESPOSTA_MAX_BYTES = std::size_t{32} * 1024 * 1024;
// The part of an error page read for the anti-robot markers (a body may
// never end).
inline constexpr std::size_t PREFIXO_DESAFIO_BYTES = std::size_t{256} * 1024;
// An extraction stops when the disk it writes to has less free space than
// this left (a bomb whose headers lie, or an archive program that writes
// more than the archive declared); checked every ESPACO_A_CADA_BYTES written.
inline constexpr std::uint64_t MARGEM_DISCO_BYTES = std::uint64_t{8} * 1024 * 1024;
inline constexpr std::uint64_t ESPACO_A_CADA_BYTES = std::uint64_t{16} * 1024 * 1024;
inline constexpr milliseconds ESPACO_A_CADA{250};
// Copy and download buffers.
inline constexpr std::size_t BLOCO_BYTES = 65536;
// Whole-request timeouts: the first visit to a site, a page or API answer,
// a file download.
inline constexpr seconds ESPERA_VISITA{30};
inline constexpr seconds ESPERA_PAGINA{40};
inline constexpr seconds ESPERA_ARQUIVO{180};
// Redirects one request follows before it gives up.
inline constexpr int REDIRECIONAMENTOS_MAX = 10;

// --- Sites -------------------------------------------------------------
// TSR hands out the file address after a countdown: the first poll waits
// for it, the next ones come a little faster, and the poll gives up after
// 12 tries (about 50 s).
inline constexpr seconds TSR_PRIMEIRA_CONSULTA{5};
inline constexpr seconds TSR_PROXIMA_CONSULTA{4};
inline constexpr int TSR_CONSULTAS = 12;
// CurseForge answers 202 while it indexes a project: ask again 4 s later,
// 4 tries in all.
inline constexpr seconds CF_ESPERA_INDEXANDO{4};
inline constexpr int CF_TENTATIVAS = 4;
// The check for newer versions asks at most 4 sites at a time.
inline constexpr std::size_t ATUALIZACOES_SIMULTANEAS = 4;

// --- Browser hand-off --------------------------------------------------
// How long a hand-off waits for the player's browser.
inline constexpr minutes ESPERA_ENTREGA{30};
// Files hand-offs got, remembered for the session to know a second copy.
inline constexpr std::size_t ENTREGAS_RECEBIDAS_MAX = 64;
// A download must keep its size and time this long before it is read.
inline constexpr milliseconds DOWNLOAD_ESTAVEL{2000};
// A file whose time is this close to a hand-off's start still belongs to it
// (file systems round times).
inline constexpr seconds FOLGA_RELOGIO{2};
// The Downloads watcher looks again at least this often.
inline constexpr seconds VIGIA_INTERVALO{1};
// Closing the program: how long the running job and the watcher get to reach
// their next safe point.
inline constexpr seconds ESPERA_ENCERRAR{10};

// --- Numbers read from text --------------------------------------------
// A decimal number read from a name or an answer has at most this many digits
// (any such number fits a 64-bit integer).
inline constexpr std::size_t DIGITOS_MAX = 18;
// On a TSR page, a download link belongs to the item id written at most this
// many characters before it.
inline constexpr std::size_t TSR_JANELA_DO_ID = 9000;

// --- Stores ------------------------------------------------------------
// Nesting a store file may have before it is taken as damaged.
inline constexpr int PROFUNDIDADE_STORE = 64;
// A package index larger than this is taken as damaged (the game's biggest
// packages list a few hundred thousand resources: 32 bytes each).
// The game's largest merged packages hold a few hundred thousand
// resources; a header claiming more is damage (or built to exhaust memory).
inline constexpr std::uint32_t PACOTE_MAX_RECURSOS = 1'000'000;
inline constexpr std::uint64_t INDICE_PACOTE_MAX_BYTES = 4 + 32ull * PACOTE_MAX_RECURSOS;
// Indexes up to this many keys are remembered (by path, size and time).
inline constexpr std::size_t INDICE_EM_CACHE_MAX_CHAVES = 65'536;
// Waiting for another copy's lock on a store: first pause and the longest.
inline constexpr milliseconds TRAVA_PRIMEIRA_PAUSA{2};
inline constexpr milliseconds TRAVA_MAIOR_PAUSA{50};
// Windows: a file held by an antivirus or indexer is renamed again after a
// pause, 20 times at most (one second in all).
inline constexpr milliseconds RENOMEAR_PAUSA{50};
inline constexpr int RENOMEAR_TENTATIVAS = 20;

// --- The game's own files ---------------------------------------------
// GameVersion.txt is a few bytes; more than this is not read.
inline constexpr std::size_t VERSAO_DO_JOGO_BYTES = 4096;
// The game's error reports (lastException*.txt): how much of each is read
// (the first error sits at the top) and how many of the newest are shown.
inline constexpr std::size_t RELATORIO_BYTES = std::size_t{4} * 1024 * 1024;
inline constexpr std::size_t RELATORIOS_MOSTRADOS = 20;
// The first error line of a report, cut to this many characters.
inline constexpr std::size_t RELATORIO_LINHA_MAX = 300;

// --- Pictures ----------------------------------------------------------
// A picture (a package's thumbnail, a page's preview) is at most this many
// bytes, stored or decompressed, and at most this many pixels a side;
// anything bigger is no picture.
inline constexpr std::size_t MINIATURA_MAX_BYTES = std::size_t{4} * 1024 * 1024;
inline constexpr int MINIATURA_MAX_LADO = 1024;
// A page's picture is fetched at install with this wait for its host.
inline constexpr seconds ESPERA_IMAGEM{15};
// A tray file's own preview is looked for in its first bytes.
inline constexpr std::size_t BANDEJA_IMAGEM_MAX_BYTES = std::size_t{2} * 1024 * 1024;

// --- Window ------------------------------------------------------------
// The progress text changes at most this often.
inline constexpr milliseconds PROGRESSO_INTERVALO{100};
// The bridge to the window: the longest turn on the UI thread, how long a
// log line may wait, and how many lines are appended at once.
inline constexpr milliseconds PONTE_TURNO{40};
inline constexpr milliseconds PONTE_INTERVALO{150};
inline constexpr std::size_t PONTE_LOTE_LINHAS = 500;

}  // namespace lurvana::limites
