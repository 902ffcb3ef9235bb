// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/store/store.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "lurvana/config/ambiente.h"
#include "lurvana/erros.h"
#include "lurvana/limites.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/platform/so.h"
#include "lurvana/text/texto.h"

namespace lurvana::store {

namespace fs = std::filesystem;

std::string serializar_store(const Json& mapa) {
  return quebras_do_sistema(mapa.dump(2, ' ', false, Json::error_handler_t::replace));
}

std::string quebras_do_sistema(std::string s) {
  if constexpr (!platform::WINDOWS) return s;
  // Windows: strings escape their own line breaks, so every raw one is structure.
  std::string crlf;
  crlf.reserve(s.size() + s.size() / 16);
  for (char c : s) {
    if (c == '\n')
      crlf += "\r\n";
    else
      crlf.push_back(c);
  }
  return crlf;
}

namespace detail {
std::function<void()> antes_de_substituir;
}

namespace {

std::string carimbo_agora() { return platform::agora_local("%Y%m%d-%H%M%S"); }

}  // namespace

namespace {

fs::path com_sufixo(const fs::path& p, const std::string& sufixo) {
  fs::path r = p;
  r += sufixo;
  return r;
}

// A temporary name no other save (of this or another program) uses.
fs::path nome_temporario(const fs::path& arquivo) {
  static std::atomic<unsigned> contador{0};
  return com_sufixo(arquivo, ".tmp-" + std::to_string(platform::id_processo()) + "-" +
                                 std::to_string(++contador));
}

// Writes the bytes to a temporary file and renames it over the store. The
// caller holds the lock. `conhecido_inutil`: the file on disk is known to be
// unusable (nothing to parse again).
void gravar_store(const fs::path& arquivo, const Json& mapa, std::optional<bool> conhecido_inutil) {
  std::error_code ec;
  bool inutil =
      conhecido_inutil ? *conhecido_inutil : (fs::exists(arquivo, ec) && !ler_objeto_json(arquivo));
  if (inutil && fs::exists(arquivo, ec)) {
    // Keep the player's history: the unusable file is set aside, not overwritten.
    fs::rename(arquivo, com_sufixo(arquivo, ".corrompido-" + carimbo_agora()), ec);
  }
  gravar_atomico(arquivo, serializar_store(mapa));
}

}  // namespace

void gravar_atomico(const fs::path& arquivo, const std::string& bytes, bool duravel) {
  std::error_code ec;
  const fs::path tmp = nome_temporario(arquivo);
  std::FILE* f = platform::abrir_arquivo(tmp, "wb");
  if (!f) throw erro_arquivo("gravar", arquivo, std::error_code(errno, std::generic_category()));
  int err = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fflush(f) != 0)
    err = erro_errno(errno).value();
  if (std::fclose(f) != 0 && !err) err = erro_errno(errno).value();
  if (err) {
    fs::remove(tmp, ec);
    throw erro_arquivo("gravar", arquivo, std::error_code(err, std::generic_category()));
  }
  if (duravel) platform::sincronizar_arquivo(tmp);
  try {
    if (detail::antes_de_substituir) detail::antes_de_substituir();
    platform::substituir_arquivo(tmp, arquivo);
  } catch (const fs::filesystem_error& e) {
    fs::remove(tmp, ec);
    throw erro_arquivo("gravar", arquivo, e.code());
  } catch (...) {
    fs::remove(tmp, ec);
    throw;
  }
}

void StoreEmMemoria::atualizar_de_disco(const fs::path& a) {
  auto agora = platform::identidade_arquivo(a);
  if (valido_ && arquivo_ == a && agora == id_) return;
  arquivo_ = a;
  id_ = agora;
  std::optional<Json> lido = agora.existe ? ler_objeto_json(a) : std::nullopt;
  inutil_ = agora.existe && !lido;
  dados_ = lido ? std::move(*lido) : Json::object();
  valido_ = true;
}

Json StoreEmMemoria::carregar(const fs::path& arquivo) {
  std::lock_guard g(mx_);
  atualizar_de_disco(arquivo);
  return dados_;
}

void StoreEmMemoria::salvar(const fs::path& arquivo, const Json& mapa) {
  platform::TravaArquivo trava(com_sufixo(arquivo, ".lock"));
  std::lock_guard g(mx_);
  valido_ = false;
  gravar_store(arquivo, mapa, std::nullopt);
  arquivo_ = arquivo;
  dados_ = mapa;
  inutil_ = false;
  id_ = platform::identidade_arquivo(arquivo);
  valido_ = true;
}

void StoreEmMemoria::atualizar(const fs::path& arquivo, const std::function<void(Json&)>& mudar) {
  platform::TravaArquivo trava(com_sufixo(arquivo, ".lock"));
  std::lock_guard g(mx_);
  atualizar_de_disco(arquivo);
  // Until the save succeeds the copy in memory may differ from the file.
  valido_ = false;
  mudar(dados_);
  gravar_store(arquivo, dados_, inutil_);
  inutil_ = false;
  id_ = platform::identidade_arquivo(arquivo);
  valido_ = true;
}

void salvar_store(const fs::path& arquivo, const Json& mapa) {
  platform::TravaArquivo trava(com_sufixo(arquivo, ".lock"));
  gravar_store(arquivo, mapa, std::nullopt);
}

void limpar_temporarios_de(const fs::path& pasta, const std::vector<fs::path>& arquivos) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(pasta, ec); !ec && it != fs::end(it); it.increment(ec)) {
    const std::string nome = text::path_to_utf8(it->path().filename());
    const auto marca = nome.rfind(".tmp-");
    if (marca == std::string::npos) continue;
    const std::string resto = nome.substr(marca + 5);  // {pid}-{n}
    const auto traco = resto.find('-');
    if (traco == 0 || traco == std::string::npos || traco > limites::DIGITOS_MAX ||
        resto.find_first_not_of("0123456789-") != std::string::npos)
      continue;
    // Only temporary names of the files this program writes.
    const fs::path alvo = pasta / text::to_path(nome.substr(0, marca));
    if (std::find(arquivos.begin(), arquivos.end(), alvo) == arquivos.end()) continue;
    if (platform::processo_existe(std::stoul(resto.substr(0, traco)))) continue;
    std::error_code e2;
    fs::remove(it->path(), e2);
  }
}

void limpar_temporarios() {
  limpar_temporarios_de(config::app_dir(), {config::manifest_file(), config::registry_file(),
                                            config::preferencias_file(), config::config_file(),
                                            config::entregas_file(), config::movimentos_file()});
}

}  // namespace lurvana::store
