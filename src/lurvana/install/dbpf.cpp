// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/install/dbpf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_set>

#include "lurvana/erros.h"
#include "lurvana/limites.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/text/texto.h"

namespace lurvana::dbpf {

namespace fs = std::filesystem;

namespace {

std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::optional<Cabecalho> ler_cabecalho(const unsigned char* c) {
  // Offsets in the header (little-endian 32-bit words).
  if (std::memcmp(c, "DBPF", 4) != 0) return std::nullopt;
  Cabecalho h;
  h.versao = le32(c + 4);
  h.versao_menor = le32(c + 8);
  h.entradas = le32(c + 36);
  h.tamanho = le32(c + 44);
  h.versao_indice = le32(c + 60);
  h.posicao = le32(c + 64);
  h.posicao_alta = le32(c + 68);
  if (h.posicao == 0) h.posicao = le32(c + 40);  // the old place
  return h;
}

namespace {

constexpr std::size_t CABECALHO = CABECALHO_BYTES;
// Index flags: the field is written once for all entries.
constexpr std::uint32_t TIPO_COMUM = 1, GRUPO_COMUM = 2, INSTANCIA_ALTA_COMUM = 4;
// The file-size word's high bit: compression and "committed" follow (2+2 bytes).
constexpr std::uint32_t TAMANHO_ESTENDIDO = 0x80000000u;
// The compression word of a record that only says the resource was deleted.
constexpr std::uint16_t APAGADO = 0xFFE0;

std::optional<Cabecalho> validar_cabecalho(const unsigned char* c, std::size_t tamanho_arquivo,
                                           std::string* motivo) {
  auto falha = [&](const std::string& m) {
    if (motivo) *motivo = m;
    return std::nullopt;
  };
  const auto lido = ler_cabecalho(c);
  if (!lido) return falha("não é um pacote do jogo: não começa com a marca DBPF");
  const Cabecalho h = *lido;
  // The game writes 2.1 with index version 3, nothing else; 2.0 is The Sims 3's
  // (and Spore's), 1.x The Sims 2's.
  if (h.versao == 2 && h.versao_menor == 0) return falha(OUTRO_JOGO);
  if (h.versao == 1) return falha(std::string(OUTRO_JOGO) + " (The Sims 2)");
  if (h.versao != 2 || h.versao_menor != 1)
    return falha("versão de pacote desconhecida (" + std::to_string(h.versao) + "." +
                 std::to_string(h.versao_menor) + ")");
  if (h.entradas == 0) return h;
  if (h.versao_indice != 3) return falha("versão de índice desconhecida (pacote danificado)");
  if (h.posicao_alta != 0) return falha("índice fora do arquivo (pacote danificado)");
  if (h.entradas > limites::PACOTE_MAX_RECURSOS)
    return falha("recursos demais para um pacote do jogo (pacote danificado)");
  if (h.posicao < CABECALHO || h.posicao > tamanho_arquivo ||
      h.tamanho > tamanho_arquivo - h.posicao)
    return falha("índice fora do arquivo (pacote danificado)");
  // The smallest entry is 4 words (type, group and high instance shared).
  if (h.tamanho < 4 || (h.tamanho - 4) / 16 < h.entradas)
    return falha("índice menor do que diz (pacote danificado)");
  return h;
}

// Where one resource's bytes lie in the file.
struct Trecho {
  std::uint64_t inicio = 0, fim = 0;
};

// The keys of the index's entries (deleted records left out), once every
// entry is known to lie after the header, inside the file, away from the
// index and from every other entry.
std::optional<Indice> ler_entradas(const unsigned char* p, std::size_t n, const Cabecalho& h,
                                   std::uint64_t tamanho_arquivo, std::string* motivo,
                                   std::vector<Local>* miniaturas) {
  std::size_t pos = 0;
  auto palavra = [&](std::uint32_t& v) {
    if (n - pos < 4) return false;
    v = le32(p + pos);
    pos += 4;
    return true;
  };
  auto falha = [&](const char* m = "índice cortado (pacote danificado)") {
    if (motivo) *motivo = m;
    return std::nullopt;
  };
  std::uint32_t flags = 0, tipo = 0, grupo = 0, alta = 0;
  if (!palavra(flags)) return falha();
  if ((flags & TIPO_COMUM) && !palavra(tipo)) return falha();
  if ((flags & GRUPO_COMUM) && !palavra(grupo)) return falha();
  if ((flags & INSTANCIA_ALTA_COMUM) && !palavra(alta)) return falha();
  Indice r;
  r.reserve(h.entradas);
  std::vector<Trecho> trechos;
  trechos.reserve(h.entradas);
  for (std::uint32_t i = 0; i < h.entradas; ++i) {
    Chave k;
    std::uint32_t baixa = 0, posicao = 0, tamanho = 0, memoria = 0;
    k.tipo = tipo;
    k.grupo = grupo;
    std::uint32_t a = alta;
    if (!(flags & TIPO_COMUM) && !palavra(k.tipo)) return falha();
    if (!(flags & GRUPO_COMUM) && !palavra(k.grupo)) return falha();
    if (!(flags & INSTANCIA_ALTA_COMUM) && !palavra(a)) return falha();
    if (!palavra(baixa) || !palavra(posicao) || !palavra(tamanho) || !palavra(memoria))
      return falha();
    std::uint16_t compressao = 0;
    if (tamanho & TAMANHO_ESTENDIDO) {
      std::uint32_t extra = 0;
      if (!palavra(extra)) return falha();
      compressao = static_cast<std::uint16_t>(extra & 0xFFFFu);
    }
    const std::uint64_t bytes = tamanho & ~TAMANHO_ESTENDIDO;
    if (bytes > 0) {
      if (posicao < CABECALHO) return falha("recurso dentro do cabeçalho (pacote danificado)");
      if (posicao > tamanho_arquivo || bytes > tamanho_arquivo - posicao)
        return falha("recurso fora do arquivo (pacote cortado ou danificado)");
      trechos.push_back({posicao, posicao + bytes});
    } else if (posicao > tamanho_arquivo) {
      return falha("recurso fora do arquivo (pacote cortado ou danificado)");
    }
    // A deletion marker replaces nothing: it is no resource of the package.
    if (compressao == APAGADO) continue;
    k.instancia = static_cast<std::uint64_t>(a) << 32 | baixa;
    r.push_back(k);
    if (miniaturas && eh_miniatura(k.tipo) && bytes > 0)
      miniaturas->push_back({k, posicao, static_cast<std::uint32_t>(bytes), memoria, compressao});
  }
  // No two resources share bytes (the same bytes listed twice aside), and
  // none lies in the index.
  const Trecho indice{h.posicao, h.posicao + h.tamanho};
  std::sort(trechos.begin(), trechos.end(), [](const Trecho& x, const Trecho& y) {
    return x.inicio != y.inicio ? x.inicio < y.inicio : x.fim < y.fim;
  });
  for (std::size_t i = 0; i < trechos.size(); ++i) {
    const Trecho& t = trechos[i];
    if (t.inicio < indice.fim && indice.inicio < t.fim)
      return falha("índice por cima dos dados de um recurso (pacote danificado)");
    if (i == 0) continue;
    const Trecho& antes = trechos[i - 1];
    if (t.inicio == antes.inicio && t.fim == antes.fim) continue;
    if (t.inicio < antes.fim) return falha("recursos um por cima do outro (pacote danificado)");
  }
  return r;
}

}  // namespace

std::optional<Indice> ler_indice_bytes(const std::string& dados, std::string* motivo,
                                       std::vector<Local>* miniaturas) {
  const auto* b = reinterpret_cast<const unsigned char*>(dados.data());
  if (dados.size() < CABECALHO) {
    if (motivo) *motivo = "arquivo curto demais para um pacote";
    return std::nullopt;
  }
  auto h = validar_cabecalho(b, dados.size(), motivo);
  if (!h) return std::nullopt;
  if (h->entradas == 0) return Indice{};
  return ler_entradas(b + h->posicao, static_cast<std::size_t>(h->tamanho), *h, dados.size(),
                      motivo, miniaturas);
}

std::optional<Indice> ler_indice(const fs::path& pacote, std::string* motivo,
                                 std::vector<Local>* miniaturas) {
  std::error_code ec;
  std::FILE* f = platform::abrir_leitura(pacote, ec);
  if (!f) {
    if (motivo) *motivo = "não consegui abrir (" + causa_sistema(ec) + ")";
    return std::nullopt;
  }
  struct Fechar {
    std::FILE* f;
    ~Fechar() { std::fclose(f); }
  } fechar{f};
  const auto tamanho = fs::file_size(pacote, ec);
  unsigned char cab[CABECALHO];
  if (ec || tamanho < CABECALHO || std::fread(cab, 1, CABECALHO, f) != CABECALHO) {
    if (motivo) *motivo = "arquivo curto demais para um pacote";
    return std::nullopt;
  }
  return ler_indice_aberto(f, tamanho, cab, motivo, miniaturas);
}

std::optional<Indice> ler_indice_aberto(std::FILE* f, std::uint64_t tamanho,
                                        const unsigned char* cab, std::string* motivo,
                                        std::vector<Local>* miniaturas) {
  if (tamanho < CABECALHO) {
    if (motivo) *motivo = "arquivo curto demais para um pacote";
    return std::nullopt;
  }
  auto h = validar_cabecalho(cab, static_cast<std::size_t>(tamanho), motivo);
  if (!h) return std::nullopt;
  if (h->entradas == 0) return Indice{};
  if (h->tamanho > limites::INDICE_PACOTE_MAX_BYTES) {
    if (motivo) *motivo = "índice grande demais";
    return std::nullopt;
  }
  std::string indice(static_cast<std::size_t>(h->tamanho), '\0');
  if (platform::posicionar(f, h->posicao) != 0 ||
      std::fread(indice.data(), 1, indice.size(), f) != indice.size()) {
    if (motivo) *motivo = "índice cortado (pacote danificado)";
    return std::nullopt;
  }
  return ler_entradas(reinterpret_cast<const unsigned char*>(indice.data()), indice.size(), *h,
                      tamanho, motivo, miniaturas);
}

namespace {

struct Guardado {
  std::uint64_t tamanho = 0;
  std::int64_t mtime = 0;
  std::shared_ptr<const Indice> indice;
  std::string motivo;
  std::optional<Local> miniatura;
};

struct CacheIndices {
  std::mutex mx;
  std::unordered_map<std::string, Guardado> guardados;
  static CacheIndices& get() {
    // Destroyed after main returns, when the core has stopped every thread.
    static CacheIndices c;
    return c;
  }
};

}  // namespace

void lembrar_indice(const std::string& pacote, std::uint64_t tamanho, std::int64_t mtime_ns,
                    const Indice* chaves, const std::string& motivo,
                    const std::optional<Local>& miniatura) {
  if (chaves && chaves->size() > limites::INDICE_EM_CACHE_MAX_CHAVES) return;
  Guardado g{tamanho, mtime_ns, chaves ? std::make_shared<const Indice>(*chaves) : nullptr, motivo,
             miniatura};
  auto& c = CacheIndices::get();
  std::lock_guard trava(c.mx);
  c.guardados[pacote] = std::move(g);
}

namespace {

// The cache's record of a package, read again when its size or time changed.
Guardado guardado_de(const fs::path& pacote) {
  auto& c = CacheIndices::get();
  const auto id = platform::identidade_arquivo(pacote);
  const std::string chave = text::path_to_utf8(pacote);
  {
    std::lock_guard g(c.mx);
    auto it = c.guardados.find(chave);
    if (id.existe && it != c.guardados.end() && it->second.tamanho == id.tamanho &&
        it->second.mtime == id.mtime_ns)
      return it->second;
  }
  Guardado novo{id.tamanho, id.mtime_ns, nullptr, {}, std::nullopt};
  std::vector<Local> miniaturas;
  if (auto lido = ler_indice(pacote, &novo.motivo, &miniaturas))
    novo.indice = std::make_shared<const Indice>(std::move(*lido));
  if (!miniaturas.empty()) novo.miniatura = miniaturas.front();
  // A very large index is read again when asked for, never held for the
  // program's life.
  if (id.existe && (!novo.indice || novo.indice->size() <= limites::INDICE_EM_CACHE_MAX_CHAVES)) {
    std::lock_guard g(c.mx);
    c.guardados[chave] = novo;
  }
  return novo;
}

}  // namespace

std::shared_ptr<const Indice> indice_em_cache(const fs::path& pacote, std::string* motivo) {
  Guardado g = guardado_de(pacote);
  if (motivo) *motivo = g.motivo;
  return g.indice;
}

std::optional<Local> miniatura_em_cache(const fs::path& pacote) {
  return guardado_de(pacote).miniatura;
}

}  // namespace lurvana::dbpf
