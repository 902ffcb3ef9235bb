// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's options the player chose (preferencias.json, written atomically).
#include <string>

namespace lurvana::config {

bool preferencia(const std::string& nome, bool padrao);
void definir_preferencia(const std::string& nome, bool valor);

}  // namespace lurvana::config
