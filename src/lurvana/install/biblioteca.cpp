// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/install/biblioteca.h"

#include <algorithm>
#include <unordered_set>

#include "lurvana/config/ambiente.h"
#include "lurvana/config/arquivos_jogo.h"
#include "lurvana/config/opcoes_jogo.h"
#include "lurvana/config/pasta_jogo.h"
#include "lurvana/erros.h"
#include "lurvana/install/diario.h"
#include "lurvana/install/installer.h"
#include "lurvana/install/lugares.h"
#include "lurvana/install/modelo.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/store.h"
#include "lurvana/text/json.h"
#include "lurvana/text/texto.h"

namespace lurvana::biblioteca {

namespace fs = std::filesystem;
using text::path_to_utf8;
using text::to_path;

namespace {

// The longest folder name an item gets (its files' paths repeat the item's
// name below it, and Windows paths end at 260 characters).
constexpr std::size_t PASTA_MAX_BYTES = 40;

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

fs::path imagem_da_pagina(const std::string& nome, const std::string& extensao) {
  return config::miniaturas_dir() / to_path(text::nome_de_pasta(nome) + extensao);
}

namespace {
const char* const EXTENSOES_DE_IMAGEM[] = {".jpg", ".png"};
}  // namespace

void guardar_imagem_da_pagina(const std::string& nome, const std::string& bytes,
                              const std::string& extensao) {
  std::error_code ec;
  fs::create_directories(config::miniaturas_dir(), ec);
  store::gravar_atomico(imagem_da_pagina(nome, extensao), bytes);
  for (const char* e : EXTENSOES_DE_IMAGEM) {
    if (e != extensao) fs::remove(imagem_da_pagina(nome, e), ec);
  }
}

void apagar_imagem_da_pagina(const std::string& nome) {
  std::error_code ec;
  for (const char* e : EXTENSOES_DE_IMAGEM) fs::remove(imagem_da_pagina(nome, e), ec);
}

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

std::string mover(const fs::path& de, const fs::path& para) { return diario::mover(de, para); }

namespace {

using Pares = std::vector<std::pair<fs::path, fs::path>>;

// One item's moves as the journal keeps them.
struct Plano {
  std::string nome;
  Pares pares;
};

// The journal: every move of the operation, written (durably) before the
// first one; each item's steps are a range of them.
std::optional<diario::Diario> anotar(const std::vector<Plano>& planos, bool desativando) {
  if (std::all_of(planos.begin(), planos.end(), [](const Plano& p) { return p.pares.empty(); }))
    return std::nullopt;
  store::Json itens = store::Json::array();
  std::vector<diario::Passo> passos;
  for (const auto& p : planos) {
    itens.push_back(store::Json{
        {"nome", p.nome}, {"de", passos.size()}, {"ate", passos.size() + p.pares.size()}});
    for (const auto& [de, para] : p.pares)
      passos.push_back({path_to_utf8(de), path_to_utf8(para), false, false, store::Json::object()});
  }
  return diario::Diario::abrir(desativando ? diario::Tipo::desativar : diario::Tipo::ativar,
                               store::Json{{"itens", std::move(itens)}}, std::move(passos));
}

// Moves each (from, to) of an item (steps `primeiro`… of the journal); on
// the first failure the moved ones go back.
bool mover_todos(const Pares& pares, std::size_t primeiro, std::optional<diario::Diario>& d,
                 const std::string& nome, const Log& log, Mudanca& m) {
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
    if (d) d->feito(primeiro + feitos);
    diario::passo("arquivo");
  }
  m.movidos += static_cast<long long>(pares.size());
  return true;
}

}  // namespace

namespace {

// movimentos.json of an earlier version: {"desativando": bool, "itens":
// [{"nome": …, "pares": [[de, para], …]}, …]}, read as this version's journal.
std::optional<diario::Diario> movimentos_antigos() {
  const auto j = store::ler_objeto_json(config::movimentos_file());
  if (!j) {
    std::error_code ec;
    fs::remove(config::movimentos_file(), ec);
    return std::nullopt;
  }
  store::Json itens = store::Json::array();
  std::vector<diario::Passo> passos;
  if (auto it = j->find("itens"); it != j->end() && it->is_array()) {
    for (const auto& item : *it) {
      if (!item.is_object() || !item.contains("pares") || !item["pares"].is_array()) continue;
      const std::size_t de = passos.size();
      for (const auto& par : item["pares"]) {
        if (par.is_array() && par.size() == 2 && par[0].is_string() && par[1].is_string())
          passos.push_back({par[0].get<std::string>(), par[1].get<std::string>(), false, false,
                            store::Json::object()});
      }
      itens.push_back(store::Json{
          {"nome", item.value("nome", std::string())}, {"de", de}, {"ate", passos.size()}});
    }
  }
  return diario::Diario::antigo(
      j->value("desativando", false) ? diario::Tipo::desativar : diario::Tipo::ativar,
      store::Json{{"itens", std::move(itens)}}, std::move(passos), config::movimentos_file());
}

}  // namespace

std::size_t retomar_movimentos(const diario::Diario& d, const Log& log) {
  const bool desativando = d.tipo() == diario::Tipo::desativar;
  // The registry was saved after the moves: it says whether each item's all happened.
  std::unordered_map<std::string, bool> desativados;
  store::registro().ler([&](const store::Registro& reg, const store::IndiceRegistro&) {
    reg.para_cada([&](const std::string& nome, const store::EntradaRegistro& e) {
      desativados.emplace(nome, e.desativado);
    });
  });
  diario::Contas c;
  if (auto it = d.dados().find("itens"); it != d.dados().end() && it->is_array()) {
    for (const auto& item : *it) {
      if (!item.is_object()) continue;
      const std::string nome = text::texto_de(item, "nome");
      const auto de = item.value("de", std::size_t{0}), ate = item.value("ate", std::size_t{0});
      if (de > ate || ate > d.passos().size()) continue;
      const std::vector<diario::Passo> passos(
          d.passos().begin() + static_cast<std::ptrdiff_t>(de),
          d.passos().begin() + static_cast<std::ptrdiff_t>(ate));
      auto feito = desativados.find(nome);
      const auto r = feito != desativados.end() && feito->second == desativando
                         ? diario::refazer(passos, log)
                         : diario::desfazer(passos, log);
      c.refeitos += r.refeitos;
      c.desfeitos += r.desfeitos;
      c.falhas += r.falhas;
      c.fora += r.fora;
    }
  }
  if (c.refeitos || c.desfeitos) {
    log_linha(log, "O programa foi fechado no meio de um “" +
                       std::string(desativando ? "Desativar" : "Ativar") + "”: " +
                       (c.refeitos ? std::to_string(c.refeitos) + " arquivo(s) terminaram de mudar"
                                   : std::string()) +
                       (c.refeitos && c.desfeitos ? ", " : "") +
                       (c.desfeitos
                            ? std::to_string(c.desfeitos) + " arquivo(s) voltaram para onde estavam"
                            : std::string()) +
                       ". A lista de instalados diz onde está cada arquivo.");
  }
  if (c.fora) {
    log_linha(log, "O diário de “Desativar/Ativar” citava " + std::to_string(c.fora) +
                       " arquivo(s) fora da pasta do jogo; não mexi neles.");
  }
  // A move that failed now is tried again at the next start.
  if (c.falhas == 0) {
    auto copia = d;
    copia.fechar();
  }
  limpar_pastas();
  return c.falhas;
}

std::size_t retomar_movimentos(const Log& log) {
  std::size_t falhas = 0;
  if (platform::identidade_arquivo(config::movimentos_file()).existe) {
    if (auto d = movimentos_antigos()) falhas += retomar_movimentos(*d, log);
  }
  for (auto tipo : {diario::Tipo::desativar, diario::Tipo::ativar}) {
    if (auto d = diario::Diario::deixado(tipo)) falhas += retomar_movimentos(*d, log);
  }
  return falhas;
}

std::string tipo_de(const std::vector<std::string>& arquivos) {
  bool tray = false, script = false, pacote = false, outro = false;
  for (const auto& a : arquivos) {
    switch (config::tipo_de_arquivo(text::nome_arquivo(a))) {
      case config::TipoArquivo::tray:
        tray = true;
        break;
      case config::TipoArquivo::script:
        script = true;
        break;
      case config::TipoArquivo::pacote:
        pacote = true;
        break;
      default:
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
  std::optional<diario::Diario> d;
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
    d = anotar(planos, true);
    std::size_t primeiro = 0;
    for (std::size_t i = 0; i < planos.size(); ++i) {
      const auto& nome = planos[i].nome;
      auto& e = entradas[i];
      log_linha(log, "\nDesativando: " + nome);
      for (const auto& a : e.arquivos) {
        if (auto outro = de_outros.find(platform::chave_caminho(a)); outro != de_outros.end())
          log_linha(log, "    mantido: " + text::nome_arquivo(a) + " (também é de " +
                             outro->second + ")");
      }
      const std::size_t meu = primeiro;
      primeiro += planos[i].pares.size();
      if (!mover_todos(planos[i].pares, meu, d, nome, log, m)) continue;
      e.desativado = true;
      reg.definir(nome, e);
      ++m.itens;
      log_linha(log, "    " + std::to_string(planos[i].pares.size()) + " arquivo(s) fora do jogo.");
    }
  });
  diario::passo("registro");
  if (d) d->fechar();
  limpar_pastas();
  return m;
}

Mudanca ativar(const std::vector<std::string>& nomes, const Log& log) {
  config::exigir_jogo_fechado("desativar ou ativar itens");
  retomar_movimentos(log);
  Mudanca m;
  std::optional<diario::Diario> d;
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
    d = anotar(planos, false);
    std::size_t primeiro = 0;
    for (std::size_t i = 0; i < planos.size(); ++i) {
      const auto& nome = planos[i].nome;
      log_linha(log, "\nAtivando: " + nome);
      const std::size_t meu = primeiro;
      primeiro += planos[i].pares.size();
      if (!mover_todos(planos[i].pares, meu, d, nome, log, m)) continue;
      entradas[i].desativado = false;
      reg.definir(nome, entradas[i]);
      ++m.itens;
      log_linha(log,
                "    " + std::to_string(planos[i].pares.size()) + " arquivo(s) de volta ao jogo.");
    }
  });
  diario::passo("registro");
  if (d) d->fechar();
  limpar_pastas();
  return m;
}

std::shared_ptr<const conflitos::Resultado> conflitos() { return modelo().conflitos(); }

}  // namespace lurvana::biblioteca
