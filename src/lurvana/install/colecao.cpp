// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/install/colecao.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "lurvana/config/ambiente.h"
#include "lurvana/config/arquivos_jogo.h"
#include "lurvana/install/caminhos_jogo.h"
#include "lurvana/install/colecao_interno.h"
#include "lurvana/install/dbpf.h"
#include "lurvana/install/modelo.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/json_linear.h"
#include "lurvana/store/registro.h"
#include "lurvana/store/store.h"
#include "lurvana/text/hash.h"
#include "lurvana/text/texto.h"

namespace lurvana::colecao {

namespace fs = std::filesystem;
using text::path_to_utf8;
using text::to_path;
using namespace interno;

const char* acao_de(Problema p) {
  switch (p) {
    case Problema::duplicado:
      return "Manter uma";
    case Problema::defeituoso:
      return "Desativar";
    case Problema::fundo_demais:
      return "Mover para o lugar certo";
    case Problema::compactado:
      return "Instalar e remover o compactado";
    case Problema::tray_em_mods:
    case Problema::pacote_em_tray:
      return "Mover";
    case Problema::conflito:
    case Problema::resource_cfg:
      return "";
  }
  return "";
}

namespace interno {

// The registry's paths are written from normal paths: only case (and, on
// Windows, the separator) is folded; a file the walk found is in normal form.
std::string chave(const std::string& utf8) { return platform::chave_caminho(utf8); }
std::string chave_vista(const Visto& v) { return platform::chave_caminho(v.utf8()); }

std::string raiz_de(const std::string& rel) {
  return text::lower_ascii(rel.substr(0, rel.find('/')));
}

// "12.345"
std::string milhar(std::size_t n) {
  std::string s = std::to_string(n);
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3)
    s.insert(static_cast<std::size_t>(i), ".");
  return s;
}

}  // namespace interno

namespace {

// What the last exam left in memory: colecao.bin as written (or read once),
// what it saw of each file, and its result with what that result depended
// on. An exam that finds every file and folder as they were, with the
// registry as it was, gives that result again without reading anything.
struct UltimoExame {
  std::mutex exame;  // one exam at a time
  std::mutex mx;     // the fields below
  fs::path arquivo;
  platform::IdentidadeArquivo id;
  std::string bytes;
  std::optional<Memoria> memoria;  // taken by the running exam
  std::optional<Exame> resultado;
  std::string jogo;
  bool registrar = false, pacotes = false;
  std::uint64_t geracao = 0;  // of the registry

  static UltimoExame& get() {
    // Destroyed after main returns, when the core has stopped every thread.
    static UltimoExame u;
    return u;
  }
  // With mx held: the file is still the one kept here.
  bool valido() {
    return !arquivo.empty() && arquivo == config::colecao_file() &&
           platform::identidade_arquivo(arquivo) == id;
  }
};

// The cache's record of each file, in the walk's order, for the next exam
// (the walk's records are taken: nothing uses them after).
Memoria memoria_de(const fs::path& jogo, Caminhada& c) {
  Memoria m;
  m.jogo = path_to_utf8(jogo);
  m.pastas = c.pastas;
  m.arquivos.reserve(c.vistos.size());
  for (auto& v : c.vistos) m.arquivos.emplace_back(std::move(v.rel), std::move(v.info));
  return m;
}

// What did not change keeps what the last exam read of it: found at the
// same place in the walk's order, else by its path. True when every file
// and folder is as the last exam saw it.
bool reaproveitar(Caminhada& c, Memoria& antes) {
  bool igual = c.vistos.size() == antes.arquivos.size() && c.pastas == antes.pastas;
  std::unordered_map<std::string_view, std::size_t> por_caminho;
  for (std::size_t i = 0; i < c.vistos.size(); ++i) {
    Visto& v = c.vistos[i];
    Conhecido* k = nullptr;
    if (i < antes.arquivos.size() && antes.arquivos[i].first == v.rel) {
      k = &antes.arquivos[i].second;
    } else {
      igual = false;
      if (por_caminho.empty()) {
        por_caminho.reserve(antes.arquivos.size());
        for (std::size_t j = 0; j < antes.arquivos.size(); ++j)
          por_caminho.emplace(antes.arquivos[j].first, j);
      }
      if (auto it = por_caminho.find(v.rel); it != por_caminho.end())
        k = &antes.arquivos[it->second].second;
    }
    if (k && k->tamanho == v.info.tamanho && k->mtime == v.info.mtime) {
      v.info = std::move(*k);
    } else {
      igual = false;
    }
  }
  return igual;
}

// The last exam's record, from memory or (once) from colecao.bin, read on
// its own thread while the walk runs.
Caminhada caminhar_com_memoria(const fs::path& jogo, Contagem& conta, Memoria& antes,
                               std::string* original) {
  auto& u = UltimoExame::get();
  {
    std::lock_guard g(u.mx);
    if (u.valido() && u.memoria) {
      antes = std::move(*u.memoria);
      u.memoria.reset();
      *original = u.bytes;
    }
  }
  std::exception_ptr falha_leitura;
  std::optional<std::thread> leitor;
  if (antes.arquivos.empty() && antes.jogo.empty()) {
    leitor.emplace([&] {
      try {
        antes = carregar_memoria(true, original);
        conta.esperados = antes.arquivos.size();
      } catch (...) {
        falha_leitura = std::current_exception();
      }
    });
  } else {
    conta.esperados = antes.arquivos.size();
  }
  Caminhada c;
  try {
    c = caminhar(jogo, conta);
  } catch (...) {
    if (leitor) leitor->join();
    throw;
  }
  if (leitor) leitor->join();
  if (falha_leitura) std::rethrow_exception(falha_leitura);
  if (antes.jogo != path_to_utf8(jogo)) antes = Memoria{};
  return c;
}

}  // namespace

