// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/install/atualizar.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "lurvana/config/ambiente.h"
#include "lurvana/config/opcoes_jogo.h"
#include "lurvana/config/pasta_jogo.h"
#include "lurvana/erros.h"
#include "lurvana/install/biblioteca.h"
#include "lurvana/install/diario.h"
#include "lurvana/install/installer.h"
#include "lurvana/install/lugares.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/store.h"
#include "lurvana/text/json.h"
#include "lurvana/text/texto.h"

namespace lurvana::atualizar {

namespace fs = std::filesystem;
using text::path_to_utf8;
using text::to_path;

namespace {

// The program's own folders in the game folder, one per update.
constexpr const char* PREFIXO = ".tervalho-atualizando-";

bool existe(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

using Pares = std::vector<std::pair<fs::path, fs::path>>;

// One update as the journal keeps it.
struct Plano {  // NOLINT(bugprone-exception-escape): as the JSON reader
  std::string nome;
  fs::path pasta;                 // the program's folder for this update
  Pares reservas;                 // (an old file in its place, where it waits meanwhile)
  Pares novos;                    // (a new file unpacked, its place)
  std::vector<fs::path> remover;  // old files the new version no longer has
  store::Json entrada;            // the entry as the registry lists it once updated
};

Pares pares_de(const store::Json& j, const char* chave) {
  Pares r;
  auto it = j.find(chave);
  if (it == j.end() || !it->is_array()) return r;
  for (const auto& par : *it) {
    if (par.is_array() && par.size() == 2 && par[0].is_string() && par[1].is_string())
      r.emplace_back(to_path(par[0].get<std::string>()), to_path(par[1].get<std::string>()));
  }
  return r;
}

// The journal's steps: the old files set aside first, then the new ones
// put in their places.
std::vector<diario::Passo> passos_de(const Plano& p) {
  std::vector<diario::Passo> r;
  for (const auto* pares : {&p.reservas, &p.novos}) {
    for (const auto& [de, para] : *pares)
      r.push_back({path_to_utf8(de), path_to_utf8(para), false, false, store::Json::object()});
  }
  return r;
}

diario::Diario anotar(const Plano& p) {
  store::Json j = store::Json::object();
  j["nome"] = p.nome;
  j["pasta"] = path_to_utf8(p.pasta);
  j["reservas"] = p.reservas.size();
  j["remover"] = store::Json::array();
  for (const auto& r : p.remover) j["remover"].push_back(path_to_utf8(r));
  j["entrada"] = p.entrada;
  return diario::Diario::abrir(diario::Tipo::atualizar, std::move(j), passos_de(p));
}

Plano plano_de(const store::Json& j) {
  Plano p;
  p.nome = text::texto_de(j, "nome");
  p.pasta = to_path(text::texto_de(j, "pasta"));
  if (auto r = j.find("remover"); r != j.end() && r->is_array()) {
    for (const auto& a : *r) {
      if (a.is_string()) p.remover.push_back(to_path(a.get<std::string>()));
    }
  }
  if (auto e = j.find("entrada"); e != j.end()) p.entrada = *e;
  return p;
}

std::optional<Plano> anotado() {
  if (auto d = diario::Diario::deixado(diario::Tipo::atualizar)) {
    Plano p = plano_de(d->dados());
    const std::size_t n =
        std::min(d->dados().value("reservas", std::size_t{0}), d->passos().size());
    for (std::size_t i = 0; i < d->passos().size(); ++i) {
      const auto& x = d->passos()[i];
      (i < n ? p.reservas : p.novos).emplace_back(to_path(x.de), to_path(x.para));
    }
    return p;
  }
  // What an earlier version wrote.
  auto j = store::ler_objeto_json(config::atualizando_file());
  if (!j) return std::nullopt;
  Plano p = plano_de(*j);
  p.reservas = pares_de(*j, "reservas");
  p.novos = pares_de(*j, "novos");
  return p;
}

void esquecer() {
  diario::esquecer(diario::Tipo::atualizar);
  std::error_code ec;
  fs::remove(config::atualizando_file(), ec);
}

// The folders left by updates that are over.
void remover_pastas_provisorias() {
  const auto jogo = config::ts4_dir();
  if (!jogo) return;
  std::error_code ec;
  std::vector<fs::path> velhas;
  for (fs::directory_iterator it(*jogo, ec), fim; !ec && it != fim; it.increment(ec)) {
    if (path_to_utf8(it->path().filename()).starts_with(PREFIXO)) velhas.push_back(it->path());
  }
  for (const auto& v : velhas) fs::remove_all(v, ec);
}

void limpar_pastas() {
  if (auto mods = config::mods_dir()) installer::_remove_empty_dirs(*mods / config::MODS_SUBFOLDER);
}

// Every file back where it was before the update. False when one could not
// go back: the journal and the folder then stay for the next start.
bool desfazer(const Plano& p, const Log& log) {
  const auto c = diario::desfazer(passos_de(p), log);
  if (c.falhas) return false;
  esquecer();
  std::error_code ec;
  if (!p.pasta.empty()) fs::remove_all(p.pasta, ec);
  limpar_pastas();
  return true;
}

// The registry lists the new version: the old files it no longer has go,
// with what waited aside.
long long concluir(const Plano& p, const Log& log) {
  long long removidos = 0;
  for (const auto& r : p.remover) {
    std::error_code ec;
    if (!existe(r)) continue;
    if (fs::remove(r, ec)) {
      ++removidos;
    } else if (ec) {
      log_linha(log, "    AVISO: não consegui apagar " +
                         text::para_log(path_to_utf8(r.filename())) +
                         " (da versão anterior): " + causa_sistema(ec) + ".");
    }
  }
  esquecer();
  std::error_code ec;
  if (!p.pasta.empty()) fs::remove_all(p.pasta, ec);
  limpar_pastas();
  return removidos;
}

// Is `rel` (relative to a folder) inside it?
bool dentro(const fs::path& rel) { return !rel.empty() && *rel.begin() != ".."; }

}  // namespace

namespace {

// What of a journal lies where the program may touch files; the rest is
// dropped and counted (an update's folder elsewhere is never emptied).
std::size_t so_lugares_permitidos(Plano& p) {
  std::size_t fora = 0;
  auto par_ok = [&](const std::pair<fs::path, fs::path>& x) {
    const bool ok = installer::lugar_permitido(x.first) && installer::lugar_permitido(x.second);
    fora += !ok;
    return !ok;
  };
  std::erase_if(p.reservas, par_ok);
  std::erase_if(p.novos, par_ok);
  std::erase_if(p.remover, [&](const fs::path& r) {
    const bool ok = installer::lugar_permitido(r);
    fora += !ok;
    return !ok;
  });
  const auto jogo = config::ts4_dir();
  if (!p.pasta.empty() && (!installer::lugar_permitido(p.pasta) || !jogo ||
                           p.pasta.parent_path().lexically_normal() != jogo->lexically_normal() ||
                           !path_to_utf8(p.pasta.filename()).starts_with(PREFIXO))) {
    p.pasta.clear();
    ++fora;
  }
  return fora;
}

}  // namespace

std::size_t retomar(const Log& log) {
  if (auto p = anotado()) {
    if (const auto fora = so_lugares_permitidos(*p)) {
      log_linha(log, "O diário da atualização citava " + std::to_string(fora) +
                         " caminho(s) fora da pasta do jogo; não mexi neles.");
    }
    const bool registrado =
        store::registro().ler([&](const store::Registro& reg, const store::IndiceRegistro&) {
          const auto* e = reg.achar(p->nome);
          return e && e->json() == p->entrada;
        });
    if (registrado) {
      concluir(*p, log);
      log_linha(log, "O programa foi fechado no meio da atualização de " + p->nome +
                         ": ela terminou agora.");
    } else if (desfazer(*p, log)) {
      log_linha(log, "O programa foi fechado no meio da atualização de " + p->nome +
                         ": a versão anterior voltou ao lugar.");
    } else {
      return 1;  // tried again at the next start; its folder stays
    }
  }
  remover_pastas_provisorias();
  return 0;
}

namespace {

// The new version unpacked into the update's own folder (nothing in the
// game moves yet); the folder goes when that fails.
InstallStats desempacotar(const std::string& nome, const fs::path& arquivo, const Plano& p,
                          const Log& log) {
  InstallStats st;
  try {
    installer::Restricoes r;
    r.pastas = installer::PastasDoJogo{p.pasta / "Mods", p.pasta / "Tray", true};
    installer::install_path(arquivo, nome, log, st, r);
  } catch (...) {
    std::error_code ec;
    fs::remove_all(p.pasta, ec);
    throw;
  }
  if (!st.arquivos || st.arquivos->empty()) {
    std::error_code ec;
    fs::remove_all(p.pasta, ec);
    throw InstallError("A nova versão de " + nome +
                       " não traz nenhum arquivo do jogo; a versão instalada ficou como estava.");
  }
  return st;
}

// The plan: where each new file goes (its place in the game, or, for a
// disabled item, the same place in its folder of the disabled), the old
// files set aside meanwhile, and the old files the new version no longer
// has. Returns the entry's new list of files.
std::vector<std::string> planejar(const store::EntradaRegistro& antes, const InstallStats& st,
                                  Plano& p, const Log& log) {
  const auto mods = config::mods_dir();
  const auto tray = config::tray_dir();
  const fs::path mods_prov = p.pasta / "Mods", tray_prov = p.pasta / "Tray";
  const std::string& nome = p.nome;
  auto recusar = [&](const std::string& msg) {
    std::error_code ec;
    fs::remove_all(p.pasta, ec);
    throw InstallError(msg);
  };
  std::vector<std::string> lista;
  store::registro().ler([&](const store::Registro& reg, const store::IndiceRegistro& ind) {
    const biblioteca::Locais locais(reg, ind);
    std::set<std::string> chaves_novas;
    std::size_t n_reserva = 0;
    for (const auto& a : *st.arquivos) {
      const fs::path unpacked = to_path(a);
      fs::path lugar;
      if (auto rel = unpacked.lexically_relative(mods_prov); dentro(rel)) {
        lugar = *mods / rel;
      } else if (auto rel_t = unpacked.lexically_relative(tray_prov); dentro(rel_t)) {
        lugar = *tray / rel_t;
      } else {
        // Another item's file with the same bytes: listed, not moved.
        if (chaves_novas.insert(platform::chave_caminho(a)).second) lista.push_back(a);
        continue;
      }
      const std::string lugar_txt = path_to_utf8(lugar);
      if (!chaves_novas.insert(platform::chave_caminho(lugar_txt)).second) continue;
      lista.push_back(lugar_txt);
      fs::path fisico = lugar;
      if (antes.desativado) {
        auto guardado = locais.guardado(nome, lugar_txt);
        if (!guardado) recusar("Não achei a pasta de " + nome + " entre os desativados.");
        fisico = *guardado;
      } else {
        for (const auto& dono : locais.donos(lugar_txt)) {
          if (dono != nome)
            recusar("A nova versão de " + nome + " traz " + text::nome_arquivo(lugar_txt) +
                    ", que também é de " + dono +
                    ". Desinstale um dos dois e tente de novo; a versão instalada ficou como "
                    "estava.");
        }
      }
      if (existe(fisico))
        p.reservas.emplace_back(fisico, p.pasta / "reserva" / std::to_string(++n_reserva));
      p.novos.emplace_back(unpacked, fisico);
    }
    // The old files the new version no longer has, unless another item lists them too.
    for (const auto& a : antes.arquivos) {
      if (chaves_novas.count(platform::chave_caminho(a))) continue;
      const auto& donos = locais.donos(a);
      if (std::any_of(donos.begin(), donos.end(), [&](const auto& d) { return d != nome; })) {
        log_linha(log, "    mantido: " + text::nome_arquivo(a) + " (também é de outro item)");
        continue;
      }
      if (antes.desativado) {
        if (auto g = locais.guardado(nome, a)) p.remover.push_back(*g);
      } else {
        p.remover.push_back(to_path(a));
      }
    }
  });
  std::sort(lista.begin(), lista.end());
  return lista;
}

// Written down, then: the old files aside, the new ones in their places,
// the registry saved. Any failure before the save puts every file back.
void mover_e_registrar(const Plano& p, const store::EntradaRegistro& depois, const Log& log) {
  diario::Diario d = anotar(p);
  std::size_t proximo = 0;
  auto falhar = [&](const fs::path& arquivo_movido, const std::string& erro) {
    const std::string msg = "Não consegui mover " +
                            text::para_log(path_to_utf8(arquivo_movido.filename())) + ": " + erro +
                            ". A versão instalada de " + p.nome + " ficou como estava.";
    desfazer(p, log);
    throw InstallError(msg);
  };
  for (const auto& [lugar, reserva] : p.reservas) {
    if (auto erro = diario::mover(lugar, reserva); !erro.empty()) falhar(lugar, erro);
    d.feito(proximo++);
  }
  diario::passo("reserva");
  for (const auto& [unpacked, lugar] : p.novos) {
    if (auto erro = diario::mover(unpacked, lugar); !erro.empty()) falhar(lugar, erro);
    d.feito(proximo++);
  }
  diario::passo("novo");
  try {
    store::registro().mudar([&](store::Registro& r) { r.definir(p.nome, depois); });
  } catch (...) {
    desfazer(p, log);
    throw;
  }
  diario::passo("registro");
}

}  // namespace

Feito aplicar(const std::string& nome, const fs::path& arquivo,
              const store::Procedencia& procedencia, const Log& log) {
  config::exigir_jogo_fechado("atualizar itens");
  biblioteca::retomar_movimentos(log);
  retomar(log);
  const auto antes_opt =
      store::registro().ler([&](const store::Registro& reg, const store::IndiceRegistro&) {
        const auto* e = reg.achar(nome);
        return e ? std::optional<store::EntradaRegistro>(*e) : std::nullopt;
      });
  if (!antes_opt) throw InstallError(nome + " não está mais na lista de instalados.");
  const store::EntradaRegistro& antes = *antes_opt;
  const auto jogo = config::ts4_dir();
  if (!jogo || !config::mods_dir() || !config::tray_dir())
    throw InstallError("Pasta do The Sims 4 não encontrada.");
  Plano p;
  p.nome = nome;
  p.pasta = platform::criar_pasta_unica(*jogo, PREFIXO);
  Feito f;
  f.stats = desempacotar(nome, arquivo, p, log);
  store::EntradaRegistro depois = antes;
  depois.arquivos = planejar(antes, f.stats, p, log);
  depois.atualizado = store::hoje_iso();
  if (!(procedencia == store::Procedencia{})) depois.procedencia = procedencia;
  p.entrada = depois.json();
  f.stats.arquivos = depois.arquivos;
  mover_e_registrar(p, depois, log);
  f.removidos = concluir(p, log);
  return f;
}

}  // namespace lurvana::atualizar
