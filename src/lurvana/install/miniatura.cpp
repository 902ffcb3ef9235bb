// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/install/miniatura.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "lurvana/erros.h"
#include "lurvana/limites.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/json_linear.h"
#include "lurvana/text/texto.h"

namespace lurvana::miniatura {

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t ZLIB = 0x5A42;
constexpr std::uint16_t REFPACK = 0xFFFF;
constexpr std::uint16_t REFPACK_ANTIGO = 0xFFFE;  // the same stream, written by older tools

std::uint32_t be32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The width and height a JPEG's frame header gives; nothing when its
// markers run out before one.
std::optional<std::pair<int, int>> dimensoes_jpeg(std::string_view d) {
  const unsigned char* p = bytes(d);
  if (d.size() < 4 || p[0] != 0xFF || p[1] != 0xD8) return std::nullopt;
  std::size_t i = 2;
  while (i + 4 <= d.size()) {
    if (p[i] != 0xFF) return std::nullopt;
    const unsigned char marca = p[i + 1];
    if (marca == 0xFF) {  // fill bytes
      ++i;
      continue;
    }
    if (marca == 0xD9 || marca == 0xDA) return std::nullopt;  // the image's end, or its data
    const std::size_t n = static_cast<std::size_t>(p[i + 2]) << 8 | p[i + 3];
    if (n < 2 || n > d.size() - i - 2) return std::nullopt;
    // Frame headers: every SOF but DHT (C4), JPG (C8) and DAC (CC).
    if (marca >= 0xC0 && marca <= 0xCF && marca != 0xC4 && marca != 0xC8 && marca != 0xCC) {
      if (n < 7) return std::nullopt;
      const int altura = p[i + 5] << 8 | p[i + 6];
      const int largura = p[i + 7] << 8 | p[i + 8];
      return std::make_pair(largura, altura);
    }
    i += 2 + n;
  }
  return std::nullopt;
}

constexpr unsigned char ASSINATURA_PNG[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool eh_png(std::string_view d) {
  return d.size() >= 8 && std::memcmp(d.data(), ASSINATURA_PNG, 8) == 0;
}

std::optional<std::pair<int, int>> dimensoes_png(std::string_view d) {
  if (!eh_png(d) || d.size() < 24 || std::memcmp(d.data() + 12, "IHDR", 4) != 0)
    return std::nullopt;
  const std::uint32_t l = be32(bytes(d) + 16), a = be32(bytes(d) + 20);
  if (l > 0x7FFFFFFF || a > 0x7FFFFFFF) return std::nullopt;
  return std::make_pair(static_cast<int>(l), static_cast<int>(a));
}

template <class T>
std::optional<T> falha(std::string* motivo, const char* m) {
  if (motivo) *motivo = m;
  return std::nullopt;
}

bool dentro_dos_limites(const std::pair<int, int>& d) {
  return d.first > 0 && d.second > 0 && d.first <= limites::MINIATURA_MAX_LADO &&
         d.second <= limites::MINIATURA_MAX_LADO;
}

// Up to `maximo` bytes of a file from `posicao`.
std::optional<std::string> ler_trecho(const fs::path& arquivo, std::uint64_t posicao,
                                      std::size_t n) {
  std::error_code ec;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(platform::abrir_leitura(arquivo, ec),
                                                    &std::fclose);
  if (!f || platform::posicionar(f.get(), posicao) != 0) return std::nullopt;
  std::string b(n, '\0');
  if (std::fread(b.data(), 1, n, f.get()) != n) return std::nullopt;
  return b;
}

}  // namespace

std::optional<std::string> descomprimir_refpack(std::string_view dados, std::size_t maximo) {
  const unsigned char* p = bytes(dados);
  const std::size_t n = dados.size();
  // Header: flags, 0xFB, then the sizes (3 bytes each, 4 with the large
  // flag), big-endian: the compressed size first when its flag is set.
  if (n < 2 || p[1] != 0xFB || (p[0] & 0x3E) != 0x10) return std::nullopt;
  const std::size_t largura = (p[0] & 0x80) ? 4 : 3;
  std::size_t i = 2 + ((p[0] & 0x01) ? largura : 0);
  if (n < i + largura) return std::nullopt;
  std::size_t esperado = 0;
  for (std::size_t k = 0; k < largura; ++k) esperado = esperado << 8 | p[i + k];
  i += largura;
  if (esperado > maximo) return std::nullopt;
  std::string out;
  out.reserve(esperado);
  for (;;) {
    if (i >= n) return std::nullopt;  // cut before the end code
    const unsigned b0 = p[i];
    std::size_t literais = 0, copia = 0, distancia = 0, usa = 1;
    bool fim = false;
    if (b0 < 0x80) {
      usa = 2;
      if (n - i < usa) return std::nullopt;
      literais = b0 & 0x03;
      copia = ((b0 & 0x1C) >> 2) + 3;
      distancia = ((b0 & 0x60) << 3) + p[i + 1] + 1;
    } else if (b0 < 0xC0) {
      usa = 3;
      if (n - i < usa) return std::nullopt;
      literais = (p[i + 1] & 0xC0) >> 6;
      copia = (b0 & 0x3F) + 4;
      distancia = ((p[i + 1] & 0x3Fu) << 8) + p[i + 2] + 1;
    } else if (b0 < 0xE0) {
      usa = 4;
      if (n - i < usa) return std::nullopt;
      literais = b0 & 0x03;
      copia = ((b0 & 0x0Cu) << 6) + p[i + 3] + 5;
      distancia = ((b0 & 0x10u) << 12) + (static_cast<std::size_t>(p[i + 1]) << 8) + p[i + 2] + 1;
    } else if (b0 < 0xFC) {
      literais = ((b0 & 0x1F) << 2) + 4;
    } else {
      literais = b0 & 0x03;
      fim = true;
    }
    i += usa;
    if (literais > n - i || literais > esperado - out.size()) return std::nullopt;
    out.append(dados.substr(i, literais));
    i += literais;
    if (copia) {
      if (distancia > out.size() || copia > esperado - out.size()) return std::nullopt;
      // Byte by byte: a copy may run into what it is writing.
      const std::size_t de = out.size() - distancia;
      for (std::size_t k = 0; k < copia; ++k) out.push_back(out[de + k]);
    }
    if (fim) break;
  }
  if (out.size() != esperado) return std::nullopt;
  return out;
}

std::optional<std::string> descomprimir_zlib(std::string_view dados, std::size_t esperado,
                                             std::size_t maximo) {
  if (esperado == 0 || esperado > maximo) return std::nullopt;
  std::string out(esperado, '\0');
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(bytes(dados));
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(dados.size(), 0xFFFFFFFFu));
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int r = inflate(&z, Z_FINISH);
  const auto feitos = z.total_out;
  inflateEnd(&z);
  if (r != Z_STREAM_END || feitos != esperado) return std::nullopt;
  return out;
}

