// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The job bodies, one file each (trabalho_*.cpp): each runs on the worker
// with the context the queue handed it, and leaves its outcome there.
#include <optional>
#include <string>
#include <vector>

#include "lurvana/jobs/contexto.h"
#include "lurvana/jobs/job.h"

namespace lurvana {

namespace net {
class Sessao;
}

void trabalho_tsr(Contexto& c, const TrabalhoTsr& j);
void trabalho_galeria(Contexto& c, const TrabalhoGaleria& j);
void trabalho_curseforge(Contexto& c, const TrabalhoCurseForge& j);
void trabalho_direto(Contexto& c, const TrabalhoDireto& j);
void trabalho_local(Contexto& c, const TrabalhoLocal& j);
void trabalho_desinstalar(Contexto& c, const TrabalhoDesinstalar& j);
void trabalho_baixado(Contexto& c, const TrabalhoBaixado& j);
void trabalho_desativar(Contexto& c, const TrabalhoDesativar& j);
void trabalho_procurar_atualizacoes(Contexto& c, const TrabalhoProcurarAtualizacoes& j);
void trabalho_atualizar(Contexto& c, const TrabalhoAtualizar& j);
void trabalho_examinar(Contexto& c, const TrabalhoExaminar& j);
void trabalho_saude(Contexto& c, const TrabalhoSaude& j);
void trabalho_busca(Contexto& c, const TrabalhoBusca& j);
// The game's switches and its thumbnail cache (run as TrabalhoFuncao).
void trabalho_ativar_mods(Contexto& c);
void trabalho_limpar_cache(Contexto& c);
// At start, the first job: the journals a kill left behind, finished or
// undone (install/retomada.h).
void trabalho_retomar(Contexto& c);
// At start: mods switched off in Options.ini, a game update (GameVersion.txt)
// with the script mods older than it, and error reports newer than the last
// one seen, each said in the log.
void trabalho_verificar_jogo(Contexto& c);

// TSR items one after another into one installation (an item and what it
// requires, or the TSR links of a Gallery item).
InstallStats baixar_ids_tsr(Contexto& c, net::Sessao& s, const std::vector<std::string>& ids,
                            const std::string& nome,
                            const std::optional<std::string>& item_principal = std::nullopt);

// The game's Options.ini has CC or script mods off: said in the log and
// "Ativar mods no jogo" offered. After an install (`ao_abrir` false) and when
// the program starts (true). Any thread.
void avisar_mods_desligados(Ui& ui, bool ao_abrir = false);

}  // namespace lurvana
