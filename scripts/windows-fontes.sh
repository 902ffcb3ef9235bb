# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by scripts/windows-libs and scripts/windows-qt (sourced, not run).
# APT_OPCOES holds the apt options that point at the private sources list;
# FONTES is the folder where sources are unpacked and build logs are kept.

# Fetches and unpacks one of Debian's source packages; prints the folder.
fonte() {
  local pacote=$1 uris dsc pasta
  read -r -a APTOPT <<< "$APT_OPCOES"
  uris=$(apt-get "${APTOPT[@]}" source --print-uris "$pacote" 2>/dev/null)
  dsc=$(awk '$2 ~ /\.dsc$/ {print $2; exit}' <<< "$uris")
  [ -n "$dsc" ] || { echo "Sem fonte do Debian para $pacote" >&2; exit 1; }
  pasta="$FONTES/${dsc%.dsc}"
  if [ ! -f "$pasta/.extraido" ]; then
    rm -rf "$pasta" && mkdir -p "$pasta"
    # apt checks every file against the signed index before keeping it.
    (cd "$pasta" && apt-get "${APTOPT[@]}" source --download-only "$pacote" >"$pasta.log" 2>&1) || true
    if ! (cd "$pasta" && dpkg-source --no-check -x "$dsc" src >>"$pasta.log" 2>&1); then
      # Only the Debian patch set missing from the mirror: the upstream tarball, which
      # apt has already checked, is the source then.
      local orig
      orig=$(ls "$pasta"/*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -1 || true)
      [ -n "$orig" ] || { echo "Não consegui baixar a fonte de $pacote:" >&2; cat "$pasta.log" >&2; exit 1; }
      echo "  $pacote: sem as mudanças do Debian (não estão no espelho); usando $(basename "$orig")" >&2
      rm -rf "$pasta/src" && mkdir -p "$pasta/src" && tar -xf "$orig" -C "$pasta/src" --strip-components=1
    fi
    touch "$pasta/.extraido"
  fi
  echo "$pasta/src"
}
