# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-build for 64-bit Windows with Debian's MinGW-w64 (POSIX thread model:
# the win32 model has no std::thread). Everything is linked statically, so the
# programs run under Wine or on Windows without any DLL beside them.
#
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DTERVALHO_WIN_PREFIX=/where/the/windows/libraries/are -DTERVALHO_UI=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TRIPLO x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TRIPLO}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRIPLO}-g++-posix)
set(CMAKE_RC_COMPILER ${TRIPLO}-windres)

# The libraries built for Windows live in their own prefix; try_compile needs it too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TERVALHO_WIN_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${TRIPLO} ${TERVALHO_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ZLIB_USE_STATIC_LIBS ON)

# Static libcurl, libarchive and liblzma: their headers must not ask for DLL imports.
set(CMAKE_C_FLAGS_INIT "-DCURL_STATICLIB -DLIBARCHIVE_STATIC -DLZMA_API_STATIC")
set(CMAKE_CXX_FLAGS_INIT "-DCURL_STATICLIB -DLIBARCHIVE_STATIC -DLZMA_API_STATIC")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Programs built here run under Wine when CTest starts them.
find_program(TERVALHO_WINE NAMES wine)
if(TERVALHO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TERVALHO_WINE})
endif()
