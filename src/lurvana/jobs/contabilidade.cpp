// SPDX-License-Identifier: GPL-3.0-or-later
// Bookkeeping shared by every installing job: statistics added up, the
// registry updated (files replaced move to their new owner), what was placed
// recorded also when an install fails.
#include <set>

#include "lurvana/install/diario.h"
#include "lurvana/install/installer.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/registro.h"

namespace lurvana {

std::string linha_conclusao(const InstallStats& stats) {
  return "\nConcluído! " + std::to_string(contagem(stats.mods)) + " arquivo(s) em Mods, " +
         std::to_string(contagem(stats.tray)) + " arquivo(s) em Tray.";
}

void Trabalhos::somar_stats(InstallStats& total, const InstallStats& mais) {
  auto soma = [](std::optional<long long>& t, const std::optional<long long>& m) {
    if (m) t = t.value_or(0) + *m;
  };
  soma(total.mods, mais.mods);
  soma(total.tray, mais.tray);
  soma(total.ignorados, mais.ignorados);
  if (mais.arquivos) {
    if (!total.arquivos) total.arquivos.emplace();
    total.arquivos->insert(total.arquivos->end(), mais.arquivos->begin(), mais.arquivos->end());
  }
  if (mais.substituidos) {
    if (!total.substituidos) total.substituidos.emplace();
    total.substituidos->insert(total.substituidos->end(), mais.substituidos->begin(),
                               mais.substituidos->end());
  }
}

void Trabalhos::registrar_instalacao(const std::string& nome, const InstallStats& stats) {
  registrar_instalacao(nome, stats, "");
}

std::vector<std::string> Trabalhos::registrar_instalacao(const std::string& nome,
                                                         const InstallStats& stats,
                                                         const std::string& origem) {
  std::vector<std::string> vazias;
  if (!stats.arquivos || stats.arquivos->empty()) {
    installer::esquecer_colocacoes();
    return vazias;
  }
  store::atualizar_registry([&](store::Json& reg) {
    store::EntradaRegistro antes;
    if (auto it = reg.find(nome); it != reg.end()) antes = store::EntradaRegistro::de(*it);
    // std::string compares bytes: UTF-8 keeps code-point order.
    std::set<std::string> todos(antes.arquivos.begin(), antes.arquivos.end());
    todos.insert(stats.arquivos->begin(), stats.arquivos->end());
    store::EntradaRegistro entrada;
    entrada.data = store::hoje_iso();
    entrada.arquivos.assign(todos.begin(), todos.end());
    entrada.origem = origem.empty() ? antes.origem : origem;
    reg[nome] = entrada.json();
    // A file placed over another installation's file now belongs to this one;
    // an installation left with no file leaves the list.
    if (!stats.substituidos) return;
    for (const auto& [caminho, dono] : *stats.substituidos) {
      auto it = reg.find(dono);
      if (dono == nome || it == reg.end() || !it->is_object()) continue;
      auto outra = store::EntradaRegistro::de(*it);
      // The same file as the file system sees it ("Util.ts4script" is "util.ts4script" on NTFS).
      const std::string chave = platform::chave_caminho(caminho);
      std::erase_if(outra.arquivos,
                    [&](const std::string& a) { return platform::chave_caminho(a) == chave; });
      if (outra.arquivos.empty()) {
        reg.erase(dono);
        vazias.push_back(dono);
      } else {
        *it = outra.json();
      }
    }
  });
  installer::esquecer_colocacoes();  // recorded: the journal has nothing left to tell
  return vazias;
}

void Trabalhos::registrar(const std::string& nome, const InstallStats& stats,
                          const std::string& origem) {
  if (stats.arquivos && !stats.arquivos->empty()) instalou_parte_ = true;
  for (const auto& n : registrar_instalacao(nome, stats, origem)) {
    log("    " + n +
        " ficou sem arquivos (todos foram substituídos) e saiu da lista de "
        "instalados.");
  }
  avisar_conflitos(nome, stats);
}

InstallStats Trabalhos::instalar_registrando(const std::filesystem::path& arquivo,
                                             const std::string& nome,
                                             const installer::Restricoes& restricoes) {
  InstallStats st;
  try {
    installer::install_path(arquivo, nome, log_fn(), st, restricoes);
  } catch (...) {
    registrar(nome, st, origem_);  // what was placed before the failure
    throw;
  }
  return st;
}

}  // namespace lurvana
