// SPDX-License-Identifier: GPL-3.0-or-later
// Library jobs: turning items off and on.
#include "lurvana/config/ambiente.h"
#include "lurvana/install/biblioteca.h"
#include "lurvana/jobs/corpos.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/store/json_linear.h"
#include "lurvana/store/registro.h"
#include "lurvana/store/store.h"

namespace lurvana {

namespace {

// What the last "Desativar todos" took out, until "Ativar todos" brings it back.
std::filesystem::path arquivo_dos_todos() {
  return config::app_dir() / "desativados_por_todos.json";
}

std::vector<std::string> tirados_por_todos() {
  std::vector<std::string> r;
  const auto j = store::ler_objeto_json(arquivo_dos_todos());
  if (!j) return r;
  if (auto it = j->find("itens"); it != j->end() && it->is_array()) {
    for (const auto& n : *it) {
      if (n.is_string()) r.push_back(n.get<std::string>());
    }
  }
  return r;
}

void anotar_tirados(const std::vector<std::string>& nomes) {
  if (nomes.empty()) {
    std::error_code ec;
    std::filesystem::remove(arquivo_dos_todos(), ec);
    return;
  }
  store::Json j = store::Json::object();
  j["itens"] = nomes;
  store::gravar_atomico(arquivo_dos_todos(), j.dump(1));
}

// Those of `nomes` the registry says are off now.
std::vector<std::string> desativados_agora(const std::vector<std::string>& nomes) {
  std::vector<std::string> r;
  store::registro().ler([&](const store::Registro& reg, const store::IndiceRegistro&) {
    for (const auto& n : nomes) {
      const auto* e = reg.achar(n);
      if (e && e->desativado) r.push_back(n);
    }
  });
  return r;
}

}  // namespace

void trabalho_desativar(Contexto& c, const TrabalhoDesativar& dados) {
  c.ui.set_status(dados.ativar ? "Ativando…" : "Desativando…", Tom::trabalhando);
  std::vector<std::string> nomes = dados.nomes;
  std::vector<std::string> ja_fora;  // Desativar todos: off before it ran
  if (dados.todos && dados.ativar) {
    // Exactly what Desativar todos took out (all that is off, when nothing
    // was written down: a library from before).
    if (auto tirados = tirados_por_todos(); !tirados.empty()) nomes = desativados_agora(tirados);
  } else if (dados.todos) {
    ja_fora = tirados_por_todos();
  }
  biblioteca::Mudanca m;
  try {
    m = dados.ativar ? biblioteca::ativar(nomes, c.log_fn())
                     : biblioteca::desativar(nomes, c.log_fn());
  } catch (const LurvanaError& e) {
    c.falha(e.what());
    c.concluir({}, "", false);
    return;
  }
  if (dados.todos) {
    if (dados.ativar) {
      // What could not come back stays written down for the next try.
      anotar_tirados(desativados_agora(nomes));
    } else {
      std::vector<std::string> tirados = desativados_agora(nomes);
      tirados.insert(tirados.begin(), ja_fora.begin(), ja_fora.end());
      anotar_tirados(tirados);
    }
  }
  std::string linha = "\n" + std::to_string(m.itens) + " item(ns) " +
                      (dados.ativar ? "ativado(s)" : "desativado(s)") + ", " +
                      std::to_string(m.movidos) + " arquivo(s) movido(s).";
  if (m.faltando > 0) linha += " (" + std::to_string(m.faltando) + " já não existiam.)";
  c.log(linha);
  // Each refusal or failure was said above, file by file.
  if (m.falhas > 0) c.marcar_falha(std::to_string(m.falhas) + " arquivo(s) não foram movidos.");
  c.concluir({}, dados.ativar ? "Pronto. Itens ativados!" : "Pronto. Itens desativados!", false);
}

}  // namespace lurvana
