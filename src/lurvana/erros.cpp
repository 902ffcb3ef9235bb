#include "lurvana/erros.h"

#include <cerrno>
#include <new>
#include <nlohmann/json.hpp>

#include "lurvana/text/texto.h"

namespace lurvana {

namespace {

const char* causa_pt(const std::error_code& ec) {
#ifdef _WIN32
  if (ec.category() == std::system_category()) {
    switch (ec.value()) {
      case 32:  // ERROR_SHARING_VIOLATION
      case 33:  // ERROR_LOCK_VIOLATION
        return "arquivo em uso por outro programa";
      case 112:  // ERROR_DISK_FULL
      case 39:   // ERROR_HANDLE_DISK_FULL
        return "disco cheio";
      case 206:  // ERROR_FILENAME_EXCED_RANGE
        return "caminho longo demais";
      default:
        break;
    }
  }
#endif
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
  if (c == std::errc::invalid_argument) return "nome de arquivo inválido";
  if (c == std::errc::too_many_files_open || c == std::errc::too_many_files_open_in_system)
    return "arquivos abertos demais";
  if (c == std::errc::not_enough_memory) return "memória insuficiente";
  return "erro do sistema";
}

}  // namespace

std::string causa_sistema(const std::error_code& ec) {
  return std::string(causa_pt(ec)) + " (" + ec.message() + ")";
}

std::string causa_errno(int err) {
  return causa_sistema(std::error_code(err ? err : EIO, std::generic_category()));
}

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
