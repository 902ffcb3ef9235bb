// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/install/modelo.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "lurvana/config/ambiente.h"
#include "lurvana/config/arquivos_jogo.h"
#include "lurvana/install/diagnostico.h"
#include "lurvana/install/miniatura.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/atualizacoes.h"
#include "lurvana/text/texto.h"

namespace lurvana::biblioteca {

namespace fs = std::filesystem;
using text::path_to_utf8;
using text::to_path;

namespace {

// What every entry's reading needs, read once for many entries.
struct Leitura {
  std::optional<diagnostico::MudancaDeVersao> mudanca = diagnostico::ultima_mudanca();
  store::Novidades novidades = store::ler_novidades();
  // The pages' pictures there are (their names), listed once.
  std::unordered_map<std::string, std::string> paginas = listar_paginas();

  static std::unordered_map<std::string, std::string> listar_paginas() {
    std::unordered_map<std::string, std::string> r;
    std::vector<platform::EntradaPasta> lista;
    if (platform::listar_pasta(config::miniaturas_dir(), lista)) return r;
    for (const auto& e : lista) {
      if (e.tipo != platform::EntradaPasta::Tipo::arquivo) continue;
      const std::string nome = path_to_utf8(e.nome);
      r.emplace(text::sem_extensao(nome), nome);
    }
    return r;
  }
};

// The file that gives an entry its picture (see Item::imagem).
void achar_imagem(Item& it, const std::string& nome, const std::vector<fs::path>& presentes,
                  const Leitura& l) {
  if (auto p = l.paginas.find(text::nome_de_pasta(nome)); p != l.paginas.end()) {
    const fs::path f = config::miniaturas_dir() / to_path(p->second);
    const auto id = platform::identidade_arquivo(f);
    if (id.existe) {
      it.imagem = path_to_utf8(f);
      it.imagem_mtime = id.mtime_ns;
      return;
    }
  }
  const fs::path* bandeja = nullptr;
  for (const auto& f : presentes) {
    const auto tipo = config::tipo_de_arquivo(path_to_utf8(f.filename()));
    if (tipo == config::TipoArquivo::pacote && dbpf::miniatura_em_cache(f)) {
      it.imagem = path_to_utf8(f);
      it.imagem_mtime = platform::identidade_arquivo(f).mtime_ns;
      return;
    }
    if (!bandeja && tipo == config::TipoArquivo::tray &&
        miniatura::pode_ter_imagem(path_to_utf8(f)))
      bandeja = &f;
  }
  if (bandeja) {
    it.imagem = path_to_utf8(*bandeja);
    it.imagem_mtime = platform::identidade_arquivo(*bandeja).mtime_ns;
  }
}

// One entry as the library shows it: its files looked at where they are.
Item ler_item(const std::string& nome, const store::EntradaRegistro& e, const Locais& locais,
              const Leitura& l) {
  Item it;
  it.nome = nome;
  it.arquivos = e.arquivos.size();
  it.data = e.data;
  it.origem = e.origem;
  it.atualizado = e.atualizado;
  it.achado = !e.achado.empty();
  it.tipo = tipo_de(e.arquivos);
  if (auto n = l.novidades.itens.find(nome); n != l.novidades.itens.end()) {
    it.atualizacao = n->second.texto;
    it.nova_versao = n->second.situacao == store::Novidade::Situacao::nova_versao;
  }
  std::vector<fs::path> presentes;
  for (const auto& a : e.arquivos) {
    fs::path p = to_path(a);
    if (e.desativado) {
      if (auto onde = locais.onde_esta(a, nome)) p = *onde;
    }
    const auto id = platform::identidade_arquivo(p);
    if (!id.existe) {
      ++it.faltam;
      continue;
    }
    if (miniatura::pode_ter_imagem(a)) presentes.push_back(p);
    it.bytes += static_cast<long long>(id.tamanho);
    if (it.pasta.empty()) it.pasta = path_to_utf8(p.parent_path());
    // A script mod older than the game's last update is marked.
    if (l.mudanca && it.aviso.empty() &&
        config::tipo_de_arquivo(a) == config::TipoArquivo::script &&
        id.mtime_ns / 1'000'000'000 < l.mudanca->quando)
      it.aviso = "⚠ anterior à atualização de " + diagnostico::dia_mes(l.mudanca->quando);
  }
  it.estado = e.desativado ? Estado::desativado : it.faltam ? Estado::faltando : Estado::ativo;
  achar_imagem(it, nome, presentes, l);
  return it;
}

std::atomic<Modelo*> g_modelo{nullptr};

}  // namespace

Modelo::Modelo() {
  reg_.observar([this](const store::Registro& reg, const store::IndiceRegistro& ind,
                       const store::Registro::Mudancas& m,
                       bool tudo) { ao_mudar(reg, ind, m, tudo); });
  reg_.depois_de_mudar = [this] { entregar(); };
}

Modelo::~Modelo() {
  if (g_modelo.load() == this) usar_modelo(nullptr);
}

void Modelo::ao_mudar(const store::Registro& reg, const store::IndiceRegistro& ind,
                      const store::Registro::Mudancas& m, bool tudo) {
  ++geracao_;
  Evento ev;
  ev.conflitos = true;
  if (tudo) {
    ev.tudo = true;
  } else {
    const Locais locais(reg, ind);
    const Leitura l;
    ev.itens.reserve(m.mudaram.size());
    for (const auto& nome : m.mudaram) {
      if (const auto* e = reg.achar(nome)) ev.itens.push_back(ler_item(nome, *e, locais, l));
    }
    ev.sairam = m.sairam;
  }
  std::lock_guard g(itens_mx_);
  if (tudo) {
    itens_.clear();
    pronto_ = false;
  } else if (pronto_) {
    for (const auto& it : ev.itens) itens_[it.nome] = it;
    for (const auto& n : ev.sairam) itens_.erase(n);
  }
  ev.versao = ++versao_;
  pendentes_.push_back(std::move(ev));
}

Modelo::Foto Modelo::itens() {
  Foto f;
  reg_.ler([&](const store::Registro& reg, const store::IndiceRegistro& ind) {
    std::lock_guard g(itens_mx_);
    if (!pronto_) {
      const Locais locais(reg, ind);
      const Leitura l;
      itens_.clear();
      itens_.reserve(reg.size());
      reg.para_cada([&](const std::string& nome, const store::EntradaRegistro& e) {
        itens_.emplace(nome, ler_item(nome, e, locais, l));
      });
      pronto_ = true;
    }
    f.itens.reserve(reg.size());
    reg.para_cada([&](const std::string& nome, const store::EntradaRegistro&) {
      if (auto it = itens_.find(nome); it != itens_.end()) f.itens.push_back(it->second);
    });
    f.versao = versao_;
  });
  return f;
}

std::shared_ptr<const conflitos::Resultado> Modelo::conflitos() {
  std::lock_guard g(conflitos_mx_);
  const std::uint64_t geracao = geracao_;
  if (conflitos_ && geracao_conflitos_ == geracao) return conflitos_;
  // The active entries' packages, each file once; read outside the registry's lock.
  std::vector<std::pair<std::string, std::string>> lista;
  reg_.ler([&](const store::Registro& reg, const store::IndiceRegistro&) {
    reg.para_cada([&](const std::string& nome, const store::EntradaRegistro& e) {
      if (e.desativado) return;
      for (const auto& a : e.arquivos) {
        if (config::tipo_de_arquivo(a) == config::TipoArquivo::pacote) lista.emplace_back(nome, a);
      }
    });
  });
  std::vector<std::shared_ptr<const dbpf::Indice>> vivos;
  std::vector<conflitos::Pacote> pacotes;
  std::vector<std::string> ignorados;
  vivos.reserve(lista.size());
  pacotes.reserve(lista.size());
  for (auto& [nome, a] : lista) {
    std::string motivo;
    auto ind = dbpf::indice_em_cache(to_path(a), &motivo);
    if (!ind) {
      if (platform::identidade_arquivo(to_path(a)).existe)
        ignorados.push_back(text::nome_arquivo(a) + ": " + motivo);
      continue;
    }
    pacotes.push_back({std::move(nome), std::move(a), ind.get()});
    vivos.push_back(std::move(ind));
  }
  auto r = std::make_shared<conflitos::Resultado>(conflitos::calcular(pacotes));
  r->ignorados = std::move(ignorados);
  conflitos_ = std::move(r);
  geracao_conflitos_ = geracao;
  return conflitos_;
}

void Modelo::marcar_conflitos() {
  ++geracao_;
  Evento e;
  e.conflitos = true;
  anunciar(std::move(e));
}

void Modelo::reler(const std::vector<std::string>& nomes) {
  if (nomes.empty()) return;
  reg_.ler([&](const store::Registro& reg, const store::IndiceRegistro& ind) {
    Evento ev;
    const Locais locais(reg, ind);
    const Leitura l;
    for (const auto& nome : nomes) {
      if (const auto* e = reg.achar(nome)) ev.itens.push_back(ler_item(nome, *e, locais, l));
    }
    std::lock_guard g(itens_mx_);
    if (pronto_) {
      for (const auto& it : ev.itens) itens_[it.nome] = it;
    }
    ev.versao = ++versao_;
    pendentes_.push_back(std::move(ev));
  });
  entregar();
}

void Modelo::reler_todos() {
  reg_.ler([&](const store::Registro&, const store::IndiceRegistro&) {
    std::lock_guard g(itens_mx_);
    itens_.clear();
    pronto_ = false;
    Evento ev;
    ev.tudo = true;
    ev.versao = ++versao_;
    pendentes_.push_back(std::move(ev));
  });
  entregar();
}

void Modelo::anunciar(Evento e) {
  {
    std::lock_guard g(itens_mx_);
    e.versao = ++versao_;
    pendentes_.push_back(std::move(e));
  }
  entregar();
}

void Modelo::entregar() {
  std::lock_guard entrega(entrega_mx_);
  for (;;) {
    Evento ev;
    {
      std::lock_guard g(itens_mx_);
      if (pendentes_.empty()) return;
      ev = std::move(pendentes_.front());
      pendentes_.erase(pendentes_.begin());
    }
    std::vector<Ouvinte> quem;
    {
      std::lock_guard g(ouvintes_mx_);
      for (const auto& [id, o] : ouvintes_) quem.push_back(o);
    }
    for (const auto& o : quem) o(ev);
  }
}

int Modelo::ouvir(Ouvinte o) {
  std::lock_guard g(ouvintes_mx_);
  ouvintes_.emplace(++proximo_, std::move(o));
  return proximo_;
}

void Modelo::esquecer(int id) {
  std::lock_guard g(ouvintes_mx_);
  ouvintes_.erase(id);
}

Modelo& modelo() {
  if (Modelo* m = g_modelo.load()) return *m;
  // Destroyed after main returns, when the core has stopped every thread.
  static Modelo proprio;
  store::usar_registro(&proprio.registro());
  return proprio;
}

void usar_modelo(Modelo* m) {
  g_modelo = m;
  store::usar_registro(m ? &m->registro() : nullptr);
}

}  // namespace lurvana::biblioteca
