// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/install/diario.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <unordered_set>
#include <vector>

#include "lurvana/config/ambiente.h"
#include "lurvana/install/lugares.h"
#include "lurvana/limites.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/registro.h"
#include "lurvana/text/texto.h"

namespace lurvana::installer {

namespace fs = std::filesystem;
using text::path_to_utf8;
using text::to_path;

namespace {

struct Colocado {
  std::string item, arquivo;
  std::uint64_t tamanho = 0;
  std::int64_t mtime = 0;
};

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

}  // namespace

void anotar_colocacao(const std::string& item, const fs::path& destino, const fs::path& origem) {
  std::error_code ec;
  const auto tam = fs::file_size(origem, ec);
  const store::Json linha = {{"item", item},
                             {"arquivo", path_to_utf8(destino)},
                             {"tamanho", ec ? 0 : tam},
                             {"mtime", mtime_de(origem)}};
  std::FILE* f = platform::abrir_arquivo(config::diario_instalacao_file(), "ab");
  if (!f) return;  // a read-only folder: the registry save reports it
  const std::string t = linha.dump() + "\n";
  std::fwrite(t.data(), 1, t.size(), f);
  std::fclose(f);  // in the system's hands: a kill of the program no longer loses it
}

void esquecer_colocacoes() {
  std::error_code ec;
  fs::remove(config::diario_instalacao_file(), ec);
}

std::size_t adotar_colocacoes(const Log& log) {
  const fs::path diario = config::diario_instalacao_file();
  std::ifstream in(diario, std::ios::binary);
  if (!in) return 0;
  std::vector<Colocado> lidos;
  for (std::string l; std::getline(in, l);) {
    try {
      const auto j = store::Json::parse(l);
      Colocado c{j.at("item").get<std::string>(), j.at("arquivo").get<std::string>(),
                 j.at("tamanho").get<std::uint64_t>(), j.at("mtime").get<std::int64_t>()};
      if (!c.item.empty() && !c.arquivo.empty()) lidos.push_back(std::move(c));
    } catch (const std::exception&) {
      // A line cut by the kill: its file was not placed yet.
    }
  }
  in.close();
  std::map<std::string, std::size_t> por_item;
  std::size_t total = 0;
  std::unordered_set<std::string> pastas;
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
