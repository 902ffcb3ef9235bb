// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/app/app.h"

int main(int argc, char** argv) { return lurvana::app::executar(argc, argv); }
