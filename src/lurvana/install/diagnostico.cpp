// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/install/diagnostico.h"

#include <algorithm>
#include <map>

#include "lurvana/config/ambiente.h"
#include "lurvana/config/arquivos_jogo.h"
#include "lurvana/install/modelo.h"
#include "lurvana/limites.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/json_linear.h"
#include "lurvana/store/registro.h"
#include "lurvana/store/store.h"
#include "lurvana/text/json.h"
#include "lurvana/text/texto.h"

namespace lurvana::diagnostico {

namespace fs = std::filesystem;

namespace {

constexpr const char* VERSAO = "versao";
constexpr const char* VERSAO_DESDE = "versao_desde";
constexpr const char* VERSAO_ANTERIOR = "versao_anterior";
constexpr const char* ULTIMO_RELATORIO = "ultimo_relatorio";

fs::path arquivo_de_estado() { return config::app_dir() / "estado_do_jogo.json"; }

store::Json estado() {
  auto j = store::ler_objeto_json(arquivo_de_estado());
  return j && j->is_object() ? *j : store::Json::object();
}

std::int64_t segundos(const fs::path& p) {
  const auto id = platform::identidade_arquivo(p);
  return id.existe ? id.mtime_ns / 1'000'000'000 : 0;
}

bool e_relatorio(const std::string& nome) {
  const std::string n = text::lower_ascii(nome);
  return (n.rfind("lastexception", 0) == 0 || n.rfind("lastuiexception", 0) == 0) &&
         n.ends_with(".txt");
}

// Library entries by the path of their script files below Mods (case
// folded), and by the script's name alone when only one entry has it.
struct DonosDeScripts {
  std::map<std::string, std::string> por_caminho;
  std::map<std::string, std::vector<std::string>> por_nome;
  DonosDeScripts() {
    store::registro().ler([&](const store::Registro& reg, const store::IndiceRegistro&) {
      reg.para_cada([&](const std::string& nome, const store::EntradaRegistro& e) {
        for (auto a : e.arquivos) {
          if (config::tipo_de_arquivo(a) != config::TipoArquivo::script) continue;
          std::replace(a.begin(), a.end(), '\\', '/');
          const std::string baixo = text::lower_ascii(a);
          if (auto m = baixo.rfind("/mods/"); m != std::string::npos)
            por_caminho.emplace(baixo.substr(m + 6), nome);
          auto& lista = por_nome[baixo.substr(baixo.find_last_of('/') + 1)];
          if (std::find(lista.begin(), lista.end(), nome) == lista.end()) lista.push_back(nome);
        }
      });
    });
  }
  std::optional<std::string> de(const std::string& script) const {
    const std::string baixo = text::lower_ascii(script);
    if (auto it = por_caminho.find(baixo); it != por_caminho.end()) return it->second;
    // Only the name when the report's path is not the one recorded (the
    // player moved the folder): an entry of its own only when there is one.
    auto it = por_nome.find(baixo.substr(baixo.find_last_of('/') + 1));
    if (it != por_nome.end() && it->second.size() == 1) return it->second.front();
    return std::nullopt;
  }
};

}  // namespace

std::optional<MudancaDeVersao> verificar_versao(const fs::path& jogo) {
  const fs::path arq = jogo / "GameVersion.txt";
  const auto bytes = store::ler_inicio(arq, limites::VERSAO_DO_JOGO_BYTES);
  if (!bytes) return std::nullopt;
  const auto agora = versao_do_texto(*bytes);
  if (!agora) return std::nullopt;
  store::Json e = estado();
  const std::string antes = text::texto_de(e, VERSAO);
  if (antes == *agora) return std::nullopt;
  MudancaDeVersao m{antes, *agora, segundos(arq)};
  if (m.quando == 0) m.quando = static_cast<std::int64_t>(std::time(nullptr));
  e[VERSAO] = *agora;
  e[VERSAO_DESDE] = m.quando;
  if (!antes.empty()) e[VERSAO_ANTERIOR] = antes;
  store::salvar_store(arquivo_de_estado(), e);
  if (antes.empty()) return std::nullopt;  // the first version seen is no change
  // The library marks the script mods older than the update.
  biblioteca::modelo().reler_todos();
  return m;
}

std::optional<MudancaDeVersao> ultima_mudanca() {
  const store::Json e = estado();
  const std::string antes = text::texto_de(e, VERSAO_ANTERIOR);
  const std::string agora = text::texto_de(e, VERSAO);
  auto d = e.find(VERSAO_DESDE);
  if (antes.empty() || agora.empty() || d == e.end() || !d->is_number_integer())
    return std::nullopt;
  return MudancaDeVersao{antes, agora, d->get<std::int64_t>()};
}

std::vector<ScriptAnterior> scripts_anteriores(std::int64_t quando) {
  std::vector<ScriptAnterior> r;
  store::registro().ler([&](const store::Registro& reg, const store::IndiceRegistro&) {
    reg.para_cada([&](const std::string& nome, const store::EntradaRegistro& e) {
      for (const auto& a : e.arquivos) {
        if (config::tipo_de_arquivo(a) != config::TipoArquivo::script) continue;
        const std::int64_t t = segundos(text::to_path(a));
        if (t > 0 && t < quando) r.push_back({nome, text::nome_arquivo(a)});
      }
    });
  });
  return r;
}

std::string dia_mes(std::int64_t quando) {
  return platform::hora_local(static_cast<std::time_t>(quando), "%d/%m");
}

std::vector<Relatorio> relatorios(const fs::path& jogo, std::size_t maximo) {
  std::vector<std::pair<std::int64_t, fs::path>> achados;
  std::error_code ec;
  for (fs::directory_iterator it(jogo, ec), fim; !ec && it != fim; it.increment(ec)) {
    std::error_code e2;
    if (!it->is_regular_file(e2) || !e_relatorio(text::path_to_utf8(it->path().filename())))
      continue;
    achados.emplace_back(segundos(it->path()), it->path());
  }
  std::sort(achados.begin(), achados.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second > b.second;
  });
  if (achados.size() > maximo) achados.resize(maximo);
  std::vector<Relatorio> r;
  if (achados.empty()) return r;
  for (const auto& [quando, p] : achados) {
    const auto bytes = store::ler_inicio(p, limites::RELATORIO_BYTES);
    if (!bytes) continue;
    r.push_back(Relatorio{p, quando, analisar_relatorio(*bytes), {}});
  }
  apontar(r);
  return r;
}

