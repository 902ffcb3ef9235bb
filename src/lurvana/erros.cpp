// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/erros.h"

#include <cerrno>
#include <new>
#include <nlohmann/json.hpp>

#include "lurvana/platform/so.h"
#include "lurvana/text/texto.h"

namespace lurvana {

namespace {

class CategoriaLurvana : public std::error_category {
 public:
  const char* name() const noexcept override { return "lurvana"; }
  std::string message(int) const override { return "not a regular file"; }
};

const std::error_category& categoria_lurvana() {
  static const CategoriaLurvana c;
  return c;
}

}  // namespace

std::error_code erro_nao_regular() { return {1, categoria_lurvana()}; }

namespace {

const char* causa_pt(const std::error_code& ec) {
  if (ec.category() == categoria_lurvana()) return "não é um arquivo comum";
  // Windows' own codes (GetLastError), as the file calls and MinGW's standard
  // library report them; their texts come from the system in its own language.
  if (platform::WINDOWS && ec.category() == std::system_category()) {
    switch (ec.value()) {
      case 32:  // ERROR_SHARING_VIOLATION
      case 33:  // ERROR_LOCK_VIOLATION
        return "arquivo em uso por outro programa";
      case 112:  // ERROR_DISK_FULL
      case 39:   // ERROR_HANDLE_DISK_FULL
        return "disco cheio";
      case 206:  // ERROR_FILENAME_EXCED_RANGE
        return "caminho longo demais";
      case 5:   // ERROR_ACCESS_DENIED
      case 19:  // ERROR_WRITE_PROTECT
        return "sem permissão";
      case 2:   // ERROR_FILE_NOT_FOUND
      case 3:   // ERROR_PATH_NOT_FOUND
      case 15:  // ERROR_INVALID_DRIVE
        return "arquivo ou pasta não encontrado";
      case 80:   // ERROR_FILE_EXISTS
      case 183:  // ERROR_ALREADY_EXISTS
        return "já existe um arquivo com esse nome";
      case 123:  // ERROR_INVALID_NAME
      case 161:  // ERROR_BAD_PATHNAME
        return "nome de arquivo inválido";
      case 267:  // ERROR_DIRECTORY
        return "um arquivo tem o nome de uma pasta do caminho";
      case 145:  // ERROR_DIR_NOT_EMPTY
        return "a pasta não está vazia";
      case 4:  // ERROR_TOO_MANY_OPEN_FILES
        return "arquivos abertos demais";
      case 8:   // ERROR_NOT_ENOUGH_MEMORY
      case 14:  // ERROR_OUTOFMEMORY
        return "memória insuficiente";
      case 21:    // ERROR_NOT_READY
      case 23:    // ERROR_CRC
      case 1117:  // ERROR_IO_DEVICE
        return "falha de leitura ou gravação no disco";
      default:
        break;
    }
  }
  const std::error_condition c = ec.default_error_condition();
  if (c == std::errc::no_space_on_device || c == std::errc::file_too_large) return "disco cheio";
  if (c == std::errc::permission_denied || c == std::errc::operation_not_permitted ||
      c == std::errc::read_only_file_system)
    return "sem permissão";
  if (c == std::errc::text_file_busy || c == std::errc::device_or_resource_busy)
    return "arquivo em uso por outro programa";
  if (c == std::errc::filename_too_long) return "caminho longo demais";
  if (c == std::errc::io_error) return "falha de leitura ou gravação no disco";
  if (c == std::errc::no_such_file_or_directory) return "arquivo ou pasta não encontrado";
  if (c == std::errc::not_a_directory) return "um arquivo tem o nome de uma pasta do caminho";
  if (c == std::errc::is_a_directory) return "já existe uma pasta com esse nome";
  if (c == std::errc::file_exists) return "já existe um arquivo com esse nome";
  if (c == std::errc::directory_not_empty) return "a pasta não está vazia";
  if (c == std::errc::invalid_argument) return "nome de arquivo inválido";
  if (c == std::errc::too_many_files_open || c == std::errc::too_many_files_open_in_system)
    return "arquivos abertos demais";
  if (c == std::errc::not_enough_memory) return "memória insuficiente";
  return "erro do sistema";
}

}  // namespace

std::string causa_sistema(const std::error_code& ec) {
  if (ec.category() == categoria_lurvana()) return causa_pt(ec);
  // The system's own text is English on most machines (and under Wine): the
  // player reads the cause in Portuguese and the code, which support can look up.
  return std::string(causa_pt(ec)) + " (código " + std::to_string(ec.value()) + ")";
}

std::error_code erro_errno(int err) {
  return std::error_code(err ? err : EIO, std::generic_category());
}

std::string causa_errno(int err) { return causa_sistema(erro_errno(err)); }

ArquivoError erro_arquivo(const std::string& acao, const std::filesystem::path& p,
                          const std::error_code& ec) {
  return ArquivoError("Não consegui " + acao + " " + text::path_to_utf8(p) + ": " +
                      causa_sistema(ec) + ".");
}

std::string mensagem_de(const std::exception& e) {
  if (dynamic_cast<const LurvanaError*>(&e)) return e.what();
  if (const auto* f = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
    std::string alvo = text::path_to_utf8(f->path1());
    return "Não consegui mexer no arquivo " + (alvo.empty() ? std::string("?") : alvo) + ": " +
           causa_sistema(f->code()) + ".";
  }
  if (const auto* s = dynamic_cast<const std::system_error*>(&e)) {
    return "Erro do sistema: " + causa_sistema(s->code()) + ".";
  }
  if (dynamic_cast<const nlohmann::json::exception*>(&e)) {
    return std::string("O site respondeu algo que o programa não entende (") + e.what() + ").";
  }
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "Memória insuficiente.";
  const std::string det = e.what();
  return det.empty() ? "Erro inesperado." : "Erro inesperado (" + det + ").";
}

}  // namespace lurvana
