// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/platform/lixeira.h"

#include <cstdio>
#include <mutex>

#include "lurvana/platform/plataforma.h"
#include "lurvana/text/texto.h"

namespace lurvana::platform {

namespace fs = std::filesystem;

namespace {
std::mutex lixeira_mx;
Lixeira& lixeira_dada() {
  static Lixeira l;
  return l;
}
Lixeira lixeira_atual() {
  std::lock_guard<std::mutex> g(lixeira_mx);
  return lixeira_dada();
}
bool existe(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}
}  // namespace

void definir_lixeira(Lixeira l) {
  std::lock_guard<std::mutex> g(lixeira_mx);
  lixeira_dada() = std::move(l);
}

bool tem_lixeira() { return static_cast<bool>(lixeira_atual()); }

std::optional<fs::path> para_lixeira(const fs::path& p, std::string& erro) {
  const Lixeira l = lixeira_atual();
  if (!l) {
    erro = "este sistema não tem lixeira, e o programa nunca apaga de vez o que não instalou";
    return std::nullopt;
  }
  auto onde = l(p, erro);
  if (!onde) {
    if (erro.empty()) erro = "o sistema não deixou mandar o arquivo para a lixeira";
    return std::nullopt;
  }
  if (onde->empty() || !existe(*onde)) {
    erro = existe(p) ? "o sistema não deixou mandar o arquivo para a lixeira"
                     : "o sistema apagou o arquivo em vez de mandá-lo para a lixeira";
    return std::nullopt;
  }
  return onde;
}

bool lixeira_funciona(const fs::path& pasta, std::string& erro) {
  if (!tem_lixeira()) {
    erro = "este sistema não tem lixeira";
    return false;
  }
  const fs::path teste =
      pasta / (".tervalho-teste-da-lixeira-" + std::to_string(id_processo()) + ".tmp");
  {
    std::FILE* f = abrir_arquivo(teste, "wb");
    static constexpr char TEXTO[] = "Tervalho e CC: teste da lixeira, pode apagar.\n";
    const bool escrito = f && std::fwrite(TEXTO, 1, sizeof TEXTO - 1, f) == sizeof TEXTO - 1;
    if (f) std::fclose(f);
    if (!escrito) {
      std::error_code ec;
      fs::remove(teste, ec);
      erro = "não consegui testar a lixeira em " + text::path_to_utf8(pasta);
      return false;
    }
  }
  std::string causa;
  auto onde = para_lixeira(teste, causa);
  std::error_code ec;
  fs::remove(teste, ec);  // still here when the bin refused it
  if (!onde) {
    erro = "a lixeira do sistema não aceita arquivos desta pasta (" + causa + ")";
    return false;
  }
  apagar_do_lixo(*onde);
  return true;
}

void apagar_do_lixo(const fs::path& no_lixo) {
  std::error_code ec;
  fs::remove(no_lixo, ec);
  const std::string nome = text::path_to_utf8(no_lixo.filename());
  // Windows: "$R{id}{ext}" is the file, "$I{id}{ext}" beside it its record.
  if (nome.size() > 2 && nome[0] == '$' && (nome[1] == 'R' || nome[1] == 'r')) {
    fs::remove(no_lixo.parent_path() / text::to_path("$I" + nome.substr(2)), ec);
    return;
  }
  // freedesktop: "{trash}/files/{name}" and "{trash}/info/{name}.trashinfo".
  const fs::path pasta = no_lixo.parent_path();
  if (pasta.filename() == "files")
    fs::remove(pasta.parent_path() / "info" / text::to_path(nome + ".trashinfo"), ec);
}

}  // namespace lurvana::platform
