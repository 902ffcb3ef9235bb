#include "lurvana/install/biblioteca.h"

#include <unordered_map>
#include <unordered_set>

#include "lurvana/config/ambiente.h"
#include "lurvana/config/opcoes_jogo.h"
#include "lurvana/config/pasta_jogo.h"
#include "lurvana/erros.h"
#include "lurvana/install/installer.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/registro.h"
#include "lurvana/text/texto.h"

namespace lurvana::biblioteca {

namespace fs = std::filesystem;
using text::path_to_utf8;
using text::to_path;

namespace {

bool existe(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Every file listed by an active entry other than those in `exceto`, with one owner.
std::unordered_map<std::string, std::string> arquivos_ativos(
    const store::Json& reg, const std::unordered_set<std::string>& exceto) {
  std::unordered_map<std::string, std::string> r;
  for (const auto& [nome, entrada] : reg.items()) {
    if (exceto.count(nome)) continue;
    const auto e = store::EntradaRegistro::de(entrada);
    if (e.desativado) continue;
    for (const auto& a : e.arquivos) r.emplace(a, nome);
  }
  return r;
}

// A rename, creating the folders it needs.
std::error_code mover(const fs::path& de, const fs::path& para) {
  std::error_code ec;
  fs::create_directories(para.parent_path(), ec);
  if (ec) return ec;
  fs::rename(de, para, ec);
  return ec;
}

// Folders left empty under `base` go (the base too when it empties).
void limpar(const fs::path& base) {
  installer::_remove_empty_dirs(base);
  std::error_code ec;
  if (fs::is_directory(base, ec) && fs::is_empty(base, ec)) fs::remove(base, ec);
}

// Moves each (from, to); on the first failure the moved ones go back.
bool mover_todos(const std::vector<std::pair<fs::path, fs::path>>& pares, const std::string& nome,
                 const Log& log, Mudanca& m) {
  std::size_t feitos = 0;
  for (; feitos < pares.size(); ++feitos) {
    const auto& [de, para] = pares[feitos];
    if (auto ec = mover(de, para)) {
      log_linha(log, "    ERRO ao mover " + path_to_utf8(de.filename()) + ": " + causa_sistema(ec) +
                         ". " + nome + " ficou como estava.");
      for (std::size_t i = 0; i < feitos; ++i) mover(pares[i].second, pares[i].first);
      ++m.falhas;
      return false;
    }
  }
  m.movidos += static_cast<long long>(pares.size());
  return true;
}

}  // namespace

fs::path onde_desativado(const std::string& item, const std::string& arquivo) {
  const auto base = config::pasta_desativados();
  const auto jogo = config::ts4_dir();
  if (!base || !jogo) throw InstallError("Pasta do The Sims 4 não encontrada.");
  const fs::path p = to_path(arquivo);
  fs::path rel = p.lexically_relative(*jogo);
  // A file outside the game folder (it moved since) keeps only its name.
  if (rel.empty() || *rel.begin() == "..") rel = p.filename();
  return *base / to_path(installer::_sanitize(item)) / rel;
}

std::vector<Item> ler() {
  const store::Json reg = store::load_registry();
  std::vector<Item> r;
  r.reserve(reg.size());
  for (const auto& [nome, entrada] : reg.items()) {
    const auto e = store::EntradaRegistro::de(entrada);
    Item it;
    it.nome = nome;
    it.arquivos = e.arquivos.size();
    it.data = e.data;
    it.origem = e.origem;
    for (const auto& a : e.arquivos) {
      fs::path p = to_path(a);
      if (e.desativado) {
        try {
          const fs::path fora = onde_desativado(nome, a);
          if (existe(fora)) p = fora;
        } catch (const InstallError&) {
        }
      }
      std::error_code ec;
      const auto tam = fs::file_size(p, ec);
      if (ec) {
        ++it.faltam;
        continue;
      }
      it.bytes += static_cast<long long>(tam);
      if (it.pasta.empty()) it.pasta = path_to_utf8(p.parent_path());
    }
    it.estado = e.desativado ? Estado::desativado : it.faltam ? Estado::faltando : Estado::ativo;
    r.push_back(std::move(it));
  }
  return r;
}

Mudanca desativar(const std::vector<std::string>& nomes, const Log& log) {
  config::exigir_jogo_fechado("desativar ou ativar itens");
  Mudanca m;
  store::atualizar_registry([&](store::Json& reg) {
    const std::unordered_set<std::string> pedidos(nomes.begin(), nomes.end());
    const auto de_outros = arquivos_ativos(reg, pedidos);
    for (const auto& nome : nomes) {
      auto it = reg.find(nome);
      if (it == reg.end()) continue;
      auto e = store::EntradaRegistro::de(*it);
      if (e.desativado) continue;
      log_linha(log, "\nDesativando: " + nome);
      std::vector<std::pair<fs::path, fs::path>> pares;
      for (const auto& a : e.arquivos) {
        if (auto outro = de_outros.find(a); outro != de_outros.end()) {
          log_linha(log, "    mantido: " + text::nome_arquivo(a) + " (também é de " +
                             outro->second + ")");
          continue;
        }
        if (!existe(to_path(a))) {
          ++m.faltando;
          continue;
        }
        pares.emplace_back(to_path(a), onde_desativado(nome, a));
      }
      if (!mover_todos(pares, nome, log, m)) continue;
      e.desativado = true;
      *it = e.json();
      ++m.itens;
      log_linha(log, "    " + std::to_string(pares.size()) + " arquivo(s) fora do jogo.");
    }
  });
  if (auto mods = config::mods_dir()) installer::_remove_empty_dirs(*mods / config::MODS_SUBFOLDER);
  return m;
}

Mudanca ativar(const std::vector<std::string>& nomes, const Log& log) {
  config::exigir_jogo_fechado("desativar ou ativar itens");
  Mudanca m;
  store::atualizar_registry([&](store::Json& reg) {
    const std::unordered_set<std::string> pedidos(nomes.begin(), nomes.end());
    std::unordered_map<std::string, std::string> donos;  // every listed file, one owner
    for (const auto& [nome, entrada] : reg.items()) {
      for (const auto& a : store::arquivos_da_entrada(entrada)) donos.emplace(a, nome);
    }
    for (const auto& nome : nomes) {
      auto it = reg.find(nome);
      if (it == reg.end()) continue;
      auto e = store::EntradaRegistro::de(*it);
      if (!e.desativado) continue;
      log_linha(log, "\nAtivando: " + nome);
      std::vector<std::pair<fs::path, fs::path>> pares;
      std::string no_caminho;
      for (const auto& a : e.arquivos) {
        const fs::path fora = onde_desativado(nome, a);
        const bool guardado = existe(fora);
        if (!guardado) {
          if (!existe(to_path(a))) ++m.faltando;
          continue;  // kept in place for another item, or gone
        }
        if (existe(to_path(a))) {
          auto d = donos.find(a);
          const std::string de_quem =
              d != donos.end() && d->second != nome ? " (de " + d->second + ")" : "";
          no_caminho = text::nome_arquivo(a) + de_quem;
          break;
        }
        pares.emplace_back(fora, to_path(a));
      }
      if (!no_caminho.empty()) {
        log_linha(log, "    ERRO: não ativei " + nome + ": já existe " + no_caminho +
                           " no lugar de um dos seus arquivos. Desinstale ou mova esse "
                           "arquivo e tente de novo.");
        ++m.falhas;
        continue;
      }
      if (!mover_todos(pares, nome, log, m)) continue;
      e.desativado = false;
      *it = e.json();
      ++m.itens;
      log_linha(log, "    " + std::to_string(pares.size()) + " arquivo(s) de volta ao jogo.");
    }
  });
  if (auto base = config::pasta_desativados()) limpar(*base);
  return m;
}

dbpf::Conflitos conflitos() {
  dbpf::Conflitos c;
  const store::Json reg = store::load_registry();
  // A file two items share (same bytes, placed once) is no conflict between them.
  std::unordered_set<std::string> vistos;
  for (const auto& [nome, entrada] : reg.items()) {
    const auto e = store::EntradaRegistro::de(entrada);
    if (e.desativado) continue;
    std::vector<std::string> pacotes;
    for (const auto& a : e.arquivos) {
      if (text::extensao(a) == ".package" && vistos.insert(a).second) pacotes.push_back(a);
    }
    c.adicionar(nome, pacotes);
  }
  return c;
}

std::string texto_conflitos(const std::vector<std::pair<std::string, std::size_t>>& c) {
  if (c.empty()) return {};
  std::string t = "Conflita com: ";
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (i) t += ", ";
    t += c[i].first + " (" + std::to_string(c[i].second) + ")";
  }
  return t;
}

}  // namespace lurvana::biblioteca
