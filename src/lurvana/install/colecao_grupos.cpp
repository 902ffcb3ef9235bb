// SPDX-License-Identifier: GPL-3.0-or-later
// Groups of the collection: the item a game file belongs to when no entry
// lists it, and the registry kept in step with the walk (found files join
// found entries, gone ones leave).
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "lurvana/config/ambiente.h"
#include "lurvana/config/arquivos_jogo.h"
#include "lurvana/install/bandeja.h"
#include "lurvana/install/biblioteca.h"
#include "lurvana/install/caminhos_jogo.h"
#include "lurvana/install/colecao_interno.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/json_linear.h"
#include "lurvana/store/registro.h"
#include "lurvana/text/texto.h"

namespace lurvana::colecao {

namespace {

// "0x00000000!0x00ab….trayitem" → "!0x00ab…" (the instance the files share).
std::optional<std::string> instancia_tray(const std::string& nome) {
  const auto b = nome.find('!');
  if (b == std::string::npos) return std::nullopt;
  return text::sem_extensao(nome.substr(b));
}

}  // namespace

std::optional<std::string> grupo_de(const std::string& relativo, const PastasComJogo* com_jogo) {
  const auto barra = relativo.find('/');
  const auto ultima = relativo.rfind('/');
  if (barra == std::string::npos || ultima + 1 >= relativo.size()) return std::nullopt;
  const std::string_view nome = std::string_view(relativo).substr(ultima + 1);
  const auto tipo = config::tipo_de_arquivo(nome);
  if (!config::do_jogo(tipo)) return std::nullopt;
  const std::string raiz = text::lower_ascii(std::string_view(relativo).substr(0, barra));
  if (raiz == "tray") {
    if (tipo == config::TipoArquivo::tray) {
      if (auto i = instancia_tray(std::string(nome))) return "Tray/" + *i;
    }
    return "Tray/" + std::string(nome);
  }
  if (raiz != "mods") return std::nullopt;
  if (barra == ultima) return "Mods/" + std::string(nome);
  // Folders that only sort others (a category, "Mods/CAS/Cabelos") are no
  // item: the first one down that holds game files is.
  std::size_t fim = relativo.find('/', barra + 1);
  if (com_jogo) {
    while (fim < ultima && !com_jogo->count(relativo.substr(0, fim)))
      fim = relativo.find('/', fim + 1);
  }
  return "Mods/" + relativo.substr(barra + 1, fim - barra - 1);
}

}  // namespace lurvana::colecao

