// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/install/colocacoes.h"

#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "lurvana/config/ambiente.h"
#include "lurvana/install/diario.h"
#include "lurvana/install/lugares.h"
#include "lurvana/limites.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/registro.h"
#include "lurvana/text/json.h"
#include "lurvana/text/texto.h"

namespace lurvana::installer {

namespace fs = std::filesystem;
using store::Json;
using text::path_to_utf8;
using text::to_path;

namespace {

std::int64_t mtime_de(const fs::path& p) {
  std::error_code ec;
  const auto t = fs::last_write_time(p, ec);
  return ec ? 0 : static_cast<std::int64_t>(t.time_since_epoch().count());
}

// "{pid}" of a name "{prefixo}{pid}_…" / "{prefixo}{pid}-…", when it is one.
std::optional<unsigned long> pid_do_nome(const std::string& nome, const std::string& prefixo,
                                         char fim) {
  if (nome.rfind(prefixo, 0) != 0) return std::nullopt;
  const auto f = nome.find(fim, prefixo.size());
  if (f == std::string::npos || f == prefixo.size() || f - prefixo.size() > limites::DIGITOS_MAX)
    return std::nullopt;
  const std::string pid = nome.substr(prefixo.size(), f - prefixo.size());
  if (pid.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoul(pid);
}

// The installation's journal while it places files (the worker's only).
struct Aberto {
  std::mutex mx;
  std::optional<diario::Diario> d;
  static Aberto& get() {
    // Destroyed after main returns, when the core has stopped every thread.
    static Aberto a;
    return a;
  }
};

struct Colocado {
  std::string item, arquivo;
  std::uint64_t tamanho = 0;
  std::int64_t mtime = 0;
};

// What a journal (or an earlier version's instalando.jsonl) names.
std::vector<Colocado> colocados() {
  std::vector<Colocado> r;
  if (auto d = diario::Diario::deixado(diario::Tipo::instalar)) {
    for (const auto& p : d->passos()) {
      Colocado c{text::texto_de(p.info, "item"), p.para, 0, 0};
      if (auto t = p.info.find("tamanho"); t != p.info.end() && t->is_number_unsigned())
        c.tamanho = t->get<std::uint64_t>();
      if (auto m = p.info.find("mtime"); m != p.info.end() && m->is_number_integer())
        c.mtime = m->get<std::int64_t>();
      if (!c.item.empty() && !c.arquivo.empty()) r.push_back(std::move(c));
    }
  }
  std::ifstream in(config::diario_instalacao_file(), std::ios::binary);
  for (std::string l; in && std::getline(in, l);) {
    const auto j = store::parse_linear(l);
    if (!j || !j->is_object()) continue;  // a line cut by the kill: its file was not placed
    Colocado c{text::texto_de(*j, "item"), text::texto_de(*j, "arquivo"), 0, 0};
    if (auto t = j->find("tamanho"); t != j->end() && t->is_number_unsigned())
      c.tamanho = t->get<std::uint64_t>();
    if (auto m = j->find("mtime"); m != j->end() && m->is_number_integer())
      c.mtime = m->get<std::int64_t>();
    if (!c.item.empty() && !c.arquivo.empty()) r.push_back(std::move(c));
  }
  return r;
}

}  // namespace

void anotar_colocacao(const std::string& item, const fs::path& destino, const fs::path& origem) {
  std::error_code ec;
  const auto tam = fs::file_size(origem, ec);
  diario::Passo p;
  p.de = path_to_utf8(origem);
  p.para = path_to_utf8(destino);
  p.info = Json{{"item", item}, {"tamanho", ec ? 0 : tam}, {"mtime", mtime_de(origem)}};
  auto& a = Aberto::get();
  std::lock_guard g(a.mx);
  try {
    if (!a.d) a.d = diario::Diario::abrir(diario::Tipo::instalar, Json::object(), {});
    a.d->acrescentar(std::move(p));
  } catch (const std::exception&) {
    // A read-only folder: the registry's save reports it.
  }
}

void esquecer_colocacoes() {
  auto& a = Aberto::get();
  std::lock_guard g(a.mx);
  if (a.d) a.d->fechar();
  a.d.reset();
}

std::size_t adotar_colocacoes(const Log& log) {
  const std::vector<Colocado> lidos = colocados();
  std::map<std::string, std::size_t> por_item;
  std::size_t total = 0;
  std::unordered_set<std::string> pastas;
  if (!lidos.empty()) {
    store::registro().mudar([&](store::Registro& reg, const store::IndiceRegistro& ind) {
      std::unordered_set<std::string> listados;
      for (const auto& c : lidos) {
        const fs::path p = to_path(c.arquivo);
        if (!lugar_permitido(p)) continue;  // never a file outside the game's folders
        pastas.insert(path_to_utf8(p.parent_path()));
        std::error_code ec;
        if (!ind.donos_de(c.arquivo).empty() || listados.count(c.arquivo) ||
            !fs::is_regular_file(fs::symlink_status(p, ec)))
          continue;
        // Only the file this installation put there (a failed placement left
        // whatever was there before, which is not this item's).
        if (fs::file_size(p, ec) != c.tamanho || mtime_de(p) != c.mtime) continue;
        // Never into a found entry: its files are the player's own.
        const std::string item =
            store::nome_de_instalacao(c.item, [&](const std::string& n) { return reg.achado(n); });
        store::EntradaRegistro e;
        if (const auto* atual = reg.achar(item)) e = *atual;
        if (e.data.empty()) e.data = store::hoje_iso();
        e.arquivos.push_back(c.arquivo);
        reg.definir(item, std::move(e));
        listados.insert(c.arquivo);
        ++por_item[item];
        ++total;
      }
    });
  }
  // Copies a kill cut short beside the files (".tervalho-{pid}-{n}.tmp").
  for (const auto& pasta : pastas) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(to_path(pasta), ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      const std::string nome = path_to_utf8(it->path().filename());
      auto pid = pid_do_nome(nome, ".tervalho-", '-');
      if (!pid || nome.size() < 4 || nome.compare(nome.size() - 4, 4, ".tmp") != 0 ||
          platform::processo_existe(*pid))
        continue;
      std::error_code e2;
      fs::remove(it->path(), e2);
    }
  }
  for (const auto& [item, n] : por_item) {
    log_linha(log, "O programa foi fechado no meio da instalação de " + text::para_log(item) +
                       ": registrei os " + std::to_string(n) +
                       " arquivo(s) que ele já tinha colocado no jogo (veja “Instalados…”).");
  }
  esquecer_colocacoes();
  if (auto d = diario::Diario::deixado(diario::Tipo::instalar)) d->fechar();
  std::error_code ec;
  fs::remove(config::diario_instalacao_file(), ec);
  return total;
}

void limpar_sobras() {
  const fs::path tmp = config::ambiente().temp_dir;
  std::error_code ec;
  for (auto it = fs::directory_iterator(tmp, ec); !ec && it != fs::end(it); it.increment(ec)) {
    const std::string nome = path_to_utf8(it->path().filename());
    auto pid = pid_do_nome(nome, "lurvana_", '_');
    if (!pid || platform::processo_existe(*pid)) continue;
    std::error_code e2;
    if (it->is_directory(e2) && !it->is_symlink(e2)) fs::remove_all(it->path(), e2);
  }
}

}  // namespace lurvana::installer
