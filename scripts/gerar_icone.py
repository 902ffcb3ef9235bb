#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws src/resources/icone.ico: the header's diamond logo on the header blue,
at 16, 32, 48 and 256 pixels (32-bit BMP entries, no dependencies).
    gerar_icone.py --png N OUT   the same logo as an N x N PNG (the Linux icons)"""
import struct
import sys
import zlib
from pathlib import Path

TOP, RIGHT, BOTTOM, LEFT = "#4ac533", "#8ceb5a", "#269422", "#17691c"
OUTLINE, BG = "#0e4f12", (16, 108, 200)


def rgb(h):
    return tuple(int(h[i:i + 2], 16) for i in (1, 3, 5))


def sign(p, a, b):
    return (p[0] - b[0]) * (a[1] - b[1]) - (a[0] - b[0]) * (p[1] - b[1])


def inside(p, a, b, c):
    d1, d2, d3 = sign(p, a, b), sign(p, b, c), sign(p, c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def pixel(x, y, n):
    # Logo geometry scaled from the 28 x 48 diamond into an n x n square.
    s = n / 56.0
    cx, cy = n / 2, n / 2
    T, R, B, L, M = (cx, cy - 24 * s), (cx + 14 * s * 1.3, cy), (cx, cy + 24 * s), (cx - 14 * s * 1.3, cy), (cx, cy)
    p = (x + 0.5, y + 0.5)
    # Rounded square background in the header blue.
    r = n * 0.18
    dx = max(r - p[0], 0, p[0] - (n - r))
    dy = max(r - p[1], 0, p[1] - (n - r))
    if dx * dx + dy * dy > r * r:
        return (0, 0, 0, 0)
    colour = BG
    for tri, c in (((T, M, L), TOP), ((T, R, M), RIGHT), ((M, R, B), BOTTOM), ((L, M, B), LEFT)):
        if inside(p, *tri):
            colour = rgb(c)
            break
    # Outline: pixels near the diamond's edge.
    if colour != BG:
        edge = abs(p[0] - cx) / (14 * s * 1.3) + abs(p[1] - cy) / (24 * s)
        if edge > 1 - 2.2 / (24 * s):
            colour = rgb(OUTLINE)
    return colour + (255,)


def bmp_entry(n):
    rows = []
    for y in range(n - 1, -1, -1):
        row = b"".join(struct.pack("BBBB", c[2], c[1], c[0], c[3]) for c in (pixel(x, y, n) for x in range(n)))
        rows.append(row)
    mask_row = ((n + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + b"\0" * (mask_row * n)


def main(out):
    sizes = [16, 32, 48, 256]
    images = [bmp_entry(n) for n in sizes]
    data = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, img in zip(sizes, images):
        data += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    data += b"".join(images)
    Path(out).write_bytes(data)


def png(n, out):
    def bloco(tipo, dados):
        return (struct.pack(">I", len(dados)) + tipo + dados +
                struct.pack(">I", zlib.crc32(tipo + dados) & 0xFFFFFFFF))
    linhas = b"".join(b"\0" + b"".join(bytes(pixel(x, y, n)) for x in range(n)) for y in range(n))
    Path(out).write_bytes(b"\x89PNG\r\n\x1a\n" +
                          bloco(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)) +
                          bloco(b"IDAT", zlib.compress(linhas, 9)) + bloco(b"IEND", b""))


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--png":
        png(int(sys.argv[2]), sys.argv[3])
    else:
        main(sys.argv[1] if len(sys.argv) > 1 else "src/resources/icone.ico")
