#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes TERCEIROS.md: the name, version, licence and licence text of every
library that travels inside the program (the Windows build links them all
statically; the Linux package links the system's copies).

    scripts/terceiros.py FONTES > TERCEIROS.md
    scripts/terceiros.py --deb TERCEIROS.md > copyright-part

FONTES is the folder where scripts/windows unpacks the Debian sources it
builds (~/.cache/tervalho-windows/fontes). --deb rewrites TERCEIROS.md for a
Debian copyright file: the licences Debian keeps in /usr/share/common-licenses
are named there instead of copied, and the parts only the Windows program
carries (its C runtime, zlib build and certificate list) are left out."""
import glob
import json
import os
import sys

COMUNS = [  # (the licence's first line, its version line, the common file)
    ("GNU GENERAL PUBLIC LICENSE", "Version 2", "GPL-2"),
    ("GNU GENERAL PUBLIC LICENSE", "Version 3", "GPL-3"),
    ("GNU LESSER GENERAL PUBLIC LICENSE", "Version 3", "LGPL-3"),
    ("GNU LESSER GENERAL PUBLIC LICENSE", "Version 2.1", "LGPL-2.1"),
    ("GNU Lesser General Public License", "Version 2.1", "LGPL-2.1"),
    ("Apache License", "Version 2.0", "Apache-2.0"),
    ("Mozilla Public License Version 2.0", "", "MPL-2.0"),
]
SO_WINDOWS = ("## zlib (libz-mingw-w64)", "## MinGW-w64", "## Biblioteca de execução do GCC",
              "## Lista de autoridades certificadoras")
FIM = "END OF TERMS AND CONDITIONS"


def sem_textos_comuns(corpo):
    """A licence block with each full common licence text replaced by its name."""
    for primeira, versao, arquivo in COMUNS:
        inicio = 0
        while (i := corpo.find(primeira, inicio)) >= 0:
            if versao not in corpo[i:i + 300]:
                inicio = i + 1
                continue
            j = corpo.find(FIM, i)
            j = len(corpo) - 1 if j < 0 else j + len(FIM)
            linha = corpo.rfind("\n", 0, i) + 1
            corpo = (corpo[:linha] + "(texto completo em /usr/share/common-licenses/" + arquivo +
                     ")" + corpo[j:])
            inicio = linha + 1
    return corpo


def para_deb(texto):
    """TERCEIROS.md for a Debian copyright file (see above)."""
    saida = []
    for i, secao in enumerate(texto.split("\n## ")):
        if i and ("## " + secao).startswith(SO_WINDOWS):
            continue
        partes = secao.split("```text\n")
        out = partes[0]
        for p in partes[1:]:
            corpo, _, resto = p.partition("```\n")
            out += "```text\n" + sem_textos_comuns(corpo) + "```\n" + resto
        saida.append(out)
    return "\n## ".join(saida)


if sys.argv[1] == "--deb":
    with open(sys.argv[2], encoding="utf-8") as f:
        sys.stdout.write(para_deb(f.read()))
    sys.exit(0)

FONTES = sys.argv[1]


def fonte(nome):
    achados = sorted(d for d in glob.glob(os.path.join(FONTES, nome + "_*"))
                     if os.path.isdir(d))
    if not achados:
        sys.exit("sem a fonte de " + nome + " em " + FONTES)
    d = achados[-1]
    versao = os.path.basename(d).split("_", 1)[1]
    return os.path.join(d, "src"), versao


def ler(*partes):
    with open(os.path.join(*partes), encoding="utf-8", errors="replace") as f:
        return f.read().strip("\n")


def bloco(texto):
    return "```text\n" + texto.replace("```", "'''") + "\n```\n"


saida = []
escrever = saida.append

escrever("# Componentes de terceiros\n")
escrever("O Tervalho e CC é software livre sob a GNU General Public License, versão 3 ou "
         "(a seu critério) qualquer versão posterior: veja `LICENSE`. O programa leva "
         "dentro de si as bibliotecas abaixo, cada uma sob a sua própria licença, cujo "
         "texto segue. O código-fonte de cada uma é o do pacote-fonte do Debian 12 "
         "indicado pela versão; o do programa está no seu repositório.\n")
escrever("O programa para Windows liga o Qt estaticamente. A LGPL-3.0 do Qt permite isso "
         "porque todo o código do programa está publicado: quem quiser pode reconstruí-lo "
         "com outra versão do Qt (veja o README, \"scripts/windows\").\n")

qt, vqt = fonte("qt6-base")
lib = [
    ("libcurl", "curl", "curl", ["COPYING"]),
    ("libarchive", "libarchive", "BSD-2-Clause", ["COPYING"]),
    ("RE2", "re2", "BSD-3-Clause", ["LICENSE"]),
    ("libqrencode", "qrencode", "LGPL-2.1-or-later", ["COPYING"]),
    ("JSON for Modern C++ (nlohmann/json)", "nlohmann-json3", "MIT", ["LICENSE.MIT"]),
    ("liblzma (XZ Utils)", "xz-utils", "0BSD / domínio público", ["COPYING"]),
    ("libbzip2", "bzip2", "bzip2-1.0.6", ["LICENSE"]),
]

escrever("## Qt " + vqt.split("+")[0] + " (qtbase)\n")
escrever("- Versão: " + vqt + "\n- Licença: LGPL-3.0-only (o texto da GPL-3.0, que ela "
         "incorpora, está em `LICENSE`)\n- Usado para: a janela, os textos, a imagem do código "
         "QR e a conversa entre duas cópias do programa\n")
escrever(bloco(ler(qt, "LICENSES", "LGPL-3.0-only.txt")))

# The parts of Qt's own third-party code that the modules the program links
# (Core, Gui, Widgets, Network; no OpenGL, Vulkan, D-Bus or FreeType; JPEG
# for the items' thumbnails) compile in.
QT_PARTES = ["src/3rdparty/double-conversion", "src/3rdparty/harfbuzz-ng", "src/3rdparty/libpng",
             "src/3rdparty/libjpeg",
             "src/3rdparty/pcre2", "src/3rdparty/zlib", "src/3rdparty/md4c",
             "src/3rdparty/tinycbor", "src/3rdparty/sha1", "src/3rdparty/sha3",
             "src/3rdparty/md4", "src/3rdparty/md5", "src/3rdparty/blake2",
             "src/3rdparty/rfc6234", "src/3rdparty/easing", "src/3rdparty/icc",
             "src/3rdparty/libpsl", "src/corelib/text", "src/corelib/kernel",
             "src/corelib/tools", "src/gui/painting", "src/gui/text", "src/network/kernel"]
for parte in QT_PARTES:
    pasta = os.path.join(qt, parte)
    dados = json.loads(ler(pasta, "qt_attribution.json"), strict=False)
    for d in dados if isinstance(dados, list) else [dados]:
        escrever("### " + d["Name"] + " (dentro do Qt)\n")
        escrever("- Versão: " + d.get("Version", "a do Qt " + vqt) + "\n- Licença: " +
                 d.get("LicenseId", d.get("License", "")) + "\n")
        if d.get("Copyright"):
            escrever(bloco(d["Copyright"]))
        arquivos = d.get("LicenseFiles") or [d.get("LicenseFile")]
        for a in arquivos:
            if a and os.path.exists(os.path.join(pasta, a)):
                escrever(bloco(ler(pasta, a)))

for nome, pacote, licenca, arquivos in lib:
    src, versao = fonte(pacote)
    escrever("## " + nome + "\n")
    escrever("- Versão: " + versao + "\n- Licença: " + licenca + "\n")
    for a in arquivos:
        escrever(bloco(ler(src, a)))

escrever("## zlib (libz-mingw-w64)\n")
escrever("- Licença: Zlib\n")
escrever(bloco(ler("/usr/share/doc/libz-mingw-w64-dev/copyright")))
escrever("## MinGW-w64 (o ambiente de execução do programa para Windows)\n")
escrever("- Licença: ZPL-2.1, MIT e domínio público, conforme cada parte\n")
escrever(bloco(ler("/usr/share/doc/mingw-w64-common/copyright")))
escrever("## Biblioteca de execução do GCC (libstdc++, libgcc)\n")
escrever("- Licença: GPL-3.0-or-later com a GCC Runtime Library Exception 3.1, que "
         "dispensa o programa de condições por levá-la dentro de si\n")
escrever("## Lista de autoridades certificadoras da Mozilla (programa para Windows)\n")
escrever("- Origem: o pacote ca-certificates do Debian\n- Licença: MPL-2.0\n")
escrever(bloco(ler("/usr/share/common-licenses/MPL-2.0")))

sys.stdout.write("\n".join(saida))
