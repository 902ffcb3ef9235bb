// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/config/opcoes_jogo.h"

#include <filesystem>
#include <vector>

#include "lurvana/config/ambiente.h"
#include "lurvana/config/pasta_jogo.h"
#include "lurvana/erros.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/store.h"
#include "lurvana/text/texto.h"

namespace lurvana::config {

namespace fs = std::filesystem;

namespace {

fs::path arquivo_opcoes() {
  auto d = ts4_dir();
  if (!d) throw InstallError("Pasta do The Sims 4 não encontrada.");
  return *d / "Options.ini";
}

}  // namespace

bool jogo_aberto() { return platform::processo_rodando(ambiente().processos_jogo); }

void exigir_jogo_fechado(const std::string& acao) {
  if (jogo_aberto())
    throw InstallError("O The Sims 4 está aberto: feche o jogo antes de " + acao + ".");
}

std::optional<OpcoesMods> ler_opcoes_mods() {
  auto d = ts4_dir();
  if (!d) return std::nullopt;
  auto t = store::ler_bytes(*d / "Options.ini");
  if (!t) return std::nullopt;
  return ler_opcoes_mods_texto(*t);
}

void ativar_mods_no_jogo() {
  exigir_jogo_fechado("ativar os mods");
  const fs::path arquivo = arquivo_opcoes();
  std::error_code ec;
  const auto t = store::ler_bytes(arquivo, &ec);
  if (!t) throw erro_arquivo("ler", arquivo, ec);
  // A player who marked it read-only did it on purpose: it stays as it is.
  const auto st = fs::status(arquivo, ec);
  if (!ec && (st.permissions() & fs::perms::owner_write) == fs::perms::none) {
    throw InstallError(
        "O Options.ini do jogo está marcado como somente leitura, então não mudei nada. Para "
        "ativar os mods, tire a marca “Somente leitura” do arquivo (em Propriedades) e tente de "
        "novo, ou ative no jogo: Opções do jogo > Outros > “Ativar conteúdo personalizado e "
        "mods”.");
  }
  const std::string novo = ativar_mods_texto(*t);
  if (novo != *t) store::gravar_atomico(arquivo, novo);
}

bool limpar_cache_do_jogo() {
  exigir_jogo_fechado("limpar o cache");
  auto d = ts4_dir();
  if (!d) throw InstallError("Pasta do The Sims 4 não encontrada.");
  const fs::path cache = *d / "localthumbcache.package";
  const std::error_code ec = platform::apagar_arquivo(cache);
  if (ec == std::errc::no_such_file_or_directory) return false;
  if (ec) throw erro_arquivo("apagar", cache, ec);
  return true;
}

}  // namespace lurvana::config
