// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared pieces of the RE2 patterns. RE2's \s is ASCII only, so white space
// is spelled out with the Unicode classes.
namespace lurvana::text {
inline constexpr const char* WS = R"([\t\n\x{0b}\f\r\x{1c}-\x{1f}\x{85}\p{Z}])";
}
