#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints a sources list of deb-src lines built from this machine's own apt
configuration: every "deb" entry of sources.list and sources.list.d (one-line
.list files and deb822 .sources files) whose suite belongs to this release
becomes the matching "deb-src" line. So the Windows libraries come from the
same mirror or proxy the machine already uses, and no host is written down.

    fontes-apt.py SUITE [APT_ETC_DIR]
"""
import os
import re
import sys


def opcoes_de(texto):
    """'[signed-by=/x arch=amd64]' -> {'signed-by': '/x', ...}"""
    out = {}
    for par in texto.split():
        if "=" in par:
            k, v = par.split("=", 1)
            out[k.lower()] = v
    return out


def linhas_list(caminho):
    with open(caminho, encoding="utf-8", errors="replace") as f:
        for linha in f:
            linha = linha.split("#", 1)[0].strip()
            if not linha:
                continue
            m = re.match(r"^(deb)\s+(\[[^\]]*\]\s+)?(\S+)\s+(\S+)\s*(.*)$", linha)
            if not m:
                continue
            opcoes = opcoes_de((m.group(2) or "").strip(" []"))
            yield m.group(3), [m.group(4)], m.group(5).split(), opcoes.get("signed-by", "")


def blocos_sources(caminho):
    with open(caminho, encoding="utf-8", errors="replace") as f:
        texto = f.read()
    for bloco in re.split(r"\n\s*\n", texto):
        campos = {}
        atual = None
        for linha in bloco.splitlines():
            if linha.startswith("#") or not linha.strip():
                continue
            if linha[0] in " \t" and atual:
                campos[atual] += " " + linha.strip()
                continue
            if ":" in linha:
                k, v = linha.split(":", 1)
                atual = k.strip().lower()
                campos[atual] = v.strip()
        if "deb" not in campos.get("types", "").split():
            continue
        if campos.get("enabled", "yes").lower() == "no":
            continue
        assinado = campos.get("signed-by", "")
        if "\n" in assinado or " " in assinado.strip():
            assinado = ""  # an inline key: apt checks it against the system's keyrings
        for uri in campos.get("uris", "").split():
            yield uri, campos.get("suites", "").split(), campos.get("components", "").split(), assinado


def main():
    suite = sys.argv[1]
    etc = sys.argv[2] if len(sys.argv) > 2 else "/etc/apt"
    arquivos = []
    principal = os.path.join(etc, "sources.list")
    if os.path.isfile(principal):
        arquivos.append(principal)
    pasta = os.path.join(etc, "sources.list.d")
    if os.path.isdir(pasta):
        arquivos += [os.path.join(pasta, n) for n in sorted(os.listdir(pasta))
                     if n.endswith(".list") or n.endswith(".sources")]
    vistos = set()
    for arq in arquivos:
        entradas = blocos_sources(arq) if arq.endswith(".sources") else linhas_list(arq)
        for uri, suites, componentes, assinado in entradas:
            for s in suites:
                # Only this release's own suites (bookworm, bookworm-updates,
                # bookworm-security): third-party repositories rarely carry sources.
                if s != suite and not s.startswith(suite + "-") and not s.startswith(suite + "/"):
                    continue
                if "main" not in componentes:
                    continue
                chave = (uri, s)
                if chave in vistos:
                    continue
                vistos.add(chave)
                opc = f"[signed-by={assinado}] " if assinado else ""
                print(f"deb-src {opc}{uri} {s} main")
    if not vistos:
        sys.exit("nenhuma fonte do Debian para " + suite + " na configuração do apt")


if __name__ == "__main__":
    main()
