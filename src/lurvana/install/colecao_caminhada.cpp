// SPDX-License-Identifier: GPL-3.0-or-later
// The walk of Mods and Tray: every file with its size and time, links never
// followed, unreadable folders and names said once each.
#include <algorithm>

#include "lurvana/erros.h"
#include "lurvana/install/colecao_interno.h"
#include "lurvana/limites.h"
#include "lurvana/paralelo.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/text/texto.h"

namespace lurvana::colecao::interno {

namespace fs = std::filesystem;
using text::path_to_utf8;
using text::to_path;

void Contagem::relatar_agora() const {
  const std::size_t n = arquivos, e = esperados;
  relatar("Examinando a pasta Mods: " + milhar(n) + (e > n ? " de ~" + milhar(e) : std::string()) +
          " arquivos");
}

namespace {

using Pastas = std::vector<std::pair<fs::path, std::string>>;

// Lists one folder into `c`; its subfolders go to `sub`.
void listar_uma(const fs::path& pasta, const std::string& rel, Caminhada& c, Pastas& sub,
                std::vector<platform::EntradaPasta>& entradas, Contagem& conta, bool relata) {
  std::int64_t mtime = 0;
  entradas.clear();
  const auto e = platform::listar_pasta(pasta, entradas, &mtime);
  c.pastas.emplace_back(rel, mtime);
  if (e && entradas.empty()) {
    c.avisos.push_back("Não consegui ler a pasta " + rel + ": " + causa_sistema(e));
    ++c.nao_lidos;
    return;
  }
  if (e) {
    c.avisos.push_back("Não consegui ler toda a pasta " + rel + ": " + causa_sistema(e));
    ++c.nao_lidos;
  }
  using Tipo = platform::EntradaPasta::Tipo;
  if (c.pastas_vistas.empty()) c.pastas_vistas.emplace_back();
  const Pasta* esta = nullptr;
  for (auto& x : entradas) {
    const std::string nome = path_to_utf8(x.nome);
    if (!text::utf8_valido(nome)) {
      c.avisos.push_back("Nome que não é texto válido (UTF-8), ignorado em " + rel + ": " +
                         text::para_log(text::u32_to_utf8(text::utf8_to_u32(nome))));
      continue;
    }
    std::string r = rel + "/" + nome;
    switch (x.tipo) {
      case Tipo::link:
        c.avisos.push_back("Link ignorado (links não são seguidos): " + r);
        continue;
      case Tipo::pasta:
        sub.emplace_back(pasta / x.nome, std::move(r));
        continue;
      case Tipo::sumiu:
        c.avisos.push_back("Sumiu durante o exame: " + r);
        continue;
      case Tipo::outro:
        c.avisos.push_back("Não é um arquivo comum, ignorado: " + r);
        continue;
      case Tipo::arquivo:
        break;
    }
    if (!esta) esta = &c.pastas_vistas.front().emplace_back(Pasta{pasta, path_to_utf8(pasta)});
    Visto v;
    v.pasta = esta;
    if constexpr (platform::WINDOWS) {
      if (pasta.native().size() + 1 + x.nome.native().size() >= 260)
        c.avisos.push_back("Caminho com mais de 260 caracteres (o jogo pode não ler): " + r);
    }
    v.rel = std::move(r);
    v.info.tamanho = x.tamanho;
    v.info.mtime = x.mtime_ns;
    c.vistos.push_back(std::move(v));
    if (++conta.arquivos % 512 == 0 && relata) conta.relatar_agora();
  }
}

// A whole subtree, depth first, in the listing's order.
void caminhar_sub(const fs::path& pasta, const std::string& rel, Caminhada& c, Contagem& conta,
                  bool relata) {
  Pastas pilha{{pasta, rel}}, sub;
  std::vector<platform::EntradaPasta> entradas;
  while (!pilha.empty() && !conta.parar()) {
    auto [p, r] = std::move(pilha.back());
    pilha.pop_back();
    sub.clear();
    listar_uma(p, r, c, sub, entradas, conta, relata);
    for (auto it = sub.rbegin(); it != sub.rend(); ++it) pilha.push_back(std::move(*it));
  }
}

// Mods and Tray: their own files first, then each folder's subtree on a few
// threads; the results join in the same order every time (the cache of
// the last exam is matched in that order).
}  // namespace

Caminhada caminhar(const fs::path& jogo, Contagem& conta) {
  Caminhada topo;
  Pastas tarefas;
  std::vector<platform::EntradaPasta> entradas;
  for (const char* raiz : {"Mods", "Tray"}) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(jogo / raiz, ec)))
      listar_uma(jogo / raiz, raiz, topo, tarefas, entradas, conta, true);
  }
  std::vector<Caminhada> resultados(tarefas.size());
  em_paralelo(tarefas.size(), threads_para(tarefas.size(), limites::THREADS_CAMINHADA),
              [&](std::size_t k, bool principal) {
                if (conta.parar()) return;
                caminhar_sub(tarefas[k].first, tarefas[k].second, resultados[k], conta, principal);
              });
  verificar_cancelamento();
  Caminhada c = std::move(topo);
  for (auto& p : resultados) {
    for (auto& d : p.pastas_vistas) c.pastas_vistas.push_back(std::move(d));
    c.vistos.insert(c.vistos.end(), std::make_move_iterator(p.vistos.begin()),
                    std::make_move_iterator(p.vistos.end()));
    c.pastas.insert(c.pastas.end(), std::make_move_iterator(p.pastas.begin()),
                    std::make_move_iterator(p.pastas.end()));
    c.avisos.insert(c.avisos.end(), std::make_move_iterator(p.avisos.begin()),
                    std::make_move_iterator(p.avisos.end()));
    c.nao_lidos += p.nao_lidos;
  }
  return c;
}

}  // namespace lurvana::colecao::interno
