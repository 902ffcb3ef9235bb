// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/store/manifesto.h"

#include "lurvana/config/ambiente.h"
#include "lurvana/store/store.h"

namespace lurvana::store {

namespace {

StoreEmMemoria& cache() {
  // Destroyed after main returns, when the core has stopped every thread.
  static StoreEmMemoria c;
  return c;
}

}  // namespace

std::string chave_arquivo_curseforge(long long file_id) { return "cf:" + std::to_string(file_id); }
std::string chave_arquivo_curseforge(const std::string& file_id) { return "cf:" + file_id; }

Json load_manifest() { return cache().carregar(config::manifest_file()); }
void save_manifest(const Json& manifest) { cache().salvar(config::manifest_file(), manifest); }
void atualizar_manifest(const std::function<void(Json&)>& mudar) {
  cache().atualizar(config::manifest_file(), mudar);
}
void registrar_download(const std::string& chave, const std::string& arquivo) {
  atualizar_manifest([&](Json& m) { m[chave] = arquivo; });
}

}  // namespace lurvana::store
