// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/install/biblioteca.h"

#include <algorithm>
#include <unordered_set>

#include "lurvana/config/ambiente.h"
#include "lurvana/config/opcoes_jogo.h"
#include "lurvana/config/pasta_jogo.h"
#include "lurvana/erros.h"
#include "lurvana/install/installer.h"
#include "lurvana/install/lugares.h"
#include "lurvana/install/modelo.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/store.h"
#include "lurvana/text/texto.h"

namespace lurvana::biblioteca {

namespace fs = std::filesystem;
using text::path_to_utf8;
using text::to_path;

namespace detail {
std::function<void(const char*)> apos_passo;
}  // namespace detail

namespace {

// The longest folder name an item gets (its files' paths repeat the item's
// name below it, and Windows paths end at 260 characters).
constexpr std::size_t PASTA_MAX_BYTES = 40;

void passo(const char* qual) {
  if (detail::apos_passo) detail::apos_passo(qual);
}

bool existe(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Cut at a character boundary.
std::string curto(std::string s, std::size_t max) {
  if (s.size() <= max) return s;
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s.resize(n);
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
  return s;
}

// The path of a listed file relative to the game folder (a file outside it
// keeps only its name).
fs::path relativo(const std::optional<fs::path>& jogo, const std::string& arquivo) {
  const fs::path p = to_path(arquivo);
  if (!jogo) return p.filename();
  fs::path rel = p.lexically_relative(*jogo);
  if (rel.empty() || *rel.begin() == "..") rel = p.filename();
  return rel;
}

// No component from below the game folder down to `p` is a link.
bool sem_atalhos(const std::optional<fs::path>& jogo, const fs::path& p) {
  fs::path rel = jogo ? p.lexically_relative(*jogo) : fs::path();
  fs::path atual = jogo ? *jogo : fs::path();
  if (rel.empty() || *rel.begin() == "..") {
    rel = p.filename();
    atual = p.parent_path();
  }
  for (const auto& parte : rel) {
    atual /= parte;
    std::error_code ec;
    const auto st = fs::symlink_status(atual, ec);
    if (ec || !fs::exists(st)) return true;  // nothing below to follow
    if (fs::is_symlink(st)) return false;
  }
  return true;
}

// Folders left empty under `base` go (the base too when it empties).
void limpar(const fs::path& base) {
  installer::_remove_empty_dirs(base);
  std::error_code ec;
  if (fs::is_directory(base, ec) && fs::is_empty(base, ec)) fs::remove(base, ec);
}

void limpar_pastas() {
  if (auto mods = config::mods_dir()) installer::_remove_empty_dirs(*mods / config::MODS_SUBFOLDER);
  if (auto base = config::pasta_desativados()) limpar(*base);
}

}  // namespace

std::string pasta_de(const std::string& nome, const store::EntradaRegistro& e) {
  return e.pasta_desativada.empty() ? installer::_sanitize(nome) : e.pasta_desativada;
}

Locais::Locais(const store::Registro& reg, const store::IndiceRegistro& ind)
    : reg_(reg), ind_(ind), base_(config::pasta_desativados()), jogo_(config::ts4_dir()) {
  for (const auto& nome : ind.com_pasta) {
    if (const auto* e = reg.achar(nome))
      ocupadas_.emplace(text::dobrar_caixa(pasta_de(nome, *e)), nome);
  }
}

const store::EntradaRegistro* Locais::entrada(const std::string& nome) const {
  if (auto it = dadas_.find(nome); it != dadas_.end()) return &it->second;
  return reg_.achar(nome);
}

bool Locais::tem_pasta(const std::string& nome) const {
  const auto* e = entrada(nome);
  return e && (!e->pasta_desativada.empty() || e->desativado);
}

std::optional<fs::path> Locais::guardado(const std::string& nome,
                                         const std::string& arquivo) const {
  const auto* e = entrada(nome);
  if (!base_ || !e || !(!e->pasta_desativada.empty() || e->desativado)) return std::nullopt;
  return *base_ / to_path(pasta_de(nome, *e)) / relativo(jogo_, arquivo);
}

const std::vector<std::string>& Locais::donos(const std::string& arquivo) const {
  return ind_.donos_de(arquivo);
}

std::optional<fs::path> Locais::onde_esta(const std::string& arquivo,
                                          const std::string& primeiro) const {
  if (existe(to_path(arquivo))) return to_path(arquivo);
  if (auto g = guardado(primeiro, arquivo); g && existe(*g)) return g;
  for (const auto& d : donos(arquivo)) {
    if (d == primeiro) continue;
    if (auto g = guardado(d, arquivo); g && existe(*g)) return g;
  }
  return std::nullopt;
}

void Locais::dar_pasta(const std::string& nome, store::EntradaRegistro& e) {
  if (!e.pasta_desativada.empty() || e.desativado) return;
  if (!base_) throw InstallError("Pasta do The Sims 4 não encontrada.");
  // Never a folder another entry owns (as the file systems that ignore case
  // compare names), nor one already on the disk (what a kill left behind).
  const std::string raiz = curto(installer::_sanitize(nome), PASTA_MAX_BYTES);
  for (int n = 1;; ++n) {
    const std::string c = n == 1 ? raiz : raiz + " (" + std::to_string(n) + ")";
    const std::string chave = text::dobrar_caixa(c);
    if (ocupadas_.count(chave) || existe(*base_ / to_path(c))) continue;
    e.pasta_desativada = c;
    ocupadas_.emplace(chave, nome);
    dadas_[nome] = e;
    return;
  }
}

std::string mover(const fs::path& de, const fs::path& para) {
  const auto jogo = config::ts4_dir();
  std::error_code ec;
  const auto st = fs::symlink_status(de, ec);
  if (!sem_atalhos(jogo, de.parent_path()) || !sem_atalhos(jogo, para.parent_path()))
    return "uma das pastas no caminho é um atalho (link), que eu não sigo";
  if (fs::is_symlink(st) || (fs::exists(st) && !fs::is_regular_file(st)))
    return "não é um arquivo comum (é um atalho ou um dispositivo)";
  fs::create_directories(para.parent_path(), ec);
  if (ec) return causa_sistema(ec);
  if (auto e = platform::mover_sem_substituir(de, para)) {
    if (e == std::errc::file_exists) return "já existe um arquivo em " + path_to_utf8(para);
    return causa_sistema(e);
  }
  return {};
}

namespace {

using Pares = std::vector<std::pair<fs::path, fs::path>>;

// One item's moves as the journal keeps them.
struct Plano {
  std::string nome;
  Pares pares;
};

// The journal: every move of the operation, written (durably) before the
// first one, removed after the registry says where the files are.
void anotar(const std::vector<Plano>& planos, bool desativando) {
  if (std::all_of(planos.begin(), planos.end(), [](const Plano& p) { return p.pares.empty(); }))
    return;
  store::Json j = store::Json::object();
  j["desativando"] = desativando;
  j["itens"] = store::Json::array();
  for (const auto& p : planos) {
    store::Json pares = store::Json::array();
    for (const auto& [de, para] : p.pares)
      pares.push_back(store::Json::array({path_to_utf8(de), path_to_utf8(para)}));
    j["itens"].push_back(store::Json{{"nome", p.nome}, {"pares", std::move(pares)}});
  }
  store::gravar_atomico(config::movimentos_file(), j.dump());
}

void esquecer_movimentos() {
  std::error_code ec;
  fs::remove(config::movimentos_file(), ec);
}

// Moves each (from, to); on the first failure the moved ones go back.
bool mover_todos(const Pares& pares, const std::string& nome, const Log& log, Mudanca& m) {
  std::size_t feitos = 0;
  for (; feitos < pares.size(); ++feitos) {
    const auto& [de, para] = pares[feitos];
    if (auto erro = mover(de, para); !erro.empty()) {
      log_linha(log, "    ERRO ao mover " + text::para_log(path_to_utf8(de.filename())) + ": " +
                         erro + ". " + nome + " ficou como estava.");
      for (std::size_t i = feitos; i-- > 0;) mover(pares[i].second, pares[i].first);
      ++m.falhas;
      return false;
    }
    passo("arquivo");
  }
  m.movidos += static_cast<long long>(pares.size());
  return true;
}

}  // namespace

void retomar_movimentos(const Log& log) {
  const fs::path arquivo = config::movimentos_file();
  if (!existe(arquivo)) return;
  const auto j = store::ler_objeto_json(arquivo);
  // The registry was saved after the moves: it says whether they all happened.
  std::unordered_map<std::string, bool> desativados;
  store::registro().ler([&](const store::Registro& reg, const store::IndiceRegistro&) {
    reg.para_cada([&](const std::string& nome, const store::EntradaRegistro& e) {
      desativados.emplace(nome, e.desativado);
    });
  });
  long long refeitos = 0, desfeitos = 0, falhas = 0, fora = 0;
  const bool desativando = j && j->value("desativando", false);
  if (j && j->contains("itens") && (*j)["itens"].is_array()) {
    for (const auto& item : (*j)["itens"]) {
      if (!item.is_object() || !item.contains("pares") || !item["pares"].is_array()) continue;
      const std::string nome = item.value("nome", std::string());
      auto it = desativados.find(nome);
      const bool feito = it != desativados.end() && it->second == desativando;
      for (const auto& par : item["pares"]) {
        if (!par.is_array() || par.size() != 2 || !par[0].is_string() || !par[1].is_string())
          continue;
        fs::path de = to_path(par[0].get<std::string>()), para = to_path(par[1].get<std::string>());
        if (!feito) std::swap(de, para);
        // Never a file outside the game folder and the program's own.
        if (!installer::lugar_permitido(de) || !installer::lugar_permitido(para)) {
          ++fora;
          continue;
        }
        if (!existe(de) || existe(para)) continue;
        if (auto erro = mover(de, para); !erro.empty()) {
          ++falhas;
          log_linha(log, "ERRO ao mover " + text::para_log(path_to_utf8(de.filename())) +
                             " de volta: " + erro + ".");
          continue;
        }
        ++(feito ? refeitos : desfeitos);
      }
    }
  }
  if (refeitos || desfeitos) {
    log_linha(log,
              "O programa foi fechado no meio de um “" +
                  std::string(desativando ? "Desativar" : "Ativar") + "”: " +
                  (refeitos ? std::to_string(refeitos) + " arquivo(s) terminaram de mudar"
                            : std::string()) +
                  (refeitos && desfeitos ? ", " : "") +
                  (desfeitos ? std::to_string(desfeitos) + " arquivo(s) voltaram para onde estavam"
                             : std::string()) +
                  ". A lista de instalados diz onde está cada arquivo.");
  }
  if (fora) {
    log_linha(log, "O diário de “Desativar/Ativar” citava " + std::to_string(fora) +
                       " arquivo(s) fora da pasta do jogo; não mexi neles.");
  }
  // A move that failed now is tried again at the next start.
  if (falhas == 0) esquecer_movimentos();
  limpar_pastas();
}

std::string tipo_de(const std::vector<std::string>& arquivos) {
  bool tray = false, script = false, pacote = false, outro = false;
  for (const auto& a : arquivos) {
    const std::string ext = text::lower_ascii(path_to_utf8(to_path(a).extension()));
    if (config::TRAY_EXTS.count(ext)) {
      tray = true;
    } else if (ext == ".ts4script") {
      script = true;
    } else if (ext == ".package") {
      pacote = true;
    } else {
      outro = true;
    }
  }
  if (tray && !script && !pacote && !outro) return "Sims e casas";
  if (tray || outro) return "Misto";
  if (script) return "Script";
  return pacote ? "CC" : "";
}

std::vector<Item> ler() { return modelo().itens().itens; }

Mudanca desativar(const std::vector<std::string>& nomes, const Log& log) {
  config::exigir_jogo_fechado("desativar ou ativar itens");
  retomar_movimentos(log);
  Mudanca m;
  store::registro().mudar([&](store::Registro& reg, const store::IndiceRegistro& ind) {
    Locais locais(reg, ind);
    if (!locais.base()) throw InstallError("Pasta do The Sims 4 não encontrada.");
    const std::unordered_set<std::string> pedidos(nomes.begin(), nomes.end());
    std::unordered_map<std::string, std::string> de_outros;  // kept in the game for an active item
    reg.para_cada([&](const std::string& nome, const store::EntradaRegistro& e) {
      if (pedidos.count(nome) || e.desativado) return;
      for (const auto& a : e.arquivos) de_outros.emplace(platform::chave_caminho(a), nome);
    });
    // First the plan: each file once (a file two of them list goes with the
    // first), then the journal, then the moves.
    std::vector<Plano> planos;
    std::vector<store::EntradaRegistro> entradas;
    std::unordered_set<std::string> saindo;
    for (const auto& nome : nomes) {
      const auto* atual = reg.achar(nome);
      if (!atual || atual->desativado) continue;
      auto e = *atual;
      locais.dar_pasta(nome, e);
      Plano p{nome, {}};
      for (const auto& a : e.arquivos) {
        const std::string chave = platform::chave_caminho(a);
        if (de_outros.count(chave) || saindo.count(chave)) continue;
        if (!existe(to_path(a))) {
          if (!locais.onde_esta(a, nome)) ++m.faltando;
          continue;  // already out of the game, waiting for another item
        }
        p.pares.emplace_back(to_path(a), *locais.guardado(nome, a));
        saindo.insert(chave);
      }
      planos.push_back(std::move(p));
      entradas.push_back(std::move(e));
    }
    anotar(planos, true);
    for (std::size_t i = 0; i < planos.size(); ++i) {
      const auto& nome = planos[i].nome;
      auto& e = entradas[i];
      log_linha(log, "\nDesativando: " + nome);
      for (const auto& a : e.arquivos) {
        if (auto outro = de_outros.find(platform::chave_caminho(a)); outro != de_outros.end())
          log_linha(log, "    mantido: " + text::nome_arquivo(a) + " (também é de " +
                             outro->second + ")");
      }
      if (!mover_todos(planos[i].pares, nome, log, m)) continue;
      e.desativado = true;
      reg.definir(nome, e);
      ++m.itens;
      log_linha(log, "    " + std::to_string(planos[i].pares.size()) + " arquivo(s) fora do jogo.");
    }
  });
  passo("registro");
  esquecer_movimentos();
  limpar_pastas();
  return m;
}

Mudanca ativar(const std::vector<std::string>& nomes, const Log& log) {
  config::exigir_jogo_fechado("desativar ou ativar itens");
  retomar_movimentos(log);
  Mudanca m;
  store::registro().mudar([&](store::Registro& reg, const store::IndiceRegistro& ind) {
    Locais locais(reg, ind);
    if (!locais.base()) throw InstallError("Pasta do The Sims 4 não encontrada.");
    std::vector<Plano> planos;
    std::vector<store::EntradaRegistro> entradas;
    std::unordered_set<std::string> entrando;
    for (const auto& nome : nomes) {
      const auto* atual = reg.achar(nome);
      if (!atual || !atual->desativado) continue;
      auto e = *atual;
      Plano p{nome, {}};
      std::string no_caminho;
      std::vector<std::string> meus;
      for (const auto& a : e.arquivos) {
        if (entrando.count(platform::chave_caminho(a))) continue;  // another of them brings it back
        const bool no_lugar = existe(to_path(a));
        const auto meu = locais.guardado(nome, a);
        if (no_lugar && meu && existe(*meu)) {
          const auto& d = locais.donos(a);
          auto outro = std::find_if(d.begin(), d.end(), [&](const auto& n) { return n != nome; });
          no_caminho = text::nome_arquivo(a) + (outro != d.end() ? " (de " + *outro + ")" : "");
          break;
        }
        if (no_lugar) continue;  // kept in the game for another item
        auto onde = locais.onde_esta(a, nome);
        if (!onde) {
          ++m.faltando;
          continue;
        }
        p.pares.emplace_back(*onde, to_path(a));
        meus.push_back(platform::chave_caminho(a));
      }
      if (!no_caminho.empty()) {
        log_linha(log, "\nAtivando: " + nome);
        log_linha(log, "    ERRO: não ativei " + nome + ": já existe " + no_caminho +
                           " no lugar de um dos seus arquivos. Desinstale ou mova esse "
                           "arquivo e tente de novo.");
        ++m.falhas;
        continue;
      }
      entrando.insert(meus.begin(), meus.end());
      planos.push_back(std::move(p));
      entradas.push_back(std::move(e));
    }
    anotar(planos, false);
    for (std::size_t i = 0; i < planos.size(); ++i) {
      const auto& nome = planos[i].nome;
      log_linha(log, "\nAtivando: " + nome);
      if (!mover_todos(planos[i].pares, nome, log, m)) continue;
      entradas[i].desativado = false;
      reg.definir(nome, entradas[i]);
      ++m.itens;
      log_linha(log,
                "    " + std::to_string(planos[i].pares.size()) + " arquivo(s) de volta ao jogo.");
    }
  });
  passo("registro");
  esquecer_movimentos();
  limpar_pastas();
  return m;
}

std::shared_ptr<const conflitos::Resultado> conflitos() { return modelo().conflitos(); }

}  // namespace lurvana::biblioteca
