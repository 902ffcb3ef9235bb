// SPDX-License-Identifier: GPL-3.0-or-later
// Unpacking one archive: which reader or program, where, and whether it fits.
#include <algorithm>
#include <climits>
#include <limits>
#include <memory>
#include <thread>

#include "lurvana/andamento.h"
#include "lurvana/archive/archive.h"
#include "lurvana/archive/leitura.h"
#include "lurvana/config/pasta_jogo.h"
#include "lurvana/limites.h"
#include "lurvana/paralelo.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/text/texto.h"

namespace lurvana::archives {

namespace fs = std::filesystem;
using text::path_to_utf8;

namespace detail {

// Free bytes on the disk that holds `p` (or its nearest existing parent).
std::optional<std::uint64_t> espaco_livre(fs::path p) {
  std::error_code ec;
  while (!p.empty() && !fs::exists(p, ec)) {
    if (p == p.parent_path()) return std::nullopt;
    p = p.parent_path();
  }
  auto sp = fs::space(p, ec);
  if (ec) return std::nullopt;
  return static_cast<std::uint64_t>(sp.available);
}

bool disco_quase_cheio(const fs::path& dest) {
  auto livre = espaco_livre(dest);
  return livre && *livre < limites::MARGEM_DISCO_BYTES;
}

void parar_disco_cheio(const std::string& nome, const fs::path& dest) {
  throw InstallError("Parei de extrair " + nome + ": o disco de " + path_to_utf8(dest) +
                     " ficou quase cheio. Ele tem mais dados do que diz ter ou não cabe neste "
                     "disco. Libere espaço no disco ou confira se o arquivo é mesmo um pacote de "
                     "CC.");
}

void conferir_margem(const std::string& nome, const fs::path& dest) {
  if (disco_quase_cheio(dest)) parar_disco_cheio(nome, dest);
}

namespace {

// What an archive says it unpacks to must fit where it is unpacked and where
// its files go; refused before a byte is written otherwise (no fixed cap:
// real CC packs reach gigabytes).
void conferir_espaco(const std::string& nome, std::uint64_t declarado, const fs::path& dest) {
  std::vector<fs::path> discos{dest};
  if (auto jogo = config::ts4_dir()) discos.push_back(*jogo);
  for (const auto& d : discos) {
    auto livre = espaco_livre(d);
    if (!livre || declarado <= *livre) continue;
    throw InstallError(
        "Não há espaço para extrair " + nome + ": ele diz ter " +
        tamanho_legivel(declarado > static_cast<std::uint64_t>(LLONG_MAX)
                            ? LLONG_MAX
                            : static_cast<long long>(declarado)) +
        " de arquivos e o disco de " + path_to_utf8(d) + " tem " +
        tamanho_legivel(static_cast<long long>(std::min<std::uint64_t>(*livre, LLONG_MAX))) +
        " livres. Libere espaço no disco ou confira se o arquivo é mesmo um pacote de CC.");
  }
}

// Archives this large are inflated on every core; smaller ones stay on one
// thread (starting threads would cost more than they save).

// Unpacks an archive with libarchive: ZIPs (checked for space first, large
// ones on every core), and 7z and RAR when no archive program is installed.
}  // namespace

void extrair_libarchive(const fs::path& archive, Formato formato, const fs::path& dest,
                        const Log& log, InstallStats& stats) {
  int partes = 1;
  std::error_code ec;
  const auto tamanho = fs::file_size(archive, ec);
  const unsigned nucleos =
      threads_para(std::numeric_limits<std::size_t>::max(), limites::THREADS_ZIP);
  const NomesSemMarca sem_marca =
      formato == Formato::zip ? nomes_sem_marca(archive) : NomesSemMarca{};
  // A ZIP's headers are read ahead (a 7z's or RAR's were read before any
  // reader was chosen).
  if (formato == Formato::zip) {
    const Cabecalhos cab = ler_cabecalhos(archive, formato, sem_marca);
    if (cab.lidos) {
      conferir_espaco(text::nome_arquivo(path_to_utf8(archive)), cab.declarado, dest);
      if (!ec && tamanho >= limites::ZIP_PARALELO_BYTES && nucleos >= 2 && cab.independentes &&
          cab.membros >= 4)
        partes = static_cast<int>(std::min<std::size_t>(nucleos, cab.membros));
    }
  }
  std::vector<ResultadoParte> res(static_cast<std::size_t>(partes));
  std::atomic<long long> limite{std::numeric_limits<long long>::max()};
  Andamento* andamento = andamento_atual();
  if (partes == 1) {
    extrair_parte(archive, formato, sem_marca, dest, 0, 1, andamento, limite, res[0]);
  } else {
    em_paralelo(
        static_cast<std::size_t>(partes), static_cast<unsigned>(partes),
        [&](std::size_t i, unsigned) {
          auto& r = res[i];
          extrair_parte(archive, formato, sem_marca, dest, static_cast<int>(i), partes, andamento,
                        limite, r);
          if (!r.erro) return;
          long long atual = limite.load();
          while (r.indice_erro < atual && !limite.compare_exchange_weak(atual, r.indice_erro)) {
          }
        });
    definir_andamento(andamento);
  }
  // The log and the counts as one pass would have made them: refusals in
  // archive order, up to the first failure.
  long long primeiro_erro = -1;
  std::exception_ptr erro;
  std::vector<std::tuple<long long, std::string, const char*>> recusados;
  for (auto& r : res) {
    if (r.erro && (primeiro_erro < 0 || r.indice_erro < primeiro_erro)) {
      primeiro_erro = r.indice_erro;
      erro = r.erro;
    }
    recusados.insert(recusados.end(), r.recusados.begin(), r.recusados.end());
  }
  std::sort(recusados.begin(), recusados.end(),
            [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
  for (const auto& [i, n, motivo] : recusados) {
    if (primeiro_erro >= 0 && i >= primeiro_erro) break;
    recusar(log, stats, n, motivo);
  }
  if (erro) std::rethrow_exception(erro);
}

}  // namespace detail

std::optional<bool> tem_arquivo_de_jogo(const fs::path& archive) {
  using namespace detail;
  const std::string ext = text::extensao(path_to_utf8(archive.filename()));
  const Formato formato = ext == ".zip"   ? Formato::zip
                          : ext == ".rar" ? Formato::rar
                                          : Formato::sete;
  const NomesSemMarca sem_marca =
      formato == Formato::zip ? nomes_sem_marca(archive) : NomesSemMarca{};
  const Cabecalhos cab = ler_cabecalhos(archive, formato, sem_marca);
  if (!cab.lidos) return std::nullopt;
  return cab.tem_jogo;
}

void _extract_archive(const fs::path& archive, const fs::path& dest) {
  InstallStats descartado;
  _extract_archive(archive, dest, {}, descartado);
}

void _extract_archive(const fs::path& archive, const fs::path& dest, const Log& log,
                      InstallStats& stats) {
  using namespace detail;
  fs::create_directories(dest);
  const std::string nome = text::nome_arquivo(path_to_utf8(archive));
  relatar("Extraindo " + nome + "…");
  if (text::extensao(nome) == ".zip") {
    extrair_libarchive(archive, Formato::zip, dest, log, stats);
    return;
  }
  {
    // Only a regular file goes to a program (a FIFO would hold it for good).
    std::error_code ec;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(platform::abrir_leitura(archive, ec),
                                                      &std::fclose);
    if (!f) throw InstallError("Não consegui abrir " + nome + ": " + causa_sistema(ec) + ".");
    if (std::fgetc(f.get()) == EOF) {
      // Some programs answer "All OK" for an empty file; it is no archive.
      throw InstallError("O arquivo " + nome + " está vazio ou danificado.");
    }
  }
  // What a 7z or RAR declares must fit before any reader writes a byte (a
  // few kilobytes can declare gigabytes); the headers come without unpacking.
  const Formato formato = text::extensao(nome) == ".rar" ? Formato::rar : Formato::sete;
  if (const Cabecalhos cab = ler_cabecalhos(archive, formato, {}); cab.lidos)
    conferir_espaco(nome, cab.declarado, dest);
  if (extrair_com_programa(archive, dest, log, stats)) return;
  // No archive program: libarchive reads 7z and RAR itself, with the same
  // checks as a ZIP; only what it cannot read asks for 7-Zip.
  try {
    extrair_libarchive(archive, formato, dest, log, stats);
  } catch (const SemSuporteError&) {
    std::error_code ec;
    fs::remove_all(dest, ec);
    fs::create_directories(dest, ec);
    throw InstallError("Não achei WinRAR nem 7-Zip para extrair " + nome + ". Instale um deles.");
  }
}

}  // namespace lurvana::archives
