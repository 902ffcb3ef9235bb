// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A player's collection, generated: a game folder of N files (packages with
// real indexes, scripts, tray files; mostly small, some of megabytes) with
// planted duplicates, near twins (same size and start, one byte apart at the
// end) and conflicts; with `variado`, also what the health report points at
// (damaged packages and scripts, files too deep, archives, tray files and
// mods in each other's folder, CC sorted into category folders). The same
// sequence every time.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

inline std::uint64_t estado = 0x9E3779B97F4A7C15ull;
inline std::uint64_t aleatorio() {
  estado ^= estado << 13;
  estado ^= estado >> 7;
  estado ^= estado << 17;
  return estado;
}

inline void le32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline std::string bytes_aleatorios(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    const std::uint64_t v = aleatorio();
    std::memcpy(s.data() + i, &v, 8);
  }
  return s;
}

struct Miniatura;
// A package (DBPF 2.1) with `corpo` random bytes and one index entry per
// key; with `foto`, a thumbnail (a CAS part's) after the body.
inline std::string pacote(const std::vector<std::uint64_t>& instancias, std::size_t corpo,
                          const Miniatura* foto = nullptr);
inline std::string pacote_sem_foto(const std::vector<std::uint64_t>& instancias, std::size_t corpo,
                                   std::string indice_extra, const std::string& depois,
                                   std::uint32_t entradas_extra) {
  std::string indice;
  le32(indice, 0);
  for (auto inst : instancias) {
    le32(indice, 0x034AEECB);
    le32(indice, 0);
    le32(indice, static_cast<std::uint32_t>(inst >> 32));
    le32(indice, static_cast<std::uint32_t>(inst));
    le32(indice, 96);
    le32(indice, static_cast<std::uint32_t>(corpo) | 0x80000000u);
    le32(indice, static_cast<std::uint32_t>(corpo));
    le32(indice, 0x00010000);
  }
  indice += indice_extra;
  std::string cab = "DBPF";
  le32(cab, 2);
  le32(cab, 1);
  cab.resize(36, '\0');
  le32(cab, static_cast<std::uint32_t>(instancias.size()) + entradas_extra);
  le32(cab, 0);
  le32(cab, static_cast<std::uint32_t>(indice.size()));
  cab.resize(60, '\0');
  le32(cab, 3);
  le32(cab, static_cast<std::uint32_t>(96 + corpo + depois.size()));
  cab.resize(96, '\0');
  return cab + bytes_aleatorios(corpo) + depois + indice;
}

// A thumbnail as CC carries one: a JPEG's headers (JFIF, a 128×128 frame)
// and 6–14 KB of data, stored as it is, zlib-compressed or with the game's
// own compression (by `i`); from a generator of its own, so a tree with
// thumbnails has the same files otherwise.
struct Miniatura {
  std::string armazenado;
  std::uint32_t memoria = 0;
  std::uint16_t compressao = 0;
};
// `d` zlib-compressed at `nivel`.
inline std::string zlib(const std::string& d, int nivel) {
  uLongf z = compressBound(static_cast<uLong>(d.size()));
  std::string out(z, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &z, reinterpret_cast<const Bytef*>(d.data()),
            static_cast<uLong>(d.size()), nivel);
  out.resize(z);
  return out;
}

inline Miniatura miniatura(int i) {
  std::uint64_t e = 0x2545F4914F6CDD1Dull ^ static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull;
  auto prox = [&e] {
    e ^= e << 13;
    e ^= e >> 7;
    e ^= e << 17;
    return e;
  };
  std::string j =
      std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x48\x00\x48\x00\x00", 20);
  j += std::string("\xFF\xC0\x00\x11\x08\x00\x80\x00\x80\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01",
                   19);
  j += std::string("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 14);
  const std::size_t n = 6000 + prox() % 8000;
  for (std::size_t k = 0; k < n; k += 8) {
    const std::uint64_t v = prox();
    j.append(reinterpret_cast<const char*>(&v), 8);
  }
  j += "\xFF\xD9";
  Miniatura m;
  m.memoria = static_cast<std::uint32_t>(j.size());
  switch (i % 3) {
    case 1:
      m.armazenado = zlib(j, 1);
      m.compressao = 0x5A42;
      break;
    case 2: {
      // RefPack of literals only: blocks of 112, then the end code.
      std::string r = "\x10\xFB";
      r.push_back(static_cast<char>(j.size() >> 16));
      r.push_back(static_cast<char>((j.size() >> 8) & 0xFF));
      r.push_back(static_cast<char>(j.size() & 0xFF));
      std::size_t k = 0;
      while (j.size() - k > 3) {
        const std::size_t b = std::min<std::size_t>(112, (j.size() - k) & ~std::size_t{3});
        r.push_back(static_cast<char>(0xE0 + (b - 4) / 4));
        r += j.substr(k, b);
        k += b;
      }
      r.push_back(static_cast<char>(0xFC + (j.size() - k)));
      m.armazenado = r + j.substr(k);
      m.compressao = 0xFFFF;
      break;
    }
    default:
      m.armazenado = std::move(j);
  }
  return m;
}

inline std::uint32_t crc32(const std::string& d) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : d) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