void apontar(std::vector<Relatorio>& relatorios) {
  if (relatorios.empty()) return;
  const DonosDeScripts donos;
  for (auto& rel : relatorios) {
    rel.itens.clear();
    for (const auto& s : rel.analise.scripts) {
      if (auto item = donos.de(s);
          item && std::find(rel.itens.begin(), rel.itens.end(), *item) == rel.itens.end())
        rel.itens.push_back(*item);
    }
  }
}

std::vector<Relatorio> relatorios_novos(const fs::path& jogo) {
  store::Json e = estado();
  auto u = e.find(ULTIMO_RELATORIO);
  const std::int64_t visto = u != e.end() && u->is_number_integer() ? u->get<std::int64_t>() : 0;
  auto todos = relatorios(jogo, limites::RELATORIOS_MOSTRADOS);
  std::erase_if(todos, [&](const Relatorio& r) { return r.quando <= visto; });
  if (!todos.empty()) {
    e[ULTIMO_RELATORIO] = todos.front().quando;
    store::salvar_store(arquivo_de_estado(), e);
  }
  return todos;
}

std::size_t apagar_relatorios_antigos(const fs::path& jogo) {
  auto todos = relatorios(jogo, static_cast<std::size_t>(-1));
  std::size_t n = 0;
  for (std::size_t i = 1; i < todos.size(); ++i) {
    std::error_code ec;
    if (fs::remove(todos[i].arquivo, ec)) ++n;
  }
  return n;
}

}  // namespace lurvana::diagnostico
