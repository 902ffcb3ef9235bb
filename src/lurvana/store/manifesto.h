// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The download manifest (itens_baixados.json): what was already downloaded
// (TSR item ids, "cf:{id}" for CurseForge files), so it is not fetched again.
#include <functional>
#include <string>

#include "lurvana/store/json_linear.h"

namespace lurvana::store {

// The manifest's key of a CurseForge file.
std::string chave_arquivo_curseforge(long long file_id);
std::string chave_arquivo_curseforge(const std::string& file_id);

Json load_manifest();
void save_manifest(const Json& manifest);
void atualizar_manifest(const std::function<void(Json&)>& mudar);
// Records that `chave` was downloaded as the file `arquivo`.
void registrar_download(const std::string& chave, const std::string& arquivo);

}  // namespace lurvana::store