inline void le16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}

// A script mod: a ZIP with one stored member of `n` random bytes.
inline std::string script(std::size_t n) {
  const std::string dados = bytes_aleatorios(n), nome = "mod.pyc";
  const std::uint32_t crc = crc32(dados);
  std::string local = "PK\x03\x04";
  le16(local, 20), le16(local, 0), le16(local, 0), le16(local, 0), le16(local, 0);
  le32(local, crc), le32(local, static_cast<std::uint32_t>(n)),
      le32(local, static_cast<std::uint32_t>(n));
  le16(local, static_cast<std::uint16_t>(nome.size())), le16(local, 0);
  local += nome + dados;
  std::string central = "PK\x01\x02";
  le16(central, 20), le16(central, 20), le16(central, 0), le16(central, 0), le16(central, 0),
      le16(central, 0);
  le32(central, crc), le32(central, static_cast<std::uint32_t>(n)),
      le32(central, static_cast<std::uint32_t>(n));
  le16(central, static_cast<std::uint16_t>(nome.size())), le16(central, 0), le16(central, 0),
      le16(central, 0), le16(central, 0);
  le32(central, 0), le32(central, 0);
  central += nome;
  std::string fim = "PK\x05\x06";
  le16(fim, 0), le16(fim, 0), le16(fim, 1), le16(fim, 1);
  le32(fim, static_cast<std::uint32_t>(central.size()));
  le32(fim, static_cast<std::uint32_t>(local.size()));
  le16(fim, 0);
  return local + central + fim;
}

inline std::string pacote(const std::vector<std::uint64_t>& instancias, std::size_t corpo,
                          const Miniatura* foto) {
  if (!foto) return pacote_sem_foto(instancias, corpo, {}, {}, 0);
  std::string e;
  le32(e, 0x3C1AF1F2);
  le32(e, 0);
  le32(e, 0);
  le32(e, 1);
  le32(e, static_cast<std::uint32_t>(96 + corpo));
  le32(e, static_cast<std::uint32_t>(foto->armazenado.size()) | 0x80000000u);
  le32(e, foto->memoria);
  le16(e, foto->compressao);
  le16(e, 1);
  return pacote_sem_foto(instancias, corpo, e, foto->armazenado, 1);
}

inline std::size_t tamanho_sorteado() {
  const auto r = aleatorio() % 1000;
  if (r < 750) return 2000 + aleatorio() % 38000;    // most CC: a few KB
  if (r < 980) return 40000 + aleatorio() % 160000;  // hair, clothes with textures
  return 1000000 + aleatorio() % 3000000;            // big builds, script mods
}

struct Gerado {
  std::uintmax_t bytes = 0;
  int duplicatas = 0, gemeos = 0, conflitos = 0, miniaturas = 0;
};

