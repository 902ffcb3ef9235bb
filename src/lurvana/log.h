// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The log callback every client and installer operation takes: one line of
// text, callable from any thread. A line that begins with a line break makes a
// blank line before it; per-file detail lines are indented by four spaces.
#include <functional>
#include <string>

namespace lurvana {

using Log = std::function<void(const std::string&)>;
// Writes to standard output when no callback was given.
void log_linha(const Log& log, const std::string& linha);

}  // namespace lurvana
