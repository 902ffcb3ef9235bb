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

// The common causes of a system error in Portuguese, the system's own text
// kept as a detail: "disco cheio (No space left on device)".
std::string causa_sistema(const std::error_code& ec);
// The cause of the last failed C library call (errno), the same way.
std::string causa_errno(int err);
// "Não consegui {acao} {arquivo}: {causa}."
ArquivoError erro_arquivo(const std::string& acao, const std::filesystem::path& p,
                          const std::error_code& ec);
// The finished Portuguese message of anything a job may throw.
std::string mensagem_de(const std::exception& e);

}  // namespace lurvana