// What the health report points at besides duplicates and conflicts: a few
// of each kind, written below `jogo`.
inline void plantar_problemas(const fs::path& jogo, Gerado& g) {
  auto escrever = [&](const fs::path& p, const std::string& dados) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << dados;
    g.bytes += dados.size();
  };
  const fs::path mods = jogo / "Mods", tray = jogo / "Tray";
  const std::string html = "<!DOCTYPE html>\n<html><head><title>Download</title></head></html>";
  for (int i = 0; i < 6; ++i)
    escrever(mods / "Baixados" / ("pagina " + std::to_string(i) + ".package"), html);
  for (int i = 0; i < 3; ++i)
    escrever(mods / "Baixados" / ("vazio " + std::to_string(i) + ".package"), "");
  const std::string inteiro = pacote({aleatorio(), aleatorio()}, 3000);
  for (int i = 0; i < 2; ++i)
    escrever(mods / "Baixados" / ("cortado " + std::to_string(i) + ".package"),
             inteiro.substr(0, 1500));
  for (int i = 0; i < 3; ++i)
    escrever(mods / ("script quebrado " + std::to_string(i) + ".ts4script"), html);
  for (int i = 0; i < 10; ++i)
    escrever(mods / "a" / "b" / "c" / "d" / "e" / "f" / ("fundo " + std::to_string(i) + ".package"),
             pacote({aleatorio()}, 2000));
  for (int i = 0; i < 4; ++i)
    escrever(mods / "Scripts" / "MeuMod" / ("fundo " + std::to_string(i) + ".ts4script"),
             script(4000));
  for (int i = 0; i < 4; ++i)
    escrever(mods / ("esquecido " + std::to_string(i) + ".zip"), bytes_aleatorios(5000));
  for (int i = 0; i < 5; ++i) {
    const std::string id = "0x0000000" + std::to_string(i) + "!0x00ab" + std::to_string(i);
    escrever(mods / "Casas" / (id + ".trayitem"), bytes_aleatorios(300));
    escrever(mods / "Casas" / (id + ".blueprint"), bytes_aleatorios(3000));
  }
  for (int i = 0; i < 3; ++i)
    escrever(tray / ("perdido " + std::to_string(i) + ".package"), pacote({aleatorio()}, 2000));
  // CC sorted into category folders, with a conflict inside them.
  const std::uint64_t comum = aleatorio();
  for (int i = 0; i < 30; ++i)
    escrever(mods / "CAS" / "Cabelos" / ("Criadora " + std::to_string(i % 6)) /
                 ("cabelo " + std::to_string(i) + ".package"),
             pacote({i % 10 == 0 ? comum : aleatorio(), aleatorio()}, 4000));
}

// With `miniaturas`, a third of the packages carry a thumbnail (the same
// files otherwise).
inline Gerado gerar(const fs::path& jogo, int n, bool miniaturas = false) {
  Gerado g;
  std::vector<fs::path> pacotes;
  std::vector<std::uint64_t> chaves_de;
  for (int i = 0; i < n; ++i) {
    const auto r = aleatorio() % 1000;
    fs::path pasta = jogo / "Mods" / ("Criador " + std::to_string(aleatorio() % 500));
    if (aleatorio() % 3 == 0) pasta /= "Recolors " + std::to_string(aleatorio() % 4);
    fs::create_directories(pasta);
    fs::path arquivo;
    std::string dados;
    if (r < 20 && !pacotes.empty()) {
      // The same file downloaded twice, under another name.
      const fs::path& de = pacotes[aleatorio() % pacotes.size()];
      arquivo = pasta / ("copia " + std::to_string(i) + ".package");
      fs::copy_file(de, arquivo, fs::copy_options::overwrite_existing);
      g.bytes += fs::file_size(arquivo);
      ++g.duplicatas;
      continue;
    }
    if (r < 30 && !pacotes.empty()) {
      // A near twin: the same size and start, one byte apart at the end.
      const fs::path& de = pacotes[aleatorio() % pacotes.size()];
      std::ifstream in(de, std::ios::binary);
      dados.assign(std::istreambuf_iterator<char>(in), {});
      // The byte just before the index (the header says where it is): still a package.
      std::uint32_t onde = 0;
      std::memcpy(&onde, dados.data() + 64, 4);
      dados[onde - 1] = static_cast<char>(dados[onde - 1] ^ 1);
      arquivo = pasta / ("gemeo " + std::to_string(i) + ".package");
      ++g.gemeos;
    } else if (r < 60) {
      arquivo = jogo / "Tray" / ("0x00000000!0x" + std::to_string(1000000 + i) + ".trayitem");
      fs::create_directories(arquivo.parent_path());
      dados = bytes_aleatorios(2000 + aleatorio() % 60000);
    } else if (r < 80) {
      arquivo = pasta / ("script " + std::to_string(i) + ".ts4script");
      dados = script(tamanho_sorteado());
    } else {
      std::vector<std::uint64_t> chaves;
      for (int k = 0; k < 8; ++k) chaves.push_back(aleatorio());
      if (r < 90 && !chaves_de.empty()) {
        chaves[0] = chaves_de[aleatorio() % chaves_de.size()];  // overrides another's resource
        ++g.conflitos;
      }
      chaves_de.push_back(chaves[1]);
      arquivo = pasta / ("cc " + std::to_string(i) + ".package");
      const std::size_t corpo = tamanho_sorteado();
      if (miniaturas && i % 3 == 0) {
        const Miniatura m = miniatura(i);
        dados = pacote(chaves, corpo, &m);
        ++g.miniaturas;
      } else {
        dados = pacote(chaves, corpo);
      }
      pacotes.push_back(arquivo);
    }
    std::ofstream(arquivo, std::ios::binary) << dados;
    g.bytes += dados.size();
  }
  return g;
}

}  // namespace bench
