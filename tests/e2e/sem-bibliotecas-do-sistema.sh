#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a program with the system's libraries hidden (Qt, libcurl, libarchive,
# X11's…): only glibc's own and the graphics drivers' entry points stay, as on
# a system that has nothing else of ours. The portable Linux folder must start
# and work like this.
#   sem-bibliotecas-do-sistema.sh PROGRAM [ARGS…]
set -eu
M=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
caixa=(--die-with-parent --ro-bind / / --dev /dev --proc /proc --bind /tmp /tmp
       --bind-try /run/user /run/user --tmpfs "$M")
for f in "$M"/ld-linux*.so* "$M"/libc.so.* "$M"/libm.so.* "$M"/libdl.so.* "$M"/libpthread.so.* \
  "$M"/librt.so.* "$M"/libresolv.so.* "$M"/libutil.so.* "$M"/libnss_*.so.* "$M"/gconv \
  "$M"/libGL.so.* "$M"/libGLX*.so.* "$M"/libEGL*.so.* "$M"/libOpenGL.so.* "$M"/libGLdispatch.so.* \
  "$M"/libdrm.so.* "$M"/libgbm.so.*; do
  if [ -e "$f" ]; then caixa+=(--ro-bind "$f" "$f"); fi
done
exec bwrap "${caixa[@]}" "$@"
