// Removing recorded installations: their files, unless another installation
// still lists them, and the folders left empty.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lurvana/config/ambiente.h"
#include "lurvana/config/pasta_jogo.h"
#include "lurvana/install/biblioteca.h"
#include "lurvana/install/installer.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/registro.h"
#include "lurvana/text/texto.h"

namespace lurvana::installer {

namespace fs = std::filesystem;
using text::to_path;

UninstallStats uninstall(const std::vector<std::string>& nomes, const Log& log) {
  UninstallStats st;
  store::atualizar_registry([&](config::Json& reg) {
    // One pass over the registry: every name to its entry, and every file
    // that an entry staying behind still lists (it is kept).
    std::unordered_set<std::string> pedidos(nomes.begin(), nomes.end());
    std::unordered_map<std::string, config::Json*> entradas;
    std::unordered_map<std::string, const std::string*> de_quem_fica;
    for (auto& [nome, entrada] : reg.items()) {
      if (pedidos.count(nome)) {
        entradas.emplace(nome, &entrada);
        continue;
      }
      for (auto& caminho : store::arquivos_da_entrada(entrada))
        de_quem_fica.emplace(std::move(caminho), &nome);
    }
    std::unordered_set<std::string> apagar;
    for (const auto& nome : nomes) {
      auto it = entradas.find(nome);
      if (it == entradas.end() || apagar.count(nome)) continue;
      config::Json& entrada = *it->second;
      if (entrada.empty()) continue;
      log_linha(log, "\nDesinstalando: " + nome);
      const bool desativado = store::EntradaRegistro::de(entrada).desativado;
      {
        for (const auto& caminho : store::arquivos_da_entrada(entrada)) {
          std::string arquivo = text::nome_arquivo(caminho);
          if (auto outro = de_quem_fica.find(caminho); outro != de_quem_fica.end()) {
            log_linha(log, "    mantido: " + arquivo + " (também é de " + *outro->second + ")");
            continue;
          }
          // A disabled item's file waits in the folder of the disabled.
          const fs::path onde =
              desativado ? biblioteca::onde_desativado(nome, caminho) : to_path(caminho);
          // One system call a file: deleted, already gone, or the reason.
          const std::error_code ec = platform::apagar_arquivo(onde);
          if (ec == std::errc::no_such_file_or_directory) {
            ++st.faltando;
            continue;
          }
          if (ec) {
            log_linha(log, "    ERRO ao remover " + arquivo + ": " + causa_sistema(ec));
            ++st.falhas;
            continue;
          }
          ++st.removidos;
          log_linha(log, "    removido: " + arquivo);
        }
      }
      apagar.insert(nome);
    }
    if (apagar.empty()) return;
    // Rebuilt in one pass, order kept.
    config::Json resto = config::Json::object();
    auto& lista =
        static_cast<config::Json::object_t::Container&>(resto.get_ref<config::Json::object_t&>());
    lista.reserve(reg.size() - apagar.size());
    for (auto& [nome, entrada] : reg.items()) {
      if (!apagar.count(nome)) lista.emplace_back(nome, std::move(entrada));
    }
    reg = std::move(resto);
  });
  if (auto mods = config::mods_dir()) _remove_empty_dirs(*mods / config::MODS_SUBFOLDER);
  if (auto fora = config::pasta_desativados()) _remove_empty_dirs(*fora);
  return st;
}

void _remove_empty_dirs(const fs::path& base) {
  std::error_code ec;
  if (!fs::is_directory(base, ec)) return;
  std::vector<std::pair<std::size_t, fs::path>> pastas;
  for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      auto n = static_cast<std::size_t>(std::distance(it->path().begin(), it->path().end()));
      pastas.emplace_back(n, it->path());
    }
  }
  std::stable_sort(pastas.begin(), pastas.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [n, p] : pastas) {
    std::error_code e2;
    if (fs::is_empty(p, e2) && !e2) fs::remove(p, e2);
  }
}

}  // namespace lurvana::installer