std::optional<Imagem> ler_imagem(std::string_view d, std::string* motivo) {
  if (d.size() > limites::MINIATURA_MAX_BYTES) return falha<Imagem>(motivo, "imagem grande demais");
  Imagem im;
  if (eh_png(d)) {
    const auto dim = dimensoes_png(d);
    if (!dim) return falha<Imagem>(motivo, "PNG cortado ou danificado");
    if (!dentro_dos_limites(*dim)) return falha<Imagem>(motivo, "imagem grande demais");
    im.formato = Formato::png;
    im.largura = dim->first;
    im.altura = dim->second;
    im.dados = std::string(d);
    return im;
  }
  const auto dim = dimensoes_jpeg(d);
  if (!dim) return falha<Imagem>(motivo, "não é uma imagem (nem JPEG nem PNG)");
  if (!dentro_dos_limites(*dim)) return falha<Imagem>(motivo, "imagem grande demais");
  im.formato = Formato::jpeg;
  im.largura = dim->first;
  im.altura = dim->second;
  // The game's tools put the alpha mask (a PNG) in a block of its own after
  // the JFIF header: "ALFA", its size (big-endian), the PNG.
  if (d.size() >= 32 && std::memcmp(d.data() + 24, "ALFA", 4) == 0) {
    const std::uint32_t n = be32(bytes(d) + 28);
    const std::string_view alfa = d.substr(32, std::min<std::size_t>(n, d.size() - 32));
    const auto dim_alfa = dimensoes_png(alfa);
    if (n > d.size() - 32 || !dim_alfa) return falha<Imagem>(motivo, "máscara (ALFA) cortada");
    if (*dim_alfa == *dim) im.alfa = std::string(alfa);  // a mask of another size is left out
  }
  im.dados = std::string(d);
  return im;
}

