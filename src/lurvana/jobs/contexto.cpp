// SPDX-License-Identifier: GPL-3.0-or-later
// What every job does through its context: logging, failing, recording what
// it placed (files replaced move to their new owner; what was placed is
// recorded also when an install fails), handing pages to the browser and
// closing with its outcome.
#include "lurvana/jobs/contexto.h"

#include <set>
#include <utility>

#include "lurvana/config/arquivos_jogo.h"
#include "lurvana/config/opcoes_jogo.h"
#include "lurvana/install/biblioteca.h"
#include "lurvana/install/colocacoes.h"
#include "lurvana/install/dbpf.h"
#include "lurvana/install/installer.h"
#include "lurvana/install/modelo.h"
#include "lurvana/jobs/corpos.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/sites/imagem.h"
#include "lurvana/store/atualizacoes.h"
#include "lurvana/store/registro.h"
#include "lurvana/text/texto.h"

namespace lurvana {

std::string linha_conclusao(const InstallStats& stats) {
  return "\nConcluído! " + std::to_string(contagem(stats.mods)) + " arquivo(s) em Mods, " +
         std::to_string(contagem(stats.tray)) + " arquivo(s) em Tray.";
}

void somar_stats(InstallStats& total, const InstallStats& mais) {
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

std::vector<std::string> registrar_instalacao(const std::string& nome_pedido,
                                              const InstallStats& stats, const std::string& origem,
                                              const store::Procedencia& procedencia,
                                              std::string* registrado_como) {
  std::vector<std::string> vazias;
  std::string usado = nome_pedido;
  if (registrado_como) *registrado_como = usado;
  if (!stats.arquivos || stats.arquivos->empty()) {
    installer::esquecer_colocacoes();
    return vazias;
  }
  store::registro().mudar([&](store::Registro& reg) {
    // The player's own files (a found entry of that name) are never absorbed:
    // they would be deleted for good with the installation.
    usado =
        store::nome_de_instalacao(nome_pedido, [&](const std::string& c) { return reg.achado(c); });
    const std::string& nome = usado;
    store::EntradaRegistro antes;
    if (const auto* e = reg.achar(nome)) antes = *e;
    // std::string compares bytes: UTF-8 keeps code-point order.
    std::set<std::string> todos(antes.arquivos.begin(), antes.arquivos.end());
    todos.insert(stats.arquivos->begin(), stats.arquivos->end());
    store::EntradaRegistro entrada;
    entrada.data = store::hoje_iso();
    entrada.arquivos.assign(todos.begin(), todos.end());
    entrada.origem = origem.empty() ? antes.origem : origem;
    entrada.procedencia = procedencia == store::Procedencia{} ? antes.procedencia : procedencia;
    reg.definir(nome, std::move(entrada));
    // A file placed over another installation's file now belongs to this one;
    // an installation left with no file leaves the list.
    if (!stats.substituidos) return;
    for (const auto& [caminho, dono] : *stats.substituidos) {
      const auto* atual = reg.achar(dono);
      if (dono == nome || !atual) continue;
      auto outra = *atual;
      // The same file as the file system sees it ("Util.ts4script" is "util.ts4script" on NTFS).
      const std::string chave = platform::chave_caminho(caminho);
      std::erase_if(outra.arquivos,
                    [&](const std::string& a) { return platform::chave_caminho(a) == chave; });
      if (outra.arquivos.empty()) {
        reg.remover(dono);
        vazias.push_back(dono);
      } else {
        reg.definir(dono, std::move(outra));
      }
    }
  });
  if (registrado_como) *registrado_como = usado;
  installer::esquecer_colocacoes();  // recorded: the journal has nothing left to tell
  // Installed again from its site: a newer version found before is what it has now.
  if (!origem.empty()) {
    store::Novidades n = store::ler_novidades();
    if (n.itens.erase(usado)) {
      store::salvar_novidades(n);
      biblioteca::modelo().reler({usado});
    }
  }
  return vazias;
}

const char* nome_do_desfecho(Desfecho d) {
  switch (d) {
    case Desfecho::concluido:
      return "concluído";
    case Desfecho::nada_instalado:
      return "nada instalado";
    case Desfecho::no_navegador:
      return "no navegador";
    case Desfecho::falhou:
      return "falhou";
    case Desfecho::cancelado:
      return "cancelado";
  }
  return "?";
}

Log Contexto::log_fn() {
  return [this](const std::string& l) { log(l); };
}

void Contexto::log(const std::string& linha) { ui.log(linha); }

void Contexto::falha(const std::string& causa, std::string_view rotulo) {
  ui.log(std::string(rotulo) + causa);
  marcar_falha(causa);
}

void Contexto::marcar_falha(const std::string& causa) {
  if (resultado.desfecho != Desfecho::falhou) resultado.causa = causa;
  resultado.desfecho = Desfecho::falhou;
}

void Contexto::registrar(const std::string& nome, const InstallStats& stats) {
  if (stats.arquivos && !stats.arquivos->empty()) instalou_parte = true;
  std::string como;
  for (const auto& n : registrar_instalacao(nome, stats, origem, procedencia, &como)) {
    log("    " + n +
        " ficou sem arquivos (todos foram substituídos) e saiu da lista de "
        "instalados.");
  }
  if (como != nome)
    log("    “" + nome +
        "” já é o nome de um item que estava na pasta do jogo antes do programa: "
        "esta instalação ficou registrada como “" +
        como + "”.");
  avisar_conflitos(como, stats);
  guardar_imagem(como, stats);
}

void Contexto::guardar_imagem(const std::string& nome, const InstallStats& stats) {
  if (imagem.empty() || !stats.arquivos || stats.arquivos->empty()) return;
  const std::string url = std::exchange(imagem, {});
  // The picture is a nicety: a failure is one line and the item stays installed.
  if (auto erro = sites::guardar_imagem(url, hosts_imagem, nome)) {
    log("    (sem a imagem da página: " + *erro + ")");
    return;
  }
  biblioteca::modelo().reler({nome});
}

InstallStats Contexto::instalar_registrando(const std::filesystem::path& arquivo,
                                            const std::string& nome,
                                            const installer::Restricoes& restricoes) {
  InstallStats st;
  try {
    installer::install_path(arquivo, nome, log_fn(), st, restricoes);
  } catch (...) {
    registrar(nome, st);  // what was placed before the failure
    throw;
  }
  return st;
}

void Contexto::avisar_conflitos(const std::string& nome, const InstallStats& stats) {
  if (!stats.arquivos) return;
  const bool tem_pacote =
      std::any_of(stats.arquivos->begin(), stats.arquivos->end(), [](const std::string& a) {
        return config::tipo_de_arquivo(a) == config::TipoArquivo::pacote;
      });
  if (!tem_pacote) return;
  for (const auto& a : *stats.arquivos) {
    if (config::tipo_de_arquivo(a) != config::TipoArquivo::pacote) continue;
    std::string motivo;
    if (!dbpf::indice_em_cache(text::to_path(a), &motivo))
      log("    aviso: não li o índice de " + text::nome_arquivo(a) + " (" + motivo +
          "); ele fica fora da verificação de conflitos.");
  }
  const auto c = biblioteca::conflitos();
  if (!c->de(nome).empty())
    log("    " + conflitos::texto_de(*c, nome) + " — recursos iguais; o jogo usa só um.");
}

void Contexto::entregar_ao_navegador(navegador::Entrega e, const std::string& motivo) {
  log(motivo);
  log("Abri a página no seu navegador. Clique em Download lá; quando o arquivo terminar de "
      "baixar, eu instalo sozinho.");
  log("    " + e.pagina);
  ui.abrir_no_navegador(e.pagina);
  fila.entregas().adicionar(std::move(e));
  if (resultado.desfecho != Desfecho::falhou) resultado.desfecho = Desfecho::no_navegador;
  fila.mostrar_espera();
}

void Contexto::status_final(const std::string& texto, Tom tom) {
  const std::size_t resto = fila.na_fila();
  if (resto == 0) {
    ui.set_status(texto, tom);
    return;
  }
  // Never "Pronto" while the queue still has work.
  const std::string espera = "Seguindo com a fila (" + std::to_string(resto) + " restante(s))…";
  if (tom == Tom::pronto)
    ui.set_status("Item concluído. " + espera, Tom::trabalhando);
  else
    ui.set_status(texto + " " + espera, tom);
}

void Contexto::concluir(const InstallStats& st, const std::string& pronto, bool deve_instalar) {
  somar_stats(resultado.stats, st);
  const bool instalou = contagem(st.mods) + contagem(st.tray) > 0;
  if (resultado.desfecho == Desfecho::falhou) {
    status_final("Concluído com erros — veja o registro abaixo.", Tom::aviso);
  } else if (deve_instalar && !instalou) {
    log("Nenhum arquivo do jogo foi instalado.");
    if (resultado.desfecho == Desfecho::concluido) resultado.desfecho = Desfecho::nada_instalado;
    status_final("Pronto, mas nada foi instalado — veja o registro abaixo.", Tom::aviso);
  } else {
    status_final(pronto, Tom::pronto);
  }
  if (deve_instalar && instalou) avisar_mods_desligados(ui);
}

}  // namespace lurvana
