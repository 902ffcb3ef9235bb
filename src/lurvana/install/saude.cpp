// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/install/saude.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "lurvana/config/ambiente.h"
#include "lurvana/config/arquivos_jogo.h"
#include "lurvana/config/pasta_jogo.h"
#include "lurvana/erros.h"
#include "lurvana/install/biblioteca.h"
#include "lurvana/install/caminhos_jogo.h"
#include "lurvana/install/diario.h"
#include "lurvana/install/installer.h"
#include "lurvana/install/lugares.h"
#include "lurvana/install/modelo.h"
#include "lurvana/platform/lixeira.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/json_linear.h"
#include "lurvana/store/registro.h"
#include "lurvana/store/store.h"
#include "lurvana/text/json.h"
#include "lurvana/text/texto.h"

namespace lurvana::saude {

namespace fs = std::filesystem;
using store::Json;
using text::path_to_utf8;
using text::to_path;

namespace {

bool existe(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

std::string chave(const std::string& utf8) { return platform::chave_caminho(utf8); }

Json json_de(const colecao::Achado& a) {
  return Json{{"problema", static_cast<int>(a.problema)},
              {"texto", a.texto},
              {"arquivos", a.arquivos},
              {"acao", a.acao}};
}

std::vector<std::string> textos(const Json& j, const char* k) {
  std::vector<std::string> r;
  if (auto it = j.find(k); it != j.end() && it->is_array()) {
    for (const auto& s : *it) {
      if (s.is_string()) r.push_back(s.get<std::string>());
    }
  }
  return r;
}

bool sim(const Json& j, const char* k) {
  auto it = j.find(k);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

Json json_de(const Feito& f) {
  Json m = Json::array();
  for (const auto& x : f.movimentos) {
    Json removidas = Json::array();
    for (const auto& [nome, entrada] : x.removidas)
      removidas.push_back(Json::array({nome, entrada}));
    m.push_back(Json{{"de", x.de},
                     {"para", x.para},
                     {"lixeira", x.lixeira},
                     {"feito", x.feito},
                     {"donos", x.donos},
                     {"removidas", removidas}});
  }
  return Json{{"id", f.id},
              {"texto", f.texto},
              {"acao", f.acao},
              {"data", f.data},
              {"movimentos", m},
              {"em_andamento", f.em_andamento},
              {"desfeito", f.desfeito}};
}

// The report in memory: read once, and again only when the file on disk is
// not the one written here.
struct Guardada {
  std::mutex mx;
  std::filesystem::path arquivo;
  platform::IdentidadeArquivo id;
  Saude saude;
  bool valida = false;
  static Guardada& get() {
    // Destroyed after main returns, when the core has stopped every thread.
    static Guardada g;
    return g;
  }
};

void gravar(const Saude& s) {
  Json a = Json::array(), f = Json::array();
  for (const auto& x : s.achados) a.push_back(json_de(x));
  for (const auto& x : s.feitos) f.push_back(json_de(x));
  auto& g = Guardada::get();
  std::lock_guard trava(g.mx);
  g.valida = false;
  g.arquivo = config::saude_file();
  store::gravar_atomico(
      g.arquivo,
      Json{{"quando", s.quando}, {"selo", std::to_string(s.selo)}, {"achados", a}, {"feitos", f}}
          .dump(1));
  g.id = platform::identidade_arquivo(g.arquivo);
  g.saude = s;
  g.valida = true;
}

// The health window follows this.
void anunciar() {
  biblioteca::Evento e;
  e.saude = true;
  biblioteca::modelo().anunciar(std::move(e));
}

// The entries that list `de` now list `para` (both absolute); with `para`
// empty they drop it, and a found entry left with nothing leaves. `m` keeps
// the entries that listed it and those that left.
void trocar(Movimento& m, const std::string& de, const std::string& para) {
  std::vector<std::string>& donos = m.donos;
  donos.clear();
  const std::string k = chave(de);
  store::registro().mudar([&](store::Registro& reg, const store::IndiceRegistro& ind) {
    donos = ind.donos_de(de);
    for (const auto& nome : donos) {
      const auto* atual = reg.achar(nome);
      if (!atual) continue;
      auto e = *atual;
      auto it = std::find_if(e.arquivos.begin(), e.arquivos.end(),
                             [&](const std::string& a) { return chave(a) == k; });
      if (it == e.arquivos.end()) continue;
      if (para.empty()) {
        e.arquivos.erase(it);
      } else {
        *it = para;
      }
      if (e.arquivos.empty() && !e.achado.empty()) {
        m.removidas.emplace_back(nome, atual->json().dump());
        reg.remover(nome);
        continue;
      }
      reg.definir(nome, std::move(e));
    }
  });
}

// The file is back at `de`: the entries that listed it list it again, and
// those that had left with it come back.
void devolver(const Movimento& m) {
  const std::string& de = m.de;
  const std::string k = chave(de);
  store::registro().mudar([&](store::Registro& reg) {
    for (const auto& [nome, json] : m.removidas) {
      if (reg.contem(nome)) continue;
      auto j = store::parse_linear(json);
      if (j && j->is_object()) reg.definir(nome, store::EntradaRegistro::de(*j));
    }
    for (const auto& nome : m.donos) {
      const auto* atual = reg.achar(nome);
      if (!atual || std::any_of(atual->arquivos.begin(), atual->arquivos.end(),
                                [&](const std::string& a) { return chave(a) == k; }))
        continue;
      auto e = *atual;
      e.arquivos.push_back(de);
      reg.definir(nome, std::move(e));
    }
  });
}

using colecao::no_jogo;
using colecao::partes;

// A name a browser or Windows gave a second copy: "x (1).package",
// "x(2).package", "x - Copy.package", "x - Cópia.package".
bool nome_de_copia(const std::string& rel) {
  const std::string nome = text::nome_arquivo(rel);
  const std::string stem = text::sem_extensao(nome);
  const std::string baixo = text::lower_ascii(stem);
  for (const char* fim : {" - copy", " - cópia", " - copia"}) {
    if (baixo.ends_with(fim)) return true;
  }
  if (stem.size() < 3 || stem.back() != ')') return false;
  const auto abre = stem.rfind('(');
  if (abre == std::string::npos || abre == 0 || abre + 2 > stem.size() - 1) return false;
  const std::string n = stem.substr(abre + 1, stem.size() - abre - 2);
  return !n.empty() && n.find_first_not_of("0123456789") == std::string::npos;
}

// The copy a "Manter uma" keeps: one the program installed, else one whose
// name is no copy's ("pele.package" over "pele (1).package"), else for a
// script the one inside a mod's folder, else the one nearest Mods, else the
// first by name.
std::size_t a_manter(const std::vector<std::string>& rels, const fs::path& jogo) {
  // Which of them an installation of the program lists.
  std::vector<bool> instalado(rels.size(), false);
  store::registro().ler([&](const store::Registro& reg, const store::IndiceRegistro& ind) {
    for (std::size_t i = 0; i < rels.size(); ++i) {
      for (const auto& d : ind.donos_de(path_to_utf8(no_jogo(jogo, rels[i])))) {
        const auto* e = reg.achar(d);
        if (e && e->achado.empty()) instalado[i] = true;
      }
    }
  });
  std::size_t melhor = 0;
  auto peso = [&](std::size_t i) {
    const bool inst = instalado[i];
    const std::size_t fundo = partes(rels[i]).size();
    const bool script_solto =
        config::tipo_de_arquivo(rels[i]) == config::TipoArquivo::script && fundo < 3;
    return std::make_tuple(!inst, nome_de_copia(rels[i]), script_solto, fundo, rels[i]);
  };
  for (std::size_t i = 1; i < rels.size(); ++i) {
    if (peso(i) < peso(melhor)) melhor = i;
  }
  return melhor;
}

std::vector<Movimento> planejar(const colecao::Achado& a, const fs::path& jogo) {
  std::vector<Movimento> r;
  auto mover_para = [&](const std::string& rel, const fs::path& para) {
    r.push_back({path_to_utf8(no_jogo(jogo, rel)), path_to_utf8(para), false, false, {}, {}});
  };
  auto lixo = [&](const std::string& rel) {
    r.push_back({path_to_utf8(no_jogo(jogo, rel)), "", true, false, {}, {}});
  };
  switch (a.problema) {
    case colecao::Problema::duplicado: {
      const std::size_t fica = a_manter(a.arquivos, jogo);
      for (std::size_t i = 0; i < a.arquivos.size(); ++i) {
        if (i != fica) lixo(a.arquivos[i]);
      }
      break;
    }
    case colecao::Problema::compactado:
      for (const auto& rel : a.arquivos) lixo(rel);
      break;
    case colecao::Problema::defeituoso: {
      const auto base = config::pasta_desativados();
      if (!base) throw InstallError("Pasta do The Sims 4 não encontrada.");
      for (const auto& rel : a.arquivos) mover_para(rel, no_jogo(*base / "Com defeito", rel));
      break;
    }
    case colecao::Problema::fundo_demais:
      for (const auto& rel : a.arquivos) {
        const auto p = partes(rel);
        // The folders kept between Mods and the file: as deep as the game reads.
        const std::size_t pastas = config::pastas_lidas(config::tipo_de_arquivo(rel)).value_or(0);
        std::string destino = p.front();
        for (std::size_t i = 1; i <= pastas && i + 1 < p.size(); ++i) destino += "/" + p[i];
        mover_para(rel, no_jogo(jogo, destino + "/" + p.back()));
      }
      break;
    case colecao::Problema::tray_em_mods:
      for (const auto& rel : a.arquivos)
        mover_para(rel, no_jogo(jogo, "Tray/" + partes(rel).back()));
      break;
    case colecao::Problema::pacote_em_tray:
      for (const auto& rel : a.arquivos)
        mover_para(rel, no_jogo(jogo, "Mods/" + partes(rel).back()));
      break;
    case colecao::Problema::conflito:
    case colecao::Problema::resource_cfg:
      throw InstallError("Isto é só uma informação: não há o que mover.");
  }
  for (const auto& m : r) {
    if (!existe(to_path(m.de)))
      throw InstallError("O arquivo " + text::nome_arquivo(m.de) +
                         " já não está onde o exame o viu. Examine a pasta do jogo de novo.");
    if (!m.lixeira && existe(to_path(m.para)))
      throw InstallError("Já existe um arquivo em " + m.para + "; nada foi movido.");
  }
  // The bin is tried with a file of the program's own before any of the
  // player's: one that refuses or deletes for good stops the fix here.
  std::string sem_lixeira;
  if (std::any_of(r.begin(), r.end(), [](const Movimento& m) { return m.lixeira; }) &&
      !platform::lixeira_funciona(jogo, sem_lixeira))
    throw InstallError("Não consigo usar a lixeira do sistema (" + sem_lixeira +
                       "), e o programa nunca apaga de vez o que não instalou. Nada foi movido.");
  return r;
}

bool dentro(const fs::path& jogo, const std::string& p) {
  const auto rel = to_path(p).lexically_normal().lexically_relative(jogo.lexically_normal());
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

namespace {

Saude ler_arquivo(const fs::path& arquivo) {
  Saude s;
  auto j = store::ler_objeto_json(arquivo);
  if (!j) return s;
  s.quando = text::texto_de(*j, "quando");
  // As text: the seal is a 64-bit number some JSON readers cannot hold.
  if (const std::string selo = text::texto_de(*j, "selo");
      !selo.empty() && selo.find_first_not_of("0123456789") == std::string::npos &&
      selo.size() <= 20)
    s.selo = std::strtoull(selo.c_str(), nullptr, 10);
  if (auto a = j->find("achados"); a != j->end() && a->is_array()) {
    for (const auto& x : *a) {
      if (!x.is_object()) continue;
      colecao::Achado c;
      if (auto p = x.find("problema"); p != x.end() && p->is_number_integer())
        c.problema = static_cast<colecao::Problema>(
            std::clamp(p->get<int>(), 0, static_cast<int>(colecao::Problema::resource_cfg)));
      c.texto = text::texto_de(x, "texto");
      c.arquivos = textos(x, "arquivos");
      c.acao = text::texto_de(x, "acao");
      s.achados.push_back(std::move(c));
    }
  }
  if (auto f = j->find("feitos"); f != j->end() && f->is_array()) {
    for (const auto& x : *f) {
      if (!x.is_object()) continue;
      Feito d;
      if (auto i = x.find("id"); i != x.end() && i->is_number_integer()) d.id = i->get<int>();
      d.texto = text::texto_de(x, "texto");
      d.acao = text::texto_de(x, "acao");
      d.data = text::texto_de(x, "data");
      d.em_andamento = sim(x, "em_andamento");
      d.desfeito = sim(x, "desfeito");
      if (auto m = x.find("movimentos"); m != x.end() && m->is_array()) {
        for (const auto& y : *m) {
          if (!y.is_object()) continue;
          Movimento mv{text::texto_de(y, "de"), text::texto_de(y, "para"), sim(y, "lixeira"),
                       sim(y, "feito"),         textos(y, "donos"),        {}};
          if (auto r = y.find("removidas"); r != y.end() && r->is_array()) {
            for (const auto& par : *r) {
              if (par.is_array() && par.size() == 2 && par[0].is_string() && par[1].is_string())
                mv.removidas.emplace_back(par[0].get<std::string>(), par[1].get<std::string>());
            }
          }
          d.movimentos.push_back(std::move(mv));
        }
      }
      s.feitos.push_back(std::move(d));
    }
  }
  return s;
}

}  // namespace

Saude ler() {
  auto& g = Guardada::get();
  std::lock_guard trava(g.mx);
  const fs::path arquivo = config::saude_file();
  const auto id = platform::identidade_arquivo(arquivo);
  if (!g.valida || g.arquivo != arquivo || !(g.id == id)) {
    g.saude = ler_arquivo(arquivo);
    g.arquivo = arquivo;
    g.id = id;
    g.valida = true;
  }
  return g.saude;
}

void guardar_exame(const colecao::Exame& ex) {
  Saude s = ler();
  const std::string hoje = store::hoje_iso();
  // The same report as the one kept (an exam that found nothing new): nothing to write.
  if (s.quando == hoje && s.selo == ex.selo && s.achados == ex.achados) return;
  s.quando = hoje;
  s.selo = ex.selo;
  s.achados = ex.achados;
  gravar(s);
  anunciar();
}

namespace {

// Why a recorded move may not be made ("" when it may): a journal names
// files only below the game folder and the program's own folders.
std::string fora_do_lugar(const Movimento& m) {
  if (!installer::lugar_permitido(to_path(m.de)) ||
      (!m.lixeira && !installer::lugar_permitido(to_path(m.para))))
    return "o registro da correção aponta para fora da pasta do jogo";
  return {};
}

// One planned move: the file goes, then the entries that list it follow.
bool mover_um(Movimento& m, const fs::path& jogo, const Log& log) {
  std::string erro;
  if (m.lixeira) {
    auto onde = platform::para_lixeira(to_path(m.de), erro);
    if (onde) m.para = path_to_utf8(*onde);
  } else if (existe(to_path(m.para))) {
    erro = "já existe um arquivo em " + m.para;
  } else {
    erro = diario::mover(to_path(m.de), to_path(m.para));
  }
  if (!erro.empty()) {
    log_linha(log, "    ERRO ao mover " + text::nome_arquivo(m.de) + ": " + erro);
    return false;
  }
  diario::passo("arquivo");
  const bool fica_no_jogo = !m.lixeira && dentro(jogo, m.para) &&
                            !dentro(config::pasta_desativados().value_or(fs::path()), m.para);
  trocar(m, m.de, fica_no_jogo ? m.para : std::string());
  m.feito = true;
  return true;
}

// What the journal keeps of a move once done: where it went, and the
// entries it touched (for Desfazer).
Json info_de(const Movimento& m) {
  Json removidas = Json::array();
  for (const auto& [nome, entrada] : m.removidas) removidas.push_back(Json::array({nome, entrada}));
  return Json{{"donos", m.donos}, {"removidas", removidas}};
}

Feito feito_do_diario(const diario::Diario& d) {
  Feito f;
  const Json& j = d.dados();
  if (auto i = j.find("id"); i != j.end() && i->is_number_integer()) f.id = i->get<int>();
  f.texto = text::texto_de(j, "texto");
  f.acao = text::texto_de(j, "acao");
  f.data = text::texto_de(j, "data");
  f.em_andamento = true;
  for (const auto& p : d.passos()) {
    Movimento m{p.de,
                p.feito || !p.lixeira ? p.para : std::string(),
                p.lixeira,
                p.feito,
                textos(p.info, "donos"),
                {}};
    if (auto r = p.info.find("removidas"); r != p.info.end() && r->is_array()) {
      for (const auto& par : *r) {
        if (par.is_array() && par.size() == 2 && par[0].is_string() && par[1].is_string())
          m.removidas.emplace_back(par[0].get<std::string>(), par[1].get<std::string>());
      }
    }
    f.movimentos.push_back(std::move(m));
  }
  return f;
}

// A fix cut off by a kill: what moved is recorded; what did not is moved now
// (the player asked for it) or counted. Returns how many stayed.
std::size_t concluir_interrompida(Feito& f, const std::optional<fs::path>& jogo, const Log& log) {
  std::size_t ficaram = 0;
  for (auto& m : f.movimentos) {
    if (m.feito) continue;
    // Never a file outside the game folder and the program's own.
    if (const std::string fora = fora_do_lugar(m); !fora.empty()) {
      ++ficaram;
      log_linha(log, "    não mexi em " + text::nome_arquivo(m.de) + ": " + fora);
      continue;
    }
    if (existe(to_path(m.de))) {
      // Not moved yet: the player asked for it, so it is moved now. One
      // whose move had failed (no target kept) stays where it is, counted.
      if (!jogo || (!m.lixeira && m.para.empty()) || !mover_um(m, *jogo, log)) ++ficaram;
      continue;
    }
    if (m.lixeira) {
      // In the recycle bin, at a place nobody wrote down.
      trocar(m, m.de, {});
      m.para.clear();
      m.feito = true;
    } else if (existe(to_path(m.para))) {
      const bool fica = jogo && dentro(*jogo, m.para) &&
                        !dentro(config::pasta_desativados().value_or(fs::path()), m.para);
      trocar(m, m.de, fica ? m.para : std::string());
      m.feito = true;
    }
  }
  std::erase_if(f.movimentos, [](const Movimento& m) { return !m.feito; });
  f.em_andamento = false;
  if (ficaram == 0) {
    log_linha(log, "Uma correção interrompida da pasta do jogo foi concluída: " + f.texto);
  } else {
    log_linha(log, "Uma correção interrompida da pasta do jogo ficou pela metade: " + f.texto +
                       " — " + std::to_string(ficaram) +
                       " arquivo(s) continuam onde estavam. Examine a pasta do jogo de novo "
                       "para ver o que falta.");
  }
  return ficaram;
}

}  // namespace

Feitura corrigir(const colecao::Achado& a, const Log& log) {
  retomar(log);
  const auto jogo = config::ts4_dir();
  if (!jogo) throw InstallError("Pasta do The Sims 4 não encontrada.");
  std::vector<Movimento> plano = planejar(a, *jogo);
  Feito f;
  for (const auto& x : ler().feitos) f.id = std::max(f.id, x.id);
  ++f.id;
  f.texto = a.texto;
  f.acao = a.acao;
  f.data = store::hoje_iso();
  f.movimentos = std::move(plano);
  // The plan written down before the first file moves; each move marked.
  std::vector<diario::Passo> passos;
  for (const auto& m : f.movimentos)
    passos.push_back({m.de, m.para, m.lixeira, false, Json::object()});
  diario::Diario d = diario::Diario::abrir(
      diario::Tipo::saude,
      Json{{"id", f.id}, {"texto", f.texto}, {"acao", f.acao}, {"data", f.data}},
      std::move(passos));
  std::size_t movidos = 0, falhas = 0;
  for (std::size_t i = 0; i < f.movimentos.size(); ++i) {
    auto& m = f.movimentos[i];
    if (mover_um(m, *jogo, log)) {
      ++movidos;
      d.feito(i, m.para, info_de(m));
    } else {
      ++falhas;
      m.para.clear();
    }
    diario::passo("registro");
  }
  // What failed is not in the record; the fix joins the list of fixes.
  std::erase_if(f.movimentos, [](const Movimento& m) { return !m.feito; });
  Saude s = ler();
  s.feitos.push_back(f);
  gravar(s);
  d.fechar();
  const Feito& g = s.feitos.back();
  std::string linha = a.acao + ": " + std::to_string(movidos) + " arquivo(s) movido(s)";
  if (std::any_of(g.movimentos.begin(), g.movimentos.end(),
                  [](const Movimento& m) { return m.lixeira; }))
    linha += " (o que saiu foi para a lixeira)";
  if (falhas) linha += "; " + std::to_string(falhas) + " não";
  linha += ". Dá para desfazer em “Saúde da pasta do jogo”.";
  anunciar();
  if (falhas && !movidos) throw InstallError("Nada foi movido — veja as linhas de ERRO acima.");
  return {linha, movidos, falhas};
}

Feitura desfazer(int id, const Log& log) {
  retomar(log);
  const auto jogo = config::ts4_dir();
  if (!jogo) throw InstallError("Pasta do The Sims 4 não encontrada.");
  Saude s = ler();
  auto it =
      std::find_if(s.feitos.begin(), s.feitos.end(), [&](const Feito& f) { return f.id == id; });
  if (it == s.feitos.end() || it->desfeito)
    throw InstallError("Essa correção não existe mais ou já foi desfeita.");
  std::size_t voltaram = 0, falhas = 0;
  for (auto m = it->movimentos.rbegin(); m != it->movimentos.rend(); ++m) {
    if (!m->feito) continue;
    std::string erro;
    if (!installer::lugar_permitido(to_path(m->de))) {
      erro = "o registro da correção aponta para fora da pasta do jogo";
    } else if (m->para.empty() || !existe(to_path(m->para))) {
      erro = m->lixeira ? "já não está na lixeira" : "já não está em " + m->para;
    } else if (existe(to_path(m->de))) {
      erro = "já existe outro arquivo em " + m->de;
    } else {
      erro = diario::mover(to_path(m->para), to_path(m->de));
    }
    if (!erro.empty()) {
      log_linha(log, "    ERRO ao devolver " + text::nome_arquivo(m->de) + ": " + erro);
      ++falhas;
      continue;
    }
    // Back from the bin: its record there goes too (".trashinfo", "$I…").
    if (m->lixeira) platform::apagar_do_lixo(to_path(m->para));
    const bool tinha_saido = m->lixeira || !dentro(*jogo, m->para) ||
                             dentro(config::pasta_desativados().value_or(fs::path()), m->para);
    if (tinha_saido) {
      devolver(*m);
    } else {
      Movimento volta;
      trocar(volta, m->para, m->de);
    }
    m->feito = false;
    ++voltaram;
    gravar(s);
  }
  it->desfeito = falhas == 0;
  gravar(s);
  // The folders the fix made for what it put aside, now empty.
  if (auto fora = config::pasta_desativados()) installer::_remove_empty_dirs(*fora);
  anunciar();
  // Nothing came back: no success, whatever the reason.
  if (voltaram == 0)
    return {"Nada voltou: " +
                (falhas ? std::to_string(falhas) + " arquivo(s) não puderam voltar."
                        : std::string("os arquivos desta correção já não estão onde ela os pôs.")),
            0, std::max<std::size_t>(falhas, 1)};
  std::string linha = "Desfeito: " + std::to_string(voltaram) + " arquivo(s) de volta";
  if (falhas) linha += "; " + std::to_string(falhas) + " não puderam voltar";
  return {linha + ".", voltaram, falhas};
}

std::size_t retomar(const Log& log) {
  Saude s = ler();
  bool mudou = false;
  std::size_t ficaram = 0;
  const auto jogo = config::ts4_dir();
  // An earlier version kept a fix in progress in the report itself.
  for (auto& f : s.feitos) {
    if (!f.em_andamento) continue;
    ficaram += concluir_interrompida(f, jogo, log);
    mudou = true;
  }
  if (mudou) gravar(s);
  if (auto d = diario::Diario::deixado(diario::Tipo::saude)) {
    Feito f = feito_do_diario(*d);
    ficaram += concluir_interrompida(f, jogo, log);
    s = ler();
    if (std::none_of(s.feitos.begin(), s.feitos.end(),
                     [&](const Feito& x) { return x.id == f.id; }))
      s.feitos.push_back(std::move(f));
    gravar(s);
    d->fechar();
    mudou = true;
  }
  if (mudou) anunciar();
  return ficaram;
}

}  // namespace lurvana::saude