std::optional<Imagem> ler_recurso(std::string_view armazenado, const dbpf::Local& local,
                                  std::string* motivo) {
  switch (local.compressao) {
    case 0:
      return ler_imagem(armazenado, motivo);
    case ZLIB: {
      auto d = descomprimir_zlib(armazenado, local.memoria, limites::MINIATURA_MAX_BYTES);
      if (!d)
        return falha<Imagem>(motivo, "miniatura compactada (zlib) danificada ou grande demais");
      return ler_imagem(*d, motivo);
    }
    case REFPACK:
    case REFPACK_ANTIGO: {
      auto d = descomprimir_refpack(armazenado, limites::MINIATURA_MAX_BYTES);
      if (!d) return falha<Imagem>(motivo, "miniatura compactada danificada ou grande demais");
      return ler_imagem(*d, motivo);
    }
    default:
      return falha<Imagem>(motivo, "miniatura com uma compressão desconhecida");
  }
}

std::optional<Imagem> ler_do_pacote(const fs::path& pacote, const dbpf::Local& local,
                                    std::string* motivo) {
  if (local.bytes > limites::MINIATURA_MAX_BYTES)
    return falha<Imagem>(motivo, "miniatura grande demais");
  auto b = ler_trecho(pacote, local.posicao, local.bytes);
  if (!b) return falha<Imagem>(motivo, "miniatura cortada");
  return ler_recurso(*b, local, motivo);
}

namespace {

// The tray's preview files: the household's, a Sim's, a lot's, a room's.
bool previa_da_bandeja(const std::string& ext) {
  return ext == ".hhi" || ext == ".sgi" || ext == ".bpi" || ext == ".rmi";
}

bool arquivo_de_imagem(const std::string& ext) {
  return ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

}  // namespace

std::optional<Imagem> ler_da_bandeja(const fs::path& arquivo) {
  auto b = store::ler_inicio(arquivo, limites::BANDEJA_IMAGEM_MAX_BYTES);
  if (!b) return std::nullopt;
  // A JPEG follows a short header of the game's: its first marker is the start.
  const auto soi = std::string_view(*b).substr(0, 4096).find("\xFF\xD8\xFF");
  if (soi == std::string_view::npos) return std::nullopt;
  return ler_imagem(std::string_view(*b).substr(soi));
}

std::optional<Imagem> ler_de_arquivo(const fs::path& arquivo, std::string* motivo) {
  const std::string ext = text::lower_ascii(text::extensao(text::path_to_utf8(arquivo.filename())));
  if (ext == ".package") {
    const auto local = dbpf::miniatura_em_cache(arquivo);
    if (!local) return falha<Imagem>(motivo, "o pacote não tem miniatura");
    return ler_do_pacote(arquivo, *local, motivo);
  }
  if (previa_da_bandeja(ext)) return ler_da_bandeja(arquivo);
  if (arquivo_de_imagem(ext)) {
    auto b = store::ler_inicio(arquivo, limites::MINIATURA_MAX_BYTES + 1);
    if (!b) return falha<Imagem>(motivo, "não consegui ler a imagem");
    return ler_imagem(*b, motivo);
  }
  return falha<Imagem>(motivo, "arquivo sem imagem");
}

bool pode_ter_imagem(std::string_view nome) {
  const std::string ext = text::lower_ascii(text::extensao(nome));
  return ext == ".package" || previa_da_bandeja(ext) || arquivo_de_imagem(ext);
}

}  // namespace lurvana::miniatura