namespace lurvana::colecao::interno {

namespace fs = std::filesystem;
using text::path_to_utf8;
using text::to_path;

// A group's entry name: its folder or file, or for a tray item the name its
// .trayitem gives (the household's, lot's or room's), else its number.
std::string nome_do_grupo(const std::string& g, const std::vector<std::string>& arquivos) {
  const auto p = partes(g);
  const std::string& ultimo = p.back();
  if (text::lower_ascii(p.front()) != "tray" || !ultimo.starts_with("!")) return ultimo;
  for (const auto& a : arquivos) {
    if (text::lower_ascii(text::extensao(a)) != ".trayitem") continue;
    if (auto bytes = store::ler_inicio(to_path(a), bandeja::LEITURA_MAX_BYTES)) {
      if (auto nome = bandeja::nome_do_item(*bytes)) return *nome;
    }
  }
  return "Sims e casas " + ultimo.substr(1);
}

PastasComJogo pastas_com_jogo(const std::vector<Visto>& vistos) {
  PastasComJogo r;
  for (const auto& v : vistos) {
    const auto ultima = v.rel.rfind('/');
    if (ultima == std::string::npos) continue;
    if (config::do_jogo(config::tipo_de_arquivo(v.rel))) r.insert(v.rel.substr(0, ultima));
  }
  return r;
}

namespace {

// Returns whether the registry changed; `ex` counts what did.
bool sincronizar_em(store::Registro& reg, const store::IndiceRegistro& ind,
                    const std::vector<Visto>& vistos, Exame& ex) {
  const PastasComJogo com_jogo = pastas_com_jogo(vistos);
  ex.novos = ex.sumidos = ex.entradas_novas = ex.entradas_removidas = 0;
  // New files by group, in the walk's order; the listed ones that are here.
  std::unordered_set<std::string> presentes;
  presentes.reserve(vistos.size());
  std::vector<std::pair<std::string, std::vector<std::string>>> novos;
  std::vector<std::int64_t> mais_novo;  // each group's newest file time (ns since 1970)
  std::unordered_map<std::string, std::size_t> pos;
  for (const auto& v : vistos) {
    std::string k = chave_vista(v);
    if (ind.donos.count(k)) {
      presentes.insert(std::move(k));
      continue;
    }
    const auto g = grupo_de(v.rel, &com_jogo);
    if (!g) continue;
    auto [it, novo] = pos.emplace(*g, novos.size());
    if (novo) {
      novos.emplace_back(*g, std::vector<std::string>{});
      mais_novo.push_back(0);
    }
    novos[it->second].second.push_back(v.utf8());
    mais_novo[it->second] = std::max(mais_novo[it->second], v.info.mtime);
  }
  // The found entries.
  struct Achada {
    std::string nome;
    store::EntradaRegistro e;
  };
  std::vector<Achada> achadas;
  std::unordered_map<std::string, std::size_t> achada_do_grupo;  // active ones only
  reg.para_cada([&](const std::string& nome, const store::EntradaRegistro& e) {
    if (e.achado.empty()) return;
    if (!e.desativado) achada_do_grupo.emplace(e.achado, achadas.size());
    achadas.push_back({nome, e});
  });
  // Found files gone from the game folder leave their entry (a disabled
  // entry's files are looked for where they wait); new files join the
  // active entry of their group. Entries left with nothing leave.
  std::optional<biblioteca::Locais> locais;
  std::unordered_set<std::string> vazias;
  std::vector<std::pair<std::string, store::EntradaRegistro>> mudadas;
  std::vector<bool> juntou(novos.size(), false);
  for (std::size_t i = 0; i < achadas.size(); ++i) {
    Achada& a = achadas[i];
    std::vector<std::string> ficam;
    ficam.reserve(a.e.arquivos.size());
    for (auto& f : a.e.arquivos) {
      bool esta = presentes.count(chave(f)) > 0;
      if (!esta && a.e.desativado) {
        if (!locais) locais.emplace(reg, ind);
        esta = locais->onde_esta(f, a.nome).has_value();
      }
      if (esta) {
        ficam.push_back(std::move(f));
      } else {
        ++ex.sumidos;
      }
    }
    bool mudou = ficam.size() != a.e.arquivos.size();
    a.e.arquivos = std::move(ficam);
    if (!a.e.desativado) {
      if (auto p = pos.find(a.e.achado);
          p != pos.end() && achada_do_grupo[a.e.achado] == i && !juntou[p->second]) {
        juntou[p->second] = true;
        ex.novos += novos[p->second].second.size();
        for (auto& f : novos[p->second].second) a.e.arquivos.push_back(std::move(f));
        mudou = true;
      }
    }
    if (a.e.arquivos.empty()) {
      vazias.insert(a.nome);
    } else if (mudou) {
      mudadas.emplace_back(a.nome, std::move(a.e));
    }
  }
  locais.reset();
  // Groups with no entry get one, named after their folder or file.
  const std::string hoje = store::hoje_iso();
  std::vector<std::pair<std::string, store::EntradaRegistro>> entradas_novas;
  std::unordered_set<std::string> dados;
  for (std::size_t i = 0; i < novos.size(); ++i) {
    if (juntou[i]) continue;
    auto& [g, arquivos] = novos[i];
    ex.novos += arquivos.size();
    const std::string base = nome_do_grupo(g, arquivos);
    auto ocupado = [&](const std::string& n) {
      return (reg.contem(n) && !vazias.count(n)) || dados.count(n);
    };
    std::string nome = base;
    for (int n = 2; ocupado(nome); ++n) nome = base + " (" + std::to_string(n) + ")";
    dados.insert(nome);
    store::EntradaRegistro e;
    e.arquivos = std::move(arquivos);
    // When the player put it there, as its files tell (the exam's day when
    // they tell nothing).
    e.data = mais_novo[i] > 0
                 ? platform::hora_local(static_cast<std::time_t>(mais_novo[i] / 1'000'000'000),
                                        "%Y-%m-%d")
                 : hoje;
    e.achado = g;
    entradas_novas.emplace_back(std::move(nome), std::move(e));
    ++ex.entradas_novas;
  }
  // The registry in its order; the new entries at the end.
  ex.entradas_removidas = vazias.size();
  for (const auto& n : vazias) reg.remover(n);
  for (auto& [n, e] : mudadas) reg.definir(n, std::move(e));
  for (auto& [n, e] : entradas_novas) reg.definir(n, std::move(e));
  return ex.novos || ex.sumidos || ex.entradas_removidas;
}

}  // namespace

// Most exams find nothing new: the registry is written only when they do.
void sincronizar(const std::vector<Visto>& vistos, Exame& ex) {
  store::registro().mudar([&](store::Registro& reg, const store::IndiceRegistro& ind) {
    sincronizar_em(reg, ind, vistos, ex);
  });
}

}  // namespace lurvana::colecao::interno
