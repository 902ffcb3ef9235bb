// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which system this build is for, as constants: code outside platform/ asks
// these (`if constexpr (platform::WINDOWS)`) instead of the compiler's macros,
// so every branch is compiled everywhere. The lowest file of the program:
// any layer may include it.

namespace lurvana::platform {

#ifdef _WIN32
inline constexpr bool WINDOWS = true;
#else
inline constexpr bool WINDOWS = false;
#endif

#ifdef __APPLE__
inline constexpr bool MACOS = true;
#else
inline constexpr bool MACOS = false;
#endif

// Linux and the other Unix-like systems that follow the XDG folders.
inline constexpr bool XDG = !WINDOWS && !MACOS;

}  // namespace lurvana::platform
