// SPDX-License-Identifier: GPL-3.0-or-later
// The TSR page reader on generated 2 MiB and 4 MiB pages full of id pairs and
// blocks. Prints the best of five runs for each and their ratio (the page
// twice as large should take at most about twice as long).
#include <chrono>
#include <cstdio>
#include <string>

#include "lurvana/sites/tsr.h"
#include "lurvana/text/web.h"
#include "rodadas.h"

static std::string gerar(std::size_t bytes) {
  std::string p = "<html><head><title>The Sims Resource - Casa &amp; Jardim</title></head><body>";
  unsigned n = 0;
  while (p.size() < bytes) {
    unsigned outro = 2000000 + n % 900000;
    p += "<div data-x=\"{&quot;itemId&quot;: " + std::to_string(outro) +
         ", &quot;title&quot;: &quot;Outro " + std::to_string(n) +
         "&quot;, &quot;requiredDownloadIds&quot;: [" + std::to_string(outro + 1) + ", " +
         std::to_string(outro + 2) +
         "], &quot;requiredDownloadExternalLinks&quot;: []}\"></div>\n"
         "<p>Texto de enchimento com acentos: ação, coração, pão &eacute; &#233; &lt;b&gt;</p>\n";
    ++n;
  }
  // The item itself comes last, so every block before it is looked at and passed over.
  p += "{\"id\": 1234567, \"title\": \"Casa\", \"requiredDownloadIds\": [111111, "
       "222222]}</body></html>";
  return p;
}

static double medir(const std::string& pagina) {
  auto a = std::chrono::steady_clock::now();
  auto texto = lurvana::text::decode_html_references(pagina);
  auto info = lurvana::tsr::ler_pagina(texto, "1234567");
  auto b = std::chrono::steady_clock::now();
  if (info.required_ids.size() != 2) std::fprintf(stderr, "leitura errada!\n");
  return std::chrono::duration<double>(b - a).count();
}

int main() {
  auto p2 = gerar(2u << 20), p4 = gerar(4u << 20);
  // "Ours" is the 4 MiB page, the "reference" the 2 MiB one: the ratio should stay near 2.
  auto r = bench::alternar(
      7, [&] { return medir(p4); }, [&] { return medir(p2); });
  bench::imprimir("leitor da página TSR", "4 MiB", "2 MiB", r, "ms", 1000);
}
