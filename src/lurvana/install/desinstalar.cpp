// SPDX-License-Identifier: GPL-3.0-or-later
// Removing recorded installations: their files, unless another installation
// still lists them, and the folders left empty.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lurvana/config/ambiente.h"
#include "lurvana/config/pasta_jogo.h"
#include "lurvana/install/biblioteca.h"
#include "lurvana/install/colecao.h"
#include "lurvana/install/installer.h"
#include "lurvana/platform/lixeira.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/registro.h"
#include "lurvana/text/texto.h"

namespace lurvana::installer {

namespace fs = std::filesystem;
using text::to_path;

namespace {

// The files of the entries being removed that stay for another entry and now
// wait in a removed entry's folder must move: to their place when an entry
// that keeps them is active, else to the folder of one that keeps them. Such
// an entry gets its folder here, saved before anything moves.
void dar_pastas_aos_que_ficam(const std::unordered_set<std::string>& pedidos) {
  // Most removals move nothing: the registry is written only when one must.
  const bool algum_desativado =
      store::registro().ler([&](const store::Registro& reg, const store::IndiceRegistro&) {
        return std::any_of(pedidos.begin(), pedidos.end(), [&](const std::string& nome) {
          const auto* e = reg.achar(nome);
          return e && e->desativado;
        });
      });
  if (!algum_desativado) return;
  store::registro().mudar([&](store::Registro& reg, const store::IndiceRegistro& ind) {
    biblioteca::Locais locais(reg, ind);
    std::vector<std::pair<std::string, store::EntradaRegistro>> dadas;
    for (const auto& nome : pedidos) {
      const auto* entrada = reg.achar(nome);
      if (!entrada || !locais.tem_pasta(nome)) continue;
      for (const auto& a : entrada->arquivos) {
        const auto g = locais.guardado(nome, a);
        if (!g || !fs::exists(fs::symlink_status(*g))) continue;
        std::vector<std::string> ficam;
        bool algum_ativo = false;
        for (const auto& d : locais.donos(a)) {
          if (pedidos.count(d)) continue;
          ficam.push_back(d);
          const auto* e = reg.achar(d);
          algum_ativo = algum_ativo || (e && !e->desativado);
        }
        if (ficam.empty() || algum_ativo || locais.tem_pasta(ficam.front())) continue;
        const auto* outra = reg.achar(ficam.front());
        if (!outra) continue;
        auto e = *outra;
        locais.dar_pasta(ficam.front(), e);
        dadas.emplace_back(ficam.front(), std::move(e));
      }
    }
    for (auto& [nome, e] : dadas) reg.definir(nome, std::move(e));
  });
}

}  // namespace

UninstallStats uninstall(const std::vector<std::string>& nomes, const Log& log) {
  UninstallStats st;
  biblioteca::retomar_movimentos(log);
  std::unordered_set<std::string> pedidos(nomes.begin(), nomes.end());
  dar_pastas_aos_que_ficam(pedidos);
  std::vector<std::string> sairam;
  store::registro().mudar([&](store::Registro& reg, const store::IndiceRegistro& ind) {
    const biblioteca::Locais locais(reg, ind);
    // An entry staying behind that lists the file (an active one first).
    auto quem_fica = [&](const std::string& a) -> std::pair<const std::string*, bool> {
      const std::string* r = nullptr;
      for (const auto& d : locais.donos(a)) {
        if (pedidos.count(d)) continue;
        const auto* e = reg.achar(d);
        if (e && !e->desativado) return {&d, true};
        if (!r) r = &d;
      }
      return {r, false};
    };
    std::unordered_set<std::string> apagar, vistos;
    bool lixeira_testada = false, sem_lixeira = false;
    std::string erro_lixeira;
    for (const auto& nome : nomes) {
      const auto* atual = reg.achar(nome);
      if (!atual || atual->vazia || !vistos.insert(nome).second) continue;
      const store::EntradaRegistro entrada = *atual;
      log_linha(log, "\nDesinstalando: " + nome);
      // What the program did not place goes to the recycle bin, never away for good.
      const bool achado = !entrada.achado.empty();
      if (achado) {
        // Tried once, with a file of the program's own, before any of the
        // player's files moves: a bin that refuses or deletes for good
        // leaves the item whole and listed.
        if (!lixeira_testada) {
          lixeira_testada = true;
          const auto pasta = config::ts4_dir();
          if (!pasta || !platform::lixeira_funciona(*pasta, erro_lixeira)) sem_lixeira = true;
        }
        if (sem_lixeira) {
          log_linha(log,
                    "    não desinstalado: estes arquivos já estavam na pasta do jogo, o programa "
                    "só os manda para a lixeira, e " +
                        (erro_lixeira.empty() ? std::string("este sistema não tem lixeira")
                                              : erro_lixeira) +
                        ". Nada foi apagado; o item continua na lista.");
          ++st.falhas;
          continue;
        }
      }
      // Files that could not leave stay listed: the entry keeps saying where they are.
      std::vector<std::string> ficaram;
      for (const auto& caminho : entrada.arquivos) {
        std::string arquivo = text::nome_arquivo(caminho);
        const auto meu = locais.guardado(nome, caminho);
        const bool guardado_aqui = meu && fs::exists(fs::symlink_status(*meu));
        if (auto [outro, ativo] = quem_fica(caminho); outro) {
          log_linha(log, "    mantido: " + arquivo + " (também é de " + *outro + ")");
          // It waits in this entry's folder: it follows the entry that keeps it.
          if (!guardado_aqui) continue;
          const auto para =
              ativo ? std::optional<fs::path>(to_path(caminho)) : locais.guardado(*outro, caminho);
          if (!para || fs::exists(fs::symlink_status(*para))) continue;
          if (auto erro = biblioteca::mover(*meu, *para); !erro.empty()) {
            log_linha(log, "    ERRO ao mover " + arquivo + ": " + erro);
            ++st.falhas;
          }
          continue;
        }
        // Wherever it waits: this entry's folder, else its place.
        const fs::path onde = guardado_aqui ? *meu : to_path(caminho);
        if (achado) {
          std::string erro;
          if (std::error_code e0; !fs::exists(fs::symlink_status(onde, e0))) {
            ++st.faltando;
          } else if (platform::para_lixeira(onde, erro)) {
            ++st.removidos;
            log_linha(log, "    para a lixeira: " + arquivo);
          } else {
            log_linha(log, "    ERRO ao mandar " + arquivo + " para a lixeira: " + erro);
            ++st.falhas;
            if (fs::exists(fs::symlink_status(onde, e0))) ficaram.push_back(caminho);
          }
          continue;
        }
        // One system call a file: deleted, already gone, or the reason.
        const std::error_code ec = platform::apagar_arquivo(onde);
        if (ec == std::errc::no_such_file_or_directory) {
          ++st.faltando;
          continue;
        }
        if (ec) {
          log_linha(log, "    ERRO ao remover " + arquivo + ": " + causa_sistema(ec));
          ++st.falhas;
          // A folder where the file was recorded: the file itself is gone.
          if (ec != std::errc::is_a_directory) ficaram.push_back(caminho);
          continue;
        }
        ++st.removidos;
        log_linha(log, "    removido: " + arquivo);
      }
      if (ficaram.empty()) {
        apagar.insert(nome);
        continue;
      }
      auto e = entrada;
      e.arquivos = std::move(ficaram);
      log_linha(log, "    " + nome + " continua na lista com o(s) " +
                         std::to_string(e.arquivos.size()) +
                         " arquivo(s) que não consegui tirar do jogo.");
      reg.definir(nome, std::move(e));
    }
    for (const auto& nome : apagar) {
      reg.remover(nome);
      sairam.push_back(nome);
    }
  });
  for (const auto& nome : sairam) biblioteca::apagar_imagem_da_pagina(nome);
  if (auto mods = config::mods_dir()) _remove_empty_dirs(*mods / config::MODS_SUBFOLDER);
  if (auto fora = config::pasta_desativados()) _remove_empty_dirs(*fora);
  return st;
}

void _remove_empty_dirs(const fs::path& base) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(base, ec))) return;
  // Folder by folder: one that cannot be listed (a path too long for
  // Windows, no permission) is left as it is and the walk goes on.
  std::vector<std::pair<std::size_t, fs::path>> pastas;
  std::vector<fs::path> a_ver{base};
  std::vector<platform::EntradaPasta> lista;
  while (!a_ver.empty()) {
    const fs::path pasta = std::move(a_ver.back());
    a_ver.pop_back();
    if (platform::listar_pasta(pasta, lista)) continue;
    for (const auto& e : lista) {
      if (e.tipo != platform::EntradaPasta::Tipo::pasta) continue;
      fs::path p = pasta / e.nome;
      auto n = static_cast<std::size_t>(std::distance(p.begin(), p.end()));
      pastas.emplace_back(n, p);
      a_ver.push_back(std::move(p));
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
