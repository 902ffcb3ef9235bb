// SPDX-License-Identifier: GPL-3.0-or-later
// Files already on the PC, and removing recorded installations.
#include <filesystem>

#include "lurvana/erros.h"
#include "lurvana/install/installer.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/text/texto.h"

namespace lurvana {

void Trabalhos::_trabalho_local(const std::vector<std::string>& caminhos) {
  InstallStats total;
  Log log = log_fn();
  long long falhas = 0;
  for (const auto& caminho : caminhos) {
    // Named as it will be placed: a name with control characters never
    // reaches the log, the registry or the game folder.
    std::string nome = text::nome_de_download(text::nome_arquivo(caminho), "Sem nome");
    std::string stem = text::sem_extensao(nome);
    log("\nInstalando " + nome + "…");
    ui_.set_status("Instalando " + nome + "…", COR_TRABALHANDO);
    InstallStats st;
    // The player's own file may be reached through a link: its real place is
    // read (links are never followed when a file is opened).
    std::filesystem::path arquivo = text::to_path(caminho);
    std::error_code ec;
    if (auto real = std::filesystem::canonical(arquivo, ec); !ec) arquivo = real;
    try {
      installer::install_path(arquivo, stem, log, st);
    } catch (const CanceladoError&) {
      // The player stopped the batch: what was placed stays recorded.
      somar_stats(total, st);
      registrar(stem, st, caminho);
      throw;
    } catch (const std::exception& e) {
      // One bad file ends only itself; the rest of the batch goes on.
      erro("    ERRO: " + mensagem_de(e));
      ++falhas;
    }
    somar_stats(total, st);
    // Whatever was placed is recorded, also when the file then failed.
    registrar(stem, st, caminho);
  }
  std::string fim = linha_conclusao(total);
  if (falhas > 0)
    fim += " " + std::to_string(falhas) + " arquivo(s) com erro — veja as linhas de ERRO acima.";
  log(fim);
  concluir(total);
}

void Trabalhos::_trabalho_desinstalar(const std::vector<std::string>& nomes) {
  ui_.set_status("Desinstalando…", COR_TRABALHANDO);
  UninstallStats st = installer::uninstall(nomes, log_fn());
  std::string linha =
      "\nDesinstalação concluída: " + std::to_string(st.removidos) + " arquivo(s) removido(s).";
  if (st.faltando > 0) linha += " (" + std::to_string(st.faltando) + " já não existiam.)";
  log(linha);
  if (st.falhas > 0) houve_erro_ = true;  // a file that could not be removed said so above
  concluir({}, "Pronto. Desinstalação concluída!", false);
}

}  // namespace lurvana
