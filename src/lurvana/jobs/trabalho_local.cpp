// SPDX-License-Identifier: GPL-3.0-or-later
// Files already on the PC, and removing recorded installations.
#include <filesystem>

#include "lurvana/erros.h"
#include "lurvana/install/installer.h"
#include "lurvana/jobs/corpos.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/text/texto.h"

namespace lurvana {

void trabalho_local(Contexto& c, const TrabalhoLocal& j) {
  InstallStats total;
  Log log = c.log_fn();
  long long falhas = 0;
  for (const auto& caminho : j.caminhos) {
    // Named as it will be placed: a name with control characters never
    // reaches the log, the registry or the game folder.
    std::string nome = text::nome_de_download(text::nome_arquivo(caminho), "Sem nome");
    std::string stem = text::sem_extensao(nome);
    c.log("\nInstalando " + nome + "…");
    c.ui.set_status("Instalando " + nome + "…", Tom::trabalhando);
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
      c.origem = caminho;
      c.registrar(stem, st);
      throw;
    } catch (const std::exception& e) {
      // One bad file ends only itself; the rest of the batch goes on.
      c.falha(mensagem_de(e), "    ERRO: ");
      ++falhas;
    }
    somar_stats(total, st);
    // Whatever was placed is recorded, also when the file then failed.
    c.origem = caminho;
    c.registrar(stem, st);
  }
  std::string fim = linha_conclusao(total);
  if (falhas > 0)
    fim += " " + std::to_string(falhas) + " arquivo(s) com erro — veja as linhas de ERRO acima.";
  c.log(fim);
  c.concluir(total);
}

void trabalho_desinstalar(Contexto& c, const TrabalhoDesinstalar& j) {
  c.ui.set_status("Desinstalando…", Tom::trabalhando);
  UninstallStats st = installer::uninstall(j.nomes, c.log_fn());
  std::string linha =
      "\nDesinstalação concluída: " + std::to_string(st.removidos) + " arquivo(s) removido(s).";
  if (st.faltando > 0) linha += " (" + std::to_string(st.faltando) + " já não existiam.)";
  c.log(linha);
  // Each file that could not be removed was said above.
  if (st.falhas > 0) c.marcar_falha(std::to_string(st.falhas) + " arquivo(s) não foram removidos.");
  c.concluir({}, "Pronto. Desinstalação concluída!", false);
}

}  // namespace lurvana
