// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail reader: a package (its index, then its first thumbnail), or
// one thumbnail resource as stored (the first byte picks how: none, zlib,
// RefPack; the next four its size once decompressed). Never crashes; what it
// accepts is a JPEG or PNG within the limits, with a mask that is a PNG.
#include <cstring>

#include "comum.h"
#include "lurvana/install/dbpf.h"
#include "lurvana/install/miniatura.h"
#include "lurvana/limites.h"

namespace {

void conferir(const std::optional<lurvana::miniatura::Imagem>& im, const std::string& motivo) {
  namespace limites = lurvana::limites;
  if (!im) {
    fuzz::exigir(!motivo.empty(), "recusou sem dizer por quê");
    return;
  }
  fuzz::exigir(im->largura > 0 && im->altura > 0, "aceitou uma imagem sem tamanho");
  fuzz::exigir(
      im->largura <= limites::MINIATURA_MAX_LADO && im->altura <= limites::MINIATURA_MAX_LADO,
      "aceitou uma imagem grande demais");
  fuzz::exigir(im->dados.size() <= limites::MINIATURA_MAX_BYTES, "aceitou bytes demais");
  fuzz::exigir(im->alfa.empty() || std::memcmp(im->alfa.data(), "\x89PNG", 4) == 0,
               "a máscara não é um PNG");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  using namespace lurvana;
  const std::string bytes = fuzz::texto(dados, tamanho);
  std::string motivo;
  if (bytes.starts_with("DBPF")) {
    std::vector<dbpf::Local> locais;
    if (!dbpf::ler_indice_bytes(bytes, &motivo, &locais) || locais.empty()) return 0;
    const dbpf::Local& l = locais.front();
    fuzz::exigir(dbpf::eh_miniatura(l.chave.tipo), "deu como miniatura outro recurso");
    if (l.posicao > bytes.size() || l.bytes > bytes.size() - l.posicao) return 0;
    motivo.clear();
    conferir(miniatura::ler_recurso(std::string_view(bytes).substr(l.posicao, l.bytes), l, &motivo),
             motivo);
    return 0;
  }
  if (tamanho < 5) return 0;
  dbpf::Local l;
  l.compressao = dados[0] == 1 ? 0x5A42 : dados[0] == 2 ? 0xFFFF : dados[0] == 3 ? 0x1234 : 0;
  std::memcpy(&l.memoria, dados + 1, 4);
  l.bytes = static_cast<std::uint32_t>(tamanho - 5);
  conferir(miniatura::ler_recurso(std::string_view(bytes).substr(5), l, &motivo), motivo);
  return 0;
}
