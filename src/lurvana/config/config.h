// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The configuration: the process's context and paths, the game folder, the
// player's options; and the stores they sit beside.
#include "lurvana/config/ambiente.h"
#include "lurvana/config/pasta_jogo.h"
#include "lurvana/config/preferencias.h"
#include "lurvana/store/manifesto.h"
#include "lurvana/store/registro.h"
#include "lurvana/store/store.h"
