// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/install/busca_cc.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "lurvana/config/ambiente.h"
#include "lurvana/config/arquivos_jogo.h"
#include "lurvana/install/modelo.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/json_linear.h"
#include "lurvana/store/registro.h"
#include "lurvana/store/store.h"
#include "lurvana/text/json.h"
#include "lurvana/text/texto.h"

namespace lurvana::busca {

namespace {

std::filesystem::path arquivo_do_estado() { return config::app_dir() / "busca_cc.json"; }

// The first half (rounded up) of the suspects.
std::vector<std::string> metade(const std::vector<std::string>& s) {
  return {s.begin(), s.begin() + static_cast<std::ptrdiff_t>((s.size() + 1) / 2)};
}

std::vector<std::string> menos(const std::vector<std::string>& a,
                               const std::vector<std::string>& b) {
  std::vector<std::string> r;
  for (const auto& x : a)
    if (std::find(b.begin(), b.end(), x) == b.end()) r.push_back(x);
  return r;
}

std::vector<std::string> lista(const store::Json& j, const char* chave) {
  std::vector<std::string> r;
  auto it = j.find(chave);
  if (it == j.end() || !it->is_array()) return r;
  for (const auto& v : *it)
    if (v.is_string()) r.push_back(v.get<std::string>());
  return r;
}

}  // namespace

Estado comecar(std::vector<std::string> itens, std::string escopo) {
  Estado e;
  e.escopo = std::move(escopo);
  e.suspeitos = std::move(itens);
  e.desligados = metade(e.suspeitos);
  return e;
}

std::variant<Estado, Fim> responder(const Estado& e, Resposta r) {
  Estado p = e;
  ++p.perguntas;
  if (r == Resposta::continua) {
    // Still broken with these off: a culprit is among those still on. These
    // stay off meanwhile (one of them may break the game too).
    p.suspeitos = menos(e.suspeitos, e.desligados);
    p.mantidos.insert(p.mantidos.end(), e.desligados.begin(), e.desligados.end());
    if (p.suspeitos.empty()) return Fim{std::nullopt, p.mantidos, p.perguntas};
  } else {
    // Gone with these off: one of them is the culprit; the other suspects
    // were on while it was gone, and go on.
    p.suspeitos = e.desligados;
    if (p.suspeitos.size() == 1) return Fim{p.suspeitos.front(), e.mantidos, p.perguntas};
  }
  // One suspect left that was never off: it is turned off once to be sure.
  p.desligados = metade(p.suspeitos);
  return p;
}

std::vector<std::string> fora_do_jogo(const Estado& e) {
  std::vector<std::string> r = e.mantidos;
  r.insert(r.end(), e.desligados.begin(), e.desligados.end());
  return r;
}

Passo passo(const Estado& de, const Estado& para) {
  const auto a = fora_do_jogo(de), b = fora_do_jogo(para);
  return {menos(b, a), menos(a, b)};
}

Passo reaplicar(const Estado& e) {
  Passo p;
  p.desativar = fora_do_jogo(e);
  p.ativar = menos(e.suspeitos, p.desativar);
  return p;
}

int perguntas_no_maximo(std::size_t n) {
  int k = 0;
  while ((std::size_t{1} << k) < n) ++k;
  return k + 1;
}

namespace {

struct Guardada {
  std::mutex mx;
  std::filesystem::path arquivo;
  platform::IdentidadeArquivo id;
  std::optional<Estado> estado;
  bool valida = false;
  std::optional<Fim> fim;
  bool cancelada = false;
  std::string aviso;
  static Guardada& get() {
    // Destroyed after main returns, when the core has stopped every thread.
    static Guardada g;
    return g;
  }
  // With mx held: the file's state, read again only when it is not the one written here.
  void atualizar() {
    const auto a = arquivo_do_estado();
    const auto agora = platform::identidade_arquivo(a);
    if (valida && arquivo == a && agora == id) return;
    arquivo = a;
    id = agora;
    estado = ler(a);
    valida = true;
  }
  static std::optional<Estado> ler(const std::filesystem::path& a) {
    auto j = store::ler_objeto_json(a);
    if (!j || !j->is_object()) return std::nullopt;
    Estado e;
    e.escopo = text::texto_de(*j, "escopo");
    e.suspeitos = lista(*j, "suspeitos");
    e.desligados = lista(*j, "desligados");
    e.mantidos = lista(*j, "mantidos");
    if (auto p = j->find("perguntas"); p != j->end() && p->is_number_integer())
      e.perguntas = p->get<int>();
    if (e.suspeitos.empty()) return std::nullopt;
    return e;
  }
};

}  // namespace

std::optional<Estado> carregar() {
  auto& g = Guardada::get();
  std::lock_guard t(g.mx);
  g.atualizar();
  return g.estado;
}

void salvar(const Estado& e) {
  auto& g = Guardada::get();
  std::lock_guard t(g.mx);
  g.arquivo = arquivo_do_estado();
  g.valida = false;
  store::salvar_store(g.arquivo, store::Json{{"escopo", e.escopo},
                                             {"suspeitos", e.suspeitos},
                                             {"desligados", e.desligados},
                                             {"mantidos", e.mantidos},
                                             {"perguntas", e.perguntas}});
  g.id = platform::identidade_arquivo(g.arquivo);
  g.estado = e;
  g.valida = true;
}

void esquecer() {
  auto& g = Guardada::get();
  std::lock_guard t(g.mx);
  g.arquivo = arquivo_do_estado();
  std::error_code ec;
  std::filesystem::remove(g.arquivo, ec);
  g.id = platform::identidade_arquivo(g.arquivo);
  g.estado.reset();
  g.valida = true;
}

Situacao situacao() {
  auto& g = Guardada::get();
  std::lock_guard t(g.mx);
  g.atualizar();
  return {g.estado, g.fim, g.cancelada, g.aviso};
}

void anunciar(std::string aviso, std::optional<Fim> fim, bool cancelada) {
  {
    auto& g = Guardada::get();
    std::lock_guard t(g.mx);
    g.aviso = std::move(aviso);
    g.fim = std::move(fim);
    g.cancelada = cancelada;
  }
  biblioteca::Evento e;
  e.busca = true;
  biblioteca::modelo().anunciar(std::move(e));
}

std::vector<std::string> itens_do_escopo(const std::string& escopo,
                                         const std::vector<std::string>& selecionados) {
  std::vector<std::string> r;
  store::registro().ler([&](const store::Registro& reg, const store::IndiceRegistro&) {
    reg.para_cada([&](const std::string& nome, const store::EntradaRegistro& e) {
      if (e.desativado || e.arquivos.empty()) return;
      bool script = false, pacote = false;
      for (const auto& a : e.arquivos) {
        const auto tipo = config::tipo_de_arquivo(a);
        script = script || tipo == config::TipoArquivo::script;
        pacote = pacote || tipo == config::TipoArquivo::pacote;
      }
      const bool escolhido =
          std::find(selecionados.begin(), selecionados.end(), nome) != selecionados.end();
      if ((escopo == "tudo") || (escopo == "scripts" && script) || (escopo == "cc" && pacote) ||
          (escopo == "selecionados" && escolhido))
        r.push_back(nome);
    });
  });
  return r;
}

}  // namespace lurvana::busca
