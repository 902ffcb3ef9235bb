// SPDX-License-Identifier: GPL-3.0-or-later
// The player's collection: the exam of the game folder and the fixes of its
// health report.
#include "lurvana/config/pasta_jogo.h"
#include "lurvana/erros.h"
#include "lurvana/install/caminhos_jogo.h"
#include "lurvana/install/colecao.h"
#include "lurvana/install/saude.h"
#include "lurvana/jobs/corpos.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/text/texto.h"

namespace lurvana {

namespace {

// Walks, records and keeps the report; the log says what changed and one
// line per finding, naming its files.
void examinar_e_contar(Contexto& c, const std::filesystem::path& jogo, bool quieto) {
  const colecao::Exame ex = colecao::examinar(jogo);
  saude::guardar_exame(ex);
  for (const auto& a : ex.avisos) c.log("    " + a);
  const bool novidade = ex.novos || ex.sumidos || !ex.avisos.empty();
  if (quieto && !novidade && ex.achados.empty()) return;
  std::string linha = std::to_string(ex.arquivos) + " arquivo(s) em Mods e Tray";
  if (ex.novos)
    linha += "; " + std::to_string(ex.novos) + " que o programa não tinha instalado entraram em " +
             "“Instalados…” como “Já estava na pasta” (" + std::to_string(ex.entradas_novas) +
             " item(ns) novo(s))";
  if (ex.sumidos)
    linha += "; " + std::to_string(ex.sumidos) + " já não estão na pasta (" +
             std::to_string(ex.entradas_removidas) + " item(ns) saíram da lista)";
  c.log(linha + ".");
  for (const auto& a : ex.achados) {
    std::string l = "    • " + a.texto;
    if (a.problema == colecao::Problema::duplicado || a.problema == colecao::Problema::conflito) {
      std::string arquivos;
      for (const auto& f : a.arquivos) arquivos += (arquivos.empty() ? "" : ", ") + f;
      l += ": " + arquivos;
    }
    c.log(l);
  }
  c.log(ex.achados.empty()
            ? std::string("Nenhum problema encontrado na pasta do jogo.")
            : std::to_string(ex.achados.size()) +
                  " ponto(s) para olhar — cada um se corrige com um clique em “Saúde da pasta "
                  "do jogo”, na janela “Instalados…”.");
  if (ex.nao_lidos)
    c.marcar_falha(std::to_string(ex.nao_lidos) + " arquivo(s) ou pasta(s) não puderam ser lidos.");
}

}  // namespace

void trabalho_examinar(Contexto& c, const TrabalhoExaminar& j) {
  const auto jogo = config::ts4_dir();
  if (!jogo) {
    if (!j.ao_abrir) c.falha("Pasta do The Sims 4 não encontrada.");
    c.concluir({}, "", false);
    return;
  }
  // Nothing changed since the last exam, and its report is the one kept
  // with its cache (a kill between the two writes leaves them apart).
  if (j.ao_abrir && !colecao::precisa_examinar(*jogo) &&
      saude::ler().selo == colecao::selo_do_exame()) {
    // What it saw is read once, for the library's conflicts and pictures.
    colecao::carregar_ultimo_exame(*jogo);
    c.concluir({}, "", false);
    return;
  }
  c.ui.set_status("Examinando a pasta do jogo…", Tom::trabalhando);
  c.log("\n=== Examinando a pasta do jogo ===");
  examinar_e_contar(c, *jogo, false);
  c.concluir({}, "Pronto. Pasta do jogo examinada.", false);
}

namespace {

// One finding's fix; an archive is installed like a file from the PC first
// and leaves only when something of it was placed.
saude::Feitura corrigir_um(Contexto& c, const std::filesystem::path& jogo,
                           const colecao::Achado& a) {
  if (a.problema == colecao::Problema::compactado) {
    for (const auto& rel : a.arquivos) {
      const std::filesystem::path p = colecao::no_jogo(jogo, rel);
      const std::string nome = text::sem_extensao(text::nome_arquivo(rel));
      c.origem = text::path_to_utf8(p);
      const InstallStats st = c.instalar_registrando(p, nome);
      if (contagem(st.mods) + contagem(st.tray) == 0)
        throw InstallError("Nada de " + text::nome_arquivo(rel) +
                           " foi instalado; o compactado ficou onde estava.");
      c.registrar(nome, st);
    }
  }
  return saude::corrigir(a, c.log_fn());
}

}  // namespace

void trabalho_saude(Contexto& c, const TrabalhoSaude& j) {
  const auto jogo = config::ts4_dir();
  std::string linha;
  std::size_t falhas = 0;
  try {
    if (!jogo) throw InstallError("Pasta do The Sims 4 não encontrada.");
    if (j.desfazer) {
      c.ui.set_status("Desfazendo…", Tom::trabalhando);
      c.log("\nDesfazendo uma correção da pasta do jogo…");
      const auto f = saude::desfazer(j.desfazer, c.log_fn());
      linha = f.linha;
      falhas = f.falhas;
    } else if (!j.varios.empty()) {
      // Each finding on its own: one that cannot be fixed is said and the
      // others go on; one exam at the end.
      c.log("\n" + j.acao_varios + ": " + std::to_string(j.varios.size()) + " ponto(s)");
      std::size_t feitos = 0, k = 0;
      for (const auto& a : j.varios) {
        verificar_cancelamento();
        c.ui.set_status(j.acao_varios + " (" + std::to_string(++k) + " de " +
                            std::to_string(j.varios.size()) + ")…",
                        Tom::trabalhando);
        try {
          const auto f = corrigir_um(c, *jogo, a);
          ++feitos;
          falhas += f.falhas;
        } catch (const CanceladoError&) {
          throw;
        } catch (const std::exception& e) {
          c.log("    não corrigi “" + a.texto + "”: " + mensagem_de(e));
          ++falhas;
        }
      }
      linha = j.acao_varios + ": " + std::to_string(feitos) + " de " +
              std::to_string(j.varios.size()) +
              " ponto(s) corrigido(s). Cada um pode ser desfeito em “Saúde da pasta do jogo”.";
    } else {
      c.ui.set_status(j.achado.acao + "…", Tom::trabalhando);
      c.log("\n" + j.achado.acao + ": " + j.achado.texto);
      const auto f = corrigir_um(c, *jogo, j.achado);
      linha = f.linha;
      falhas = f.falhas;
    }
  } catch (const CanceladoError&) {
    throw;
  } catch (const std::exception& e) {
    c.falha(mensagem_de(e));
    c.concluir({}, "", false);
    return;
  }
  c.log(linha);
  // Only part of it done: orange, with the count.
  if (falhas) c.marcar_falha(std::to_string(falhas) + " arquivo(s) ou ponto(s) não foram movidos.");
  // The report and the library follow what moved.
  examinar_e_contar(c, *jogo, true);
  c.concluir({}, "Pronto.", false);
}

}  // namespace lurvana