bool precisa_examinar(const fs::path& jogo) {
  const Memoria m = carregar_memoria(false);
  if (m.jogo != path_to_utf8(jogo) || m.pastas.empty()) return true;
  for (const auto& [rel, t] : m.pastas) {
    const auto id = platform::identidade_arquivo(no_jogo(jogo, rel));
    if (!id.existe || id.mtime_ns != t) return true;
  }
  for (const char* raiz : {"Mods", "Tray"}) {
    const bool visto = std::any_of(m.pastas.begin(), m.pastas.end(),
                                   [&](const auto& p) { return p.first == raiz; });
    std::error_code ec;
    if (!visto && fs::is_directory(jogo / raiz, ec)) return true;
  }
  return false;
}

namespace {

// What the exam read of each package serves the library's conflicts and pictures.
void lembrar_pacotes(const fs::path& jogo, const Memoria& m) {
  for (const auto& [rel, c] : m.arquivos) {
    if (!c.indice_lido || config::tipo_de_arquivo(rel) != config::TipoArquivo::pacote) continue;
    dbpf::lembrar_indice(path_to_utf8(no_jogo(jogo, rel)), c.tamanho, c.mtime,
                         c.defeito.empty() ? &c.chaves : nullptr, c.defeito, c.miniatura);
  }
}

}  // namespace

void carregar_ultimo_exame(const fs::path& jogo) {
  auto& u = UltimoExame::get();
  std::lock_guard um_por_vez(u.exame);
  {
    std::lock_guard g(u.mx);
    if (u.valido() && u.memoria) return;
  }
  std::string bytes;
  Memoria m = carregar_memoria(true, &bytes);
  if (m.jogo != path_to_utf8(jogo)) return;
  lembrar_pacotes(jogo, m);
  std::lock_guard g(u.mx);
  u.arquivo = config::colecao_file();
  u.id = platform::identidade_arquivo(u.arquivo);
  u.bytes = std::move(bytes);
  u.memoria = std::move(m);
}

Exame examinar(const fs::path& jogo, bool registrar, bool pacotes) {
  auto& u = UltimoExame::get();
  std::lock_guard um_por_vez(u.exame);
  Contagem conta;
  conta.andamento = andamento_atual();
  std::string original;
  Memoria antes;
  Caminhada c = caminhar_com_memoria(jogo, conta, antes, &original);
  const bool igual = reaproveitar(c, antes);
  antes = Memoria{};
  // Nothing changed since the last exam in this run, nor the registry: its result stands.
  const std::uint64_t geracao = store::registro().geracao();
  {
    std::lock_guard g(u.mx);
    if (igual && u.resultado && u.jogo == path_to_utf8(jogo) && u.registrar == registrar &&
        u.pacotes == pacotes && u.geracao == geracao && u.valido()) {
      Exame ex = *u.resultado;
      ex.novos = ex.sumidos = ex.entradas_novas = ex.entradas_removidas = 0;
      ex.bytes_lidos = 0;
      u.memoria = memoria_de(jogo, c);
      return ex;
    }
  }
  Exame ex;
  ex.arquivos = c.vistos.size();
  if (registrar) sincronizar(c.vistos, ex);
  achar(jogo, c.vistos, pacotes, ex);
  ex.nao_lidos += c.nao_lidos;
  for (auto& a : c.avisos) ex.avisos.push_back(std::move(a));
  // What the exam read of each package serves the library's conflicts.
  for (const auto& v : c.vistos) {
    if (!v.info.indice_lido || config::tipo_de_arquivo(v.rel) != config::TipoArquivo::pacote)
      continue;
    dbpf::lembrar_indice(v.utf8(), v.info.tamanho, v.info.mtime,
                         v.info.defeito.empty() ? &v.info.chaves : nullptr, v.info.defeito,
                         v.info.miniatura);
  }
  if (registrar) biblioteca::modelo().marcar_conflitos();
  // Kept in the walk's order; not written again when nothing in it changed.
  std::string bytes = bytes_da_memoria(jogo, c);
  if (bytes != original) store::gravar_atomico(config::colecao_file(), bytes, false);
  ex.selo = text::xxh64(bytes.data(), bytes.size(), bytes.size());
  std::lock_guard g(u.mx);
  u.arquivo = config::colecao_file();
  u.id = platform::identidade_arquivo(u.arquivo);
  u.bytes = std::move(bytes);
  u.memoria = memoria_de(jogo, c);
  u.resultado = ex;
  u.jogo = path_to_utf8(jogo);
  u.registrar = registrar;
  u.pacotes = pacotes;
  u.geracao = store::registro().geracao();
  return ex;
}

std::uint64_t selo_do_exame() {
  auto& u = UltimoExame::get();
  {
    std::lock_guard g(u.mx);
    if (u.valido()) return text::xxh64(u.bytes.data(), u.bytes.size(), u.bytes.size());
  }
  const auto bytes = store::ler_bytes(config::colecao_file());
  return bytes ? text::xxh64(bytes->data(), bytes->size(), bytes->size()) : 0;
}

}  // namespace lurvana::colecao
