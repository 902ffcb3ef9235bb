// SPDX-License-Identifier: GPL-3.0-or-later
// 7-Zip, UnRAR and WinRAR: run with an argument list, bounded in time,
// cancelled with the job; what they write is checked again before use.
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "lurvana/andamento.h"
#include "lurvana/archive/interno.h"
#include "lurvana/config/ambiente.h"
#include "lurvana/limites.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/platform/so.h"
#include "lurvana/text/texto.h"

namespace lurvana::archives::detail {

namespace fs = std::filesystem;
using text::path_to_utf8;

namespace {

// What an external program wrote is checked before anything is placed:
// links and special files are dropped (each logged), never followed.
void revalidar(const fs::path& dest, const Log& log, InstallStats& stats) {
  std::error_code ec;
  std::vector<fs::path> remover;
  for (auto it = fs::recursive_directory_iterator(dest, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    auto st = it->symlink_status(ec);
    if (fs::is_symlink(st) || (!fs::is_directory(st) && !fs::is_regular_file(st))) {
      remover.push_back(it->path());
      if (fs::is_directory(st)) it.disable_recursion_pending();
    }
  }
  for (const auto& p : remover) {
    recusar(log, stats, path_to_utf8(p.lexically_relative(dest)), "não é um arquivo comum");
    fs::remove(p, ec);
  }
}

fs::path primeiro_presente(const std::vector<fs::path>& candidatos) {
  for (const auto& c : candidatos) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(c, ec))) return c;
  }
  return {};
}

// An external program's run; its output goes to a file beside the staging
// folder so a password prompt can be told from damage.
struct Execucao {
  platform::ResultadoProcesso r;
  std::string saida;
};

Execucao rodar(const fs::path& prog, const std::vector<std::string>& args, const std::string& nome,
               const fs::path& dest) {
  fs::path arquivo_saida = dest;
  arquivo_saida += ".saida";
  Execucao ex;
  // The disk is watched while the program writes: one that fills it is
  // stopped (its headers may lie), and the folder emptied.
  bool disco_cheio = false;
  auto proxima = std::chrono::steady_clock::now();
  auto parar = [&] {
    if (cancelamento_pedido()) return true;
    const auto agora = std::chrono::steady_clock::now();
    if (agora < proxima) return false;
    proxima = agora + limites::ESPACO_A_CADA;
    disco_cheio = disco_quase_cheio(dest);
    return disco_cheio;
  };
  try {
    ex.r = platform::executar(prog, args, config::ambiente().espera_extrator, arquivo_saida, parar);
  } catch (...) {
    std::error_code ec;
    fs::remove(arquivo_saida, ec);
    throw;
  }
  {
    std::ifstream in(arquivo_saida, std::ios::binary);
    std::string linha;
    char buf[4096];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
      ex.saida.append(buf, static_cast<std::size_t>(in.gcount()));
      if (ex.saida.size() > limites::SAIDA_PROGRAMA_BYTES) break;
    }
  }
  std::error_code ec;
  fs::remove(arquivo_saida, ec);
  if (ex.r.cancelado && disco_cheio) {
    fs::remove_all(dest, ec);
    fs::create_directories(dest, ec);
    parar_disco_cheio(nome, dest.parent_path());
  }
  if (ex.r.cancelado) throw CanceladoError();
  if (ex.r.tempo_esgotado) {
    throw InstallError("O programa " + path_to_utf8(prog.filename()) +
                       " demorou demais para extrair " + nome + " e foi encerrado.");
  }
  return ex;
}

bool pediu_senha(const std::string& saida) {
  const std::string s = text::lower_ascii(saida);
  for (const char* marca : {"wrong password", "enter password", "password is incorrect",
                            "encrypted archive", "encrypted file", "incorrect password"}) {
    if (s.find(marca) != std::string::npos) return true;
  }
  return false;
}

// Each program starts from an empty folder: what a failed one left behind
// (empty files, half a tree) must not stop the next.
void esvaziar(const fs::path& dest) {
  std::error_code ec;
  fs::remove_all(dest, ec);
  fs::create_directories(dest);
}

}  // namespace

bool extrair_com_programa(const fs::path& archive, const fs::path& dest, const Log& log,
                          InstallStats& stats) {
  const std::string nome = text::nome_arquivo(path_to_utf8(archive));
  const std::string senha = mensagem_senha(nome);
  const auto& amb = config::ambiente();
  const fs::path sete = primeiro_presente(amb.sevenzip_candidates);
  if (!sete.empty()) {
    // Standard input is empty: an encrypted archive fails at its password prompt.
    auto ex =
        rodar(sete, {"x", "-y", "-o" + path_to_utf8(dest), path_to_utf8(archive)}, nome, dest);
    if (ex.r.status == 0) {
      revalidar(dest, log, stats);
      return true;
    }
    if (pediu_senha(ex.saida)) throw InstallError(senha);
    esvaziar(dest);
  }
  const fs::path rar = primeiro_presente(amb.winrar_candidates);
  if (rar.empty()) {
    if (sete.empty()) return false;  // no program: the caller reads it itself
    // 7-Zip reads every method these archives use: one it cannot open is damaged.
    throw InstallError("Não consegui extrair " + nome +
                       " com o 7-Zip: o arquivo está danificado ou incompleto — baixe de novo.");
  }
  const std::string ferramenta = path_to_utf8(rar.filename());
  // UnRAR on POSIX takes "/" as the folder mark.
  const std::string pasta = path_to_utf8(dest) + (platform::WINDOWS ? "\\" : "/");
  std::vector<std::string> args;
  if (text::lower_ascii(ferramenta) == "unrar.exe" || text::lower_ascii(ferramenta) == "unrar") {
    args = {"x", "-y", path_to_utf8(archive), pasta};
  } else {
    args = {"x", "-y", "-ibck", path_to_utf8(archive), pasta};
  }
  auto ex = rodar(rar, args, nome, dest);
  if (ex.r.status != 0) {
    if (pediu_senha(ex.saida)) throw InstallError(senha);
    throw InstallError("Não consegui extrair " + nome + " com " + ferramenta +
                       ": o arquivo está danificado ou incompleto — baixe de novo.");
  }
  revalidar(dest, log, stats);
  return true;
}

}  // namespace lurvana::archives::detail
