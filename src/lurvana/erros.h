// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every failure the user may see carries its finished Portuguese message.
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace lurvana {

class LurvanaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What went wrong with a site, for the job to decide what to do (hand the
// page to the player's browser, or report): never read from the wording.
enum class CodigoSite {
  desafio,         // an anti-robot check the player's browser can pass
  recusado,        // the file host refused the program (it serves only its own site)
  pagina,          // the link leads to a web page, not to a file
  nao_encontrado,  // no such item, project or file
  conexao,         // no connection, no answer in time, a refused certificate
  inesperado,      // an answer the program does not understand
  outro,
};

// Every failure of a site client (and of the transport under it): the code,
// and the finished Portuguese message.
class SiteError : public LurvanaError {
 public:
  SiteError(const std::string& msg, CodigoSite codigo) : LurvanaError(msg), codigo(codigo) {}
  CodigoSite codigo;
  // What the player's own browser can get where the program could not.
  bool para_o_navegador() const {
    return codigo == CodigoSite::desafio || codigo == CodigoSite::recusado ||
           codigo == CodigoSite::pagina;
  }
};

// The installer's failure: batch jobs catch it per item and go on.
class InstallError : public LurvanaError {
 public:
  using LurvanaError::LurvanaError;
};

// A ZIP the reader cannot open or read; deliberately not an InstallError.
class ZipError : public LurvanaError {
 public:
  using LurvanaError::LurvanaError;
};

// A child process that could not be created.
class ProcessError : public LurvanaError {
 public:
  using LurvanaError::LurvanaError;
};

// A file-system failure, with its Portuguese message.
class ArquivoError : public LurvanaError {
 public:
  using LurvanaError::LurvanaError;
};

// The error of a file that is not a regular file (a folder, a link, a FIFO,
// a device): never read, and never written to.
std::error_code erro_nao_regular();

// The common causes of a system error in Portuguese, the system's code kept
// as a detail: "disco cheio (código 28)".
std::string causa_sistema(const std::error_code& ec);
// The cause of the last failed C library call (errno), the same way.
std::string causa_errno(int err);
// The error a failed C call left in errno; EIO when it left none (some C
// libraries' fwrite/fclose do not set it).
std::error_code erro_errno(int err);
// "Não consegui {acao} {arquivo}: {causa}."
ArquivoError erro_arquivo(const std::string& acao, const std::filesystem::path& p,
                          const std::error_code& ec);
// The finished Portuguese message of anything a job may throw.
std::string mensagem_de(const std::exception& e);

}  // namespace lurvana
