// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/install/colecao.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "lurvana/andamento.h"
#include "lurvana/archive/zip_fim.h"
#include "lurvana/config/ambiente.h"
#include "lurvana/erros.h"
#include "lurvana/install/bandeja.h"
#include "lurvana/install/biblioteca.h"
#include "lurvana/install/caminhos_jogo.h"
#include "lurvana/install/conflitos.h"
#include "lurvana/install/modelo.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/platform/so.h"
#include "lurvana/store/json_linear.h"
#include "lurvana/store/registro.h"
#include "lurvana/store/store.h"
#include "lurvana/text/texto.h"

namespace lurvana::colecao {

namespace fs = std::filesystem;
using text::path_to_utf8;
using text::to_path;

const char* acao_de(Problema p) {
  switch (p) {
    case Problema::duplicado:
      return "Manter uma";
    case Problema::defeituoso:
      return "Desativar";
    case Problema::fundo_demais:
      return "Mover para o lugar certo";
    case Problema::compactado:
      return "Instalar e remover o compactado";
    case Problema::tray_em_mods:
    case Problema::pacote_em_tray:
      return "Mover";
    case Problema::conflito:
    case Problema::resource_cfg:
      return "";
  }
  return "";
}

// ---------------------------------------------------------------------------
// Hash: XXH64, over each 1 MiB piece with the previous piece's hash as seed.

namespace {
constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full,
                        P3 = 0x165667B19E3779F9ull, P4 = 0x85EBCA77C2B2AE63ull,
                        P5 = 0x27D4EB2F165667C5ull;
inline std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
inline std::uint64_t le64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline std::uint32_t le32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline std::uint64_t rodada(std::uint64_t acc, std::uint64_t entrada) {
  acc += entrada * P2;
  return rotl(acc, 31) * P1;
}
inline std::uint64_t juntar(std::uint64_t acc, std::uint64_t v) {
  acc ^= rodada(0, v);
  return acc * P1 + P4;
}
}  // namespace

std::uint64_t hash_bytes(const void* dados, std::size_t n, std::uint64_t semente) {
  const auto* p = static_cast<const unsigned char*>(dados);
  const unsigned char* fim = p + n;
  std::uint64_t h;
  if (n >= 32) {
    std::uint64_t v1 = semente + P1 + P2, v2 = semente + P2, v3 = semente, v4 = semente - P1;
    const unsigned char* limite = fim - 32;
    do {
      v1 = rodada(v1, le64(p));
      v2 = rodada(v2, le64(p + 8));
      v3 = rodada(v3, le64(p + 16));
      v4 = rodada(v4, le64(p + 24));
      p += 32;
    } while (p <= limite);
    h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
    h = juntar(h, v1);
    h = juntar(h, v2);
    h = juntar(h, v3);
    h = juntar(h, v4);
  } else {
    h = semente + P5;
  }
  h += static_cast<std::uint64_t>(n);
  while (p + 8 <= fim) {
    h ^= rodada(0, le64(p));
    h = rotl(h, 27) * P1 + P4;
    p += 8;
  }
  if (p + 4 <= fim) {
    h ^= static_cast<std::uint64_t>(le32(p)) * P1;
    h = rotl(h, 23) * P2 + P3;
    p += 4;
  }
  while (p < fim) {
    h ^= (*p) * P5;
    h = rotl(h, 11) * P1;
    ++p;
  }
  h ^= h >> 33;
  h *= P2;
  h ^= h >> 29;
  h *= P3;
  h ^= h >> 32;
  return h;
}

// ---------------------------------------------------------------------------
// Groups

namespace {

bool eh_tray(const std::string& ext) { return config::TRAY_EXTS.count(ext) > 0; }
bool eh_mod(const std::string& ext) { return config::MODS_EXTS.count(ext) > 0; }
bool eh_compactado(const std::string& ext) {
  return ext == ".zip" || ext == ".rar" || ext == ".7z";
}

// "0x00000000!0x00ab….trayitem" → "!0x00ab…" (the instance the files share).
std::optional<std::string> instancia_tray(const std::string& nome) {
  const auto b = nome.find('!');
  if (b == std::string::npos) return std::nullopt;
  return text::sem_extensao(nome.substr(b));
}

}  // namespace

std::optional<std::string> grupo_de(const std::string& relativo, const PastasComJogo* com_jogo) {
  const auto barra = relativo.find('/');
  const auto ultima = relativo.rfind('/');
  if (barra == std::string::npos || ultima + 1 >= relativo.size()) return std::nullopt;
  const std::string_view nome = std::string_view(relativo).substr(ultima + 1);
  const std::string ext = text::lower_ascii(text::extensao(nome));
  if (!eh_tray(ext) && !eh_mod(ext)) return std::nullopt;
  const std::string raiz = text::lower_ascii(std::string_view(relativo).substr(0, barra));
  if (raiz == "tray") {
    if (eh_tray(ext)) {
      if (auto i = instancia_tray(std::string(nome))) return "Tray/" + *i;
    }
    return "Tray/" + std::string(nome);
  }
  if (raiz != "mods") return std::nullopt;
  if (barra == ultima) return "Mods/" + std::string(nome);
  // Folders that only sort others (a category, "Mods/CAS/Cabelos") are no
  // item: the first one down that holds game files is.
  std::size_t fim = relativo.find('/', barra + 1);
  if (com_jogo) {
    while (fim < ultima && !com_jogo->count(relativo.substr(0, fim)))
      fim = relativo.find('/', fim + 1);
  }
  return "Mods/" + relativo.substr(barra + 1, fim - barra - 1);
}

// ---------------------------------------------------------------------------
// What the last exam saw (colecao.bin)

namespace {

// 2: packages are judged by where each resource lies and deletion markers
// are no resources: what version 1 read is read again.
constexpr char MARCA[] = "TVCOLECAO2\n";
constexpr std::size_t PARCIAL = 4096;
constexpr std::size_t PEDACO = 1u << 20;
// Packages up to this size are read whole, in one call, to find their index.
constexpr std::size_t PACOTE_LIDO_INTEIRO = std::size_t{16} * 1024;

struct Conhecido {
  std::uint64_t tamanho = 0;
  std::int64_t mtime = 0;
  bool tem_parcial = false, tem_completo = false, indice_lido = false;
  std::uint64_t parcial = 0, completo = 0;
  std::string defeito;  // why the package cannot be read ("" when it can, or no package)
  std::vector<dbpf::Chave> chaves;
};

struct Memoria {
  std::string jogo;
  std::vector<std::pair<std::string, std::int64_t>> pastas;
  // By path below the game folder, in the order of the walk that saw them
  // (the next walk meets them in the same order while nothing moved).
  std::vector<std::pair<std::string, Conhecido>> arquivos;
};

class Escrita {
 public:
  void u8(unsigned v) { b_.push_back(static_cast<char>(v)); }
  void u32(std::uint32_t v) { b_.append(reinterpret_cast<const char*>(&v), 4); }
  void u64(std::uint64_t v) { b_.append(reinterpret_cast<const char*>(&v), 8); }
  void str(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    b_ += s;
  }
  std::string& bytes() { return b_; }

 private:
  std::string b_;
};

class Leitura {
 public:
  explicit Leitura(const std::string& b) : b_(b) {}
  bool ok() const { return ok_; }
  std::uint64_t u64() { return ler<std::uint64_t>(); }
  std::uint32_t u32() { return ler<std::uint32_t>(); }
  unsigned u8() { return ler<unsigned char>(); }
  std::string str() {
    const std::uint32_t n = u32();
    if (!ok_ || b_.size() - i_ < n) {
      ok_ = false;
      return {};
    }
    std::string s = b_.substr(i_, n);
    i_ += n;
    return s;
  }
  std::size_t resta() const { return b_.size() - i_; }

 private:
  template <typename T>
  T ler() {
    T v{};
    if (!ok_ || b_.size() - i_ < sizeof(T)) {
      ok_ = false;
      return v;
    }
    std::memcpy(&v, b_.data() + i_, sizeof(T));
    i_ += sizeof(T);
    return v;
  }
  const std::string& b_;
  std::size_t i_ = 0;
  bool ok_ = true;
};

// Only the game folder and the folders' times when `tudo` is false.
Memoria carregar(bool tudo, std::string* original = nullptr) {
  Memoria m;
  auto bytes = store::ler_bytes(config::colecao_file());
  if (bytes && original) *original = *bytes;
  if (!bytes || !bytes->starts_with(MARCA)) return m;
  Leitura l(*bytes);
  for (std::size_t i = 0; i < sizeof(MARCA) - 1; ++i) l.u8();
  m.jogo = l.str();
  const std::uint32_t np = l.u32();
  for (std::uint32_t i = 0; l.ok() && i < np; ++i) {
    std::string rel = l.str();
    const auto t = static_cast<std::int64_t>(l.u64());
    m.pastas.emplace_back(std::move(rel), t);
  }
  if (!l.ok()) return {};
  if (!tudo) return m;
  const std::uint32_t na = l.u32();
  m.arquivos.reserve(na);
  for (std::uint32_t i = 0; l.ok() && i < na; ++i) {
    std::string rel = l.str();
    Conhecido c;
    c.tamanho = l.u64();
    c.mtime = static_cast<std::int64_t>(l.u64());
    const unsigned f = l.u8();
    c.tem_parcial = f & 1;
    c.tem_completo = f & 2;
    c.indice_lido = f & 4;
    c.parcial = l.u64();
    c.completo = l.u64();
    c.defeito = l.str();
    const std::uint32_t nc = l.u32();
    if (!l.ok() || l.resta() / 16 < nc) return {};
    c.chaves.resize(nc);
    for (auto& k : c.chaves) {
      k.tipo = l.u32();
      k.grupo = l.u32();
      k.instancia = l.u64();
    }
    m.arquivos.emplace_back(std::move(rel), std::move(c));
  }
  if (!l.ok()) return {};
  return m;
}

void escrever_conhecido(Escrita& e, const std::string& rel, const Conhecido& c) {
  e.str(rel);
  e.u64(c.tamanho);
  e.u64(static_cast<std::uint64_t>(c.mtime));
  e.u8((c.tem_parcial ? 1u : 0u) | (c.tem_completo ? 2u : 0u) | (c.indice_lido ? 4u : 0u));
  e.u64(c.parcial);
  e.u64(c.completo);
  e.str(c.defeito);
  e.u32(static_cast<std::uint32_t>(c.chaves.size()));
  for (const auto& k : c.chaves) {
    e.u32(k.tipo);
    e.u32(k.grupo);
    e.u64(k.instancia);
  }
}

// "12.345"
std::string milhar(std::size_t n) {
  std::string s = std::to_string(n);
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3)
    s.insert(static_cast<std::size_t>(i), ".");
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// The walk

namespace {

// A folder the walk listed: its path once, shared by its files (a path per
// file would be split into its parts again for every file).
struct Pasta {
  fs::path caminho;
  std::string utf8;
};

struct Visto {
  std::string rel;  // below the game folder, "/"
  const Pasta* pasta = nullptr;
  fs::path nome;
  Conhecido info;
  bool lido_agora = false;  // its full hash was computed by this exam
  std::string erro;         // why it could not be read

  fs::path caminho() const { return pasta->caminho / nome; }
  // The full path as text, as the registry keeps it.
  std::string utf8() const {
    return pasta->utf8 + (platform::WINDOWS ? '\\' : '/') + rel.substr(rel.rfind('/') + 1);
  }
};

struct Caminhada {
  std::vector<std::deque<Pasta>> pastas_vistas;  // what the files point at (addresses kept)
  std::vector<Visto> vistos;
  std::vector<std::pair<std::string, std::int64_t>> pastas;
  std::vector<std::string> avisos;
};

using Pastas = std::vector<std::pair<fs::path, std::string>>;

// Where the walk stands, for the status line (any thread counts; the job's
// own thread reports).
struct Contagem {
  std::atomic<std::size_t> arquivos{0}, esperados{0};
  Andamento* andamento = nullptr;
  bool parar() const { return andamento && andamento->cancelar; }
  void relatar_agora() const {
    const std::size_t n = arquivos, e = esperados;
    relatar("Examinando a pasta Mods: " + milhar(n) +
            (e > n ? " de ~" + milhar(e) : std::string()) + " arquivos");
  }
};

// Lists one folder into `c`; its subfolders go to `sub`.
void listar_uma(const fs::path& pasta, const std::string& rel, Caminhada& c, Pastas& sub,
                std::vector<platform::EntradaPasta>& entradas, Contagem& conta, bool relata) {
  std::int64_t mtime = 0;
  entradas.clear();
  const auto e = platform::listar_pasta(pasta, entradas, &mtime);
  c.pastas.emplace_back(rel, mtime);
  if (e && entradas.empty()) {
    c.avisos.push_back("Não consegui ler a pasta " + rel + ": " + causa_sistema(e));
    return;
  }
  if (e) c.avisos.push_back("Não consegui ler toda a pasta " + rel + ": " + causa_sistema(e));
  using Tipo = platform::EntradaPasta::Tipo;
  if (c.pastas_vistas.empty()) c.pastas_vistas.emplace_back();
  const Pasta* esta = nullptr;
  for (auto& x : entradas) {
    const std::string nome = path_to_utf8(x.nome);
    if (!text::utf8_valido(nome)) {
      c.avisos.push_back("Nome que não é texto válido (UTF-8), ignorado em " + rel + ": " +
                         text::para_log(text::u32_to_utf8(text::utf8_to_u32(nome))));
      continue;
    }
    std::string r = rel + "/" + nome;
    switch (x.tipo) {
      case Tipo::link:
        c.avisos.push_back("Link ignorado (links não são seguidos): " + r);
        continue;
      case Tipo::pasta:
        sub.emplace_back(pasta / x.nome, std::move(r));
        continue;
      case Tipo::sumiu:
        c.avisos.push_back("Sumiu durante o exame: " + r);
        continue;
      case Tipo::outro:
        c.avisos.push_back("Não é um arquivo comum, ignorado: " + r);
        continue;
      case Tipo::arquivo:
        break;
    }
    if (!esta) esta = &c.pastas_vistas.front().emplace_back(Pasta{pasta, path_to_utf8(pasta)});
    Visto v;
    v.pasta = esta;
    v.nome = std::move(x.nome);
    if constexpr (platform::WINDOWS) {
      if (pasta.native().size() + 1 + v.nome.native().size() >= 260)
        c.avisos.push_back("Caminho com mais de 260 caracteres (o jogo pode não ler): " + r);
    }
    v.rel = std::move(r);
    v.info.tamanho = x.tamanho;
    v.info.mtime = x.mtime_ns;
    c.vistos.push_back(std::move(v));
    if (++conta.arquivos % 512 == 0 && relata) conta.relatar_agora();
  }
}

// A whole subtree, depth first, in the listing's order.
void caminhar_sub(const fs::path& pasta, const std::string& rel, Caminhada& c, Contagem& conta,
                  bool relata) {
  Pastas pilha{{pasta, rel}}, sub;
  std::vector<platform::EntradaPasta> entradas;
  while (!pilha.empty() && !conta.parar()) {
    auto [p, r] = std::move(pilha.back());
    pilha.pop_back();
    sub.clear();
    listar_uma(p, r, c, sub, entradas, conta, relata);
    for (auto it = sub.rbegin(); it != sub.rend(); ++it) pilha.push_back(std::move(*it));
  }
}

// Mods and Tray: their own files first, then each folder's subtree on a few
// threads; the results join in the same order every time (the cache of
// the last exam is matched in that order).
Caminhada caminhar(const fs::path& jogo, Contagem& conta) {
  Caminhada topo;
  Pastas tarefas;
  std::vector<platform::EntradaPasta> entradas;
  for (const char* raiz : {"Mods", "Tray"}) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(jogo / raiz, ec)))
      listar_uma(jogo / raiz, raiz, topo, tarefas, entradas, conta, true);
  }
  std::vector<Caminhada> resultados(tarefas.size());
  std::atomic<std::size_t> proxima{0};
  auto trabalhar = [&](bool relata) {
    for (std::size_t k; !conta.parar() && (k = proxima++) < tarefas.size();)
      caminhar_sub(tarefas[k].first, tarefas[k].second, resultados[k], conta, relata);
  };
  const unsigned ajudantes =
      tarefas.size() < 2 ? 0u : std::clamp(std::thread::hardware_concurrency(), 1u, 4u) - 1;
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < ajudantes; ++i) threads.emplace_back(trabalhar, false);
  trabalhar(true);
  for (auto& t : threads) t.join();
  verificar_cancelamento();
  Caminhada c = std::move(topo);
  for (auto& p : resultados) {
    for (auto& d : p.pastas_vistas) c.pastas_vistas.push_back(std::move(d));
    c.vistos.insert(c.vistos.end(), std::make_move_iterator(p.vistos.begin()),
                    std::make_move_iterator(p.vistos.end()));
    c.pastas.insert(c.pastas.end(), std::make_move_iterator(p.pastas.begin()),
                    std::make_move_iterator(p.pastas.end()));
    c.avisos.insert(c.avisos.end(), std::make_move_iterator(p.avisos.begin()),
                    std::make_move_iterator(p.avisos.end()));
  }
  return c;
}

// ---------------------------------------------------------------------------
// Reading files for the duplicate search

class Leitor {
 public:
  explicit Leitor(std::uint64_t& lidos) : lidos_(lidos), a_(PEDACO), b_(PEDACO) {}

  // The hash of the first bytes (up to PARCIAL), seeded with the size.
  std::optional<std::uint64_t> parcial(const Visto& v, std::string& erro) {
    Arquivo f(v.caminho(), erro);
    if (!f) return std::nullopt;
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(v.info.tamanho, PARCIAL));
    if (std::fread(a_.data(), 1, n, f.get()) != n) {
      erro = "o arquivo mudou durante o exame";
      return std::nullopt;
    }
    lidos_ += n;
    return hash_bytes(a_.data(), n, v.info.tamanho);
  }

  std::optional<std::uint64_t> completo(const Visto& v, std::string& erro) {
    Arquivo f(v.caminho(), erro);
    if (!f) return std::nullopt;
    std::uint64_t h = v.info.tamanho, resta = v.info.tamanho;
    while (resta > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(resta, PEDACO));
      if (std::fread(a_.data(), 1, n, f.get()) != n) {
        erro = "o arquivo mudou durante o exame";
        return std::nullopt;
      }
      lidos_ += n;
      h = hash_bytes(a_.data(), n, h);
      resta -= n;
      if ((v.info.tamanho - resta) % (64 * PEDACO) == 0) verificar_cancelamento();
    }
    return h;
  }

  // Byte by byte, both read once; stops at the first difference. The full
  // hashes of both when they are equal.
  enum class Comparacao { iguais, diferentes, erro };
  Comparacao comparar(const Visto& x, const Visto& y, std::uint64_t& hx, std::uint64_t& hy,
                      std::string& erro) {
    Arquivo fx(x.caminho(), erro);
    if (!fx) return Comparacao::erro;
    Arquivo fy(y.caminho(), erro);
    if (!fy) return Comparacao::erro;
    hx = hy = x.info.tamanho;
    bool iguais = true;
    std::uint64_t resta = x.info.tamanho;
    while (resta > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(resta, PEDACO));
      if (std::fread(a_.data(), 1, n, fx.get()) != n ||
          std::fread(b_.data(), 1, n, fy.get()) != n) {
        erro = "o arquivo mudou durante o exame";
        return Comparacao::erro;
      }
      lidos_ += 2 * n;
      // After a difference both are still read to their end: their hashes,
      // kept, spare the next exam from reading them again.
      if (iguais && std::memcmp(a_.data(), b_.data(), n) != 0) iguais = false;
      hx = hash_bytes(a_.data(), n, hx);
      hy = hash_bytes(b_.data(), n, hy);
      resta -= n;
      if ((x.info.tamanho - resta) % (64 * PEDACO) == 0) verificar_cancelamento();
    }
    return iguais ? Comparacao::iguais : Comparacao::diferentes;
  }

 private:
  class Arquivo {
   public:
    Arquivo(const fs::path& p, std::string& erro) {
      std::error_code ec;
      f_ = platform::abrir_leitura(p, ec);
      if (!f_) {
        erro = causa_sistema(ec);
        return;
      }
      std::setvbuf(f_, nullptr, _IONBF, 0);  // reads go straight into our buffers
    }
    ~Arquivo() {
      if (f_) std::fclose(f_);
    }
    Arquivo(const Arquivo&) = delete;
    Arquivo& operator=(const Arquivo&) = delete;
    explicit operator bool() const { return f_ != nullptr; }
    std::FILE* get() const { return f_; }

   private:
    std::FILE* f_ = nullptr;
  };
  std::uint64_t& lidos_;
  std::vector<unsigned char> a_, b_;
};

std::string raiz_de(const std::string& rel) {
  return text::lower_ascii(rel.substr(0, rel.find('/')));
}

// Sets of identical files in Mods (indexes into `vistos`), each sorted.
std::vector<std::vector<std::size_t>> iguais(std::vector<Visto>& vistos, Exame& ex) {
  // Only game files: desktop.ini, Thumbs.db, "x.zip:Zone.Identifier" and
  // read-me files are alike everywhere and no concern of the player's.
  auto do_jogo = [](const std::string& rel) {
    const std::string ext = text::lower_ascii(text::extensao(rel));
    return config::MODS_EXTS.count(ext) > 0 || config::TRAY_EXTS.count(ext) > 0;
  };
  std::vector<std::size_t> idx;
  for (std::size_t i = 0; i < vistos.size(); ++i) {
    if (vistos[i].info.tamanho > 0 && raiz_de(vistos[i].rel) == "mods" && do_jogo(vistos[i].rel))
      idx.push_back(i);
  }
  std::sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
    return vistos[a].info.tamanho < vistos[b].info.tamanho;
  });
  Leitor leitor(ex.bytes_lidos);
  std::vector<std::vector<std::size_t>> r;
  auto aviso = [&](const Visto& v, const std::string& erro) {
    ex.avisos.push_back("Não consegui ler " + v.rel + ": " + erro);
  };
  std::size_t feitos = 0;
  for (std::size_t i = 0; i < idx.size();) {
    std::size_t j = i;
    while (j < idx.size() && vistos[idx[j]].info.tamanho == vistos[idx[i]].info.tamanho) ++j;
    feitos = j;
    if (j - i < 2) {
      i = j;
      continue;
    }
    relatar("Procurando arquivos iguais: " + milhar(feitos) + " de " + milhar(idx.size()));
    verificar_cancelamento();
    std::vector<std::size_t> grupo;
    for (std::size_t k = i; k < j; ++k) {
      Visto& v = vistos[idx[k]];
      if (!v.info.tem_parcial) {
        std::string erro;
        auto h = leitor.parcial(v, erro);
        if (!h) {
          aviso(v, erro);
          continue;
        }
        v.info.parcial = *h;
        v.info.tem_parcial = true;
      }
      grupo.push_back(idx[k]);
    }
    std::sort(grupo.begin(), grupo.end(), [&](std::size_t a, std::size_t b) {
      return vistos[a].info.parcial < vistos[b].info.parcial;
    });
    for (std::size_t a = 0; a < grupo.size();) {
      std::size_t b = a;
      while (b < grupo.size() && vistos[grupo[b]].info.parcial == vistos[grupo[a]].info.parcial)
        ++b;
      std::vector<std::size_t> mesmos(grupo.begin() + static_cast<std::ptrdiff_t>(a),
                                      grupo.begin() + static_cast<std::ptrdiff_t>(b));
      a = b;
      if (mesmos.size() < 2) continue;
      if (mesmos.size() == 2) {
        Visto& x = vistos[mesmos[0]];
        Visto& y = vistos[mesmos[1]];
        if (x.info.tem_completo && y.info.tem_completo) {
          // Both unchanged since an exam that compared them byte by byte.
          if (x.info.completo == y.info.completo) r.push_back(mesmos);
          continue;
        }
        std::uint64_t hx = 0, hy = 0;
        std::string erro;
        switch (leitor.comparar(x, y, hx, hy, erro)) {
          case Leitor::Comparacao::iguais:
            x.info.completo = hx;
            y.info.completo = hy;
            x.info.tem_completo = y.info.tem_completo = true;
            r.push_back(mesmos);
            break;
          case Leitor::Comparacao::diferentes:
            x.info.completo = hx;
            y.info.completo = hy;
            x.info.tem_completo = y.info.tem_completo = true;
            break;
          case Leitor::Comparacao::erro:
            aviso(x, erro);
            break;
        }
        continue;
      }
      // Three or more with the same start: each hashed whole, then each
      // compared byte by byte with the first of its hash.
      std::vector<std::size_t> com_hash;
      for (auto k : mesmos) {
        Visto& v = vistos[k];
        if (!v.info.tem_completo) {
          std::string erro;
          auto h = leitor.completo(v, erro);
          if (!h) {
            aviso(v, erro);
            continue;
          }
          v.info.completo = *h;
          v.info.tem_completo = true;
          v.lido_agora = true;
        }
        com_hash.push_back(k);
      }
      std::sort(com_hash.begin(), com_hash.end(), [&](std::size_t p, std::size_t q) {
        return vistos[p].info.completo < vistos[q].info.completo;
      });
      for (std::size_t p = 0; p < com_hash.size();) {
        std::size_t q = p;
        while (q < com_hash.size() &&
               vistos[com_hash[q]].info.completo == vistos[com_hash[p]].info.completo)
          ++q;
        std::vector<std::size_t> set{com_hash[p]};
        for (std::size_t k = p + 1; k < q; ++k) {
          const Visto& rep = vistos[com_hash[p]];
          const Visto& v = vistos[com_hash[k]];
          if (!rep.lido_agora && !v.lido_agora) {
            set.push_back(com_hash[k]);
            continue;
          }
          std::uint64_t h1 = 0, h2 = 0;
          std::string erro;
          const auto c = leitor.comparar(rep, v, h1, h2, erro);
          if (c == Leitor::Comparacao::iguais) set.push_back(com_hash[k]);
          if (c == Leitor::Comparacao::erro) aviso(v, erro);
        }
        if (set.size() >= 2) r.push_back(std::move(set));
        p = q;
      }
    }
    i = j;
  }
  for (auto& s : r) std::sort(s.begin(), s.end());
  return r;
}

// ---------------------------------------------------------------------------
// The registry: found files join found entries, gone ones leave

// The registry's paths are written from normal paths: only case (and, on
// Windows, the separator) is folded.
std::string chave(const std::string& utf8) { return platform::chave_caminho(utf8); }

// The same for a file the walk found: its path is already in normal form.
std::string chave_vista(const Visto& v) { return platform::chave_caminho(v.utf8()); }

// A group's entry name: its folder or file, or for a tray item the name its
// .trayitem gives (the household's, lot's or room's), else its number.
std::string nome_do_grupo(const std::string& g, const std::vector<std::string>& arquivos) {
  const auto p = partes(g);
  const std::string& ultimo = p.back();
  if (text::lower_ascii(p.front()) != "tray" || !ultimo.starts_with("!")) return ultimo;
  for (const auto& a : arquivos) {
    if (text::lower_ascii(text::extensao(a)) != ".trayitem") continue;
    if (auto bytes = store::ler_inicio(to_path(a), bandeja::LEITURA_MAX_BYTES)) {
      if (auto nome = bandeja::nome_do_item(*bytes)) return *nome;
    }
  }
  return "Sims e casas " + ultimo.substr(1);
}

// Returns whether the registry changed; `ex` counts what did.
PastasComJogo pastas_com_jogo(const std::vector<Visto>& vistos) {
  PastasComJogo r;
  for (const auto& v : vistos) {
    const auto ultima = v.rel.rfind('/');
    if (ultima == std::string::npos) continue;
    const std::string ext = text::lower_ascii(text::extensao(v.rel));
    if (eh_mod(ext) || eh_tray(ext)) r.insert(v.rel.substr(0, ultima));
  }
  return r;
}

bool sincronizar_em(store::Registro& reg, const store::IndiceRegistro& ind,
                    const std::vector<Visto>& vistos, Exame& ex) {
  const PastasComJogo com_jogo = pastas_com_jogo(vistos);
  ex.novos = ex.sumidos = ex.entradas_novas = ex.entradas_removidas = 0;
  // New files by group, in the walk's order; the listed ones that are here.
  std::unordered_set<std::string> presentes;
  presentes.reserve(vistos.size());
  std::vector<std::pair<std::string, std::vector<std::string>>> novos;
  std::vector<std::int64_t> mais_novo;  // each group's newest file time (ns since 1970)
  std::unordered_map<std::string, std::size_t> pos;
  for (const auto& v : vistos) {
    std::string k = chave_vista(v);
    if (ind.donos.count(k)) {
      presentes.insert(std::move(k));
      continue;
    }
    const auto g = grupo_de(v.rel, &com_jogo);
    if (!g) continue;
    auto [it, novo] = pos.emplace(*g, novos.size());
    if (novo) {
      novos.emplace_back(*g, std::vector<std::string>{});
      mais_novo.push_back(0);
    }
    novos[it->second].second.push_back(v.utf8());
    mais_novo[it->second] = std::max(mais_novo[it->second], v.info.mtime);
  }
  // The found entries.
  struct Achada {
    std::string nome;
    store::EntradaRegistro e;
  };
  std::vector<Achada> achadas;
  std::unordered_map<std::string, std::size_t> achada_do_grupo;  // active ones only
  reg.para_cada([&](const std::string& nome, const store::EntradaRegistro& e) {
    if (e.achado.empty()) return;
    if (!e.desativado) achada_do_grupo.emplace(e.achado, achadas.size());
    achadas.push_back({nome, e});
  });
  // Found files gone from the game folder leave their entry (a disabled
  // entry's files are looked for where they wait); new files join the
  // active entry of their group. Entries left with nothing leave.
  std::optional<biblioteca::Locais> locais;
  std::unordered_set<std::string> vazias;
  std::vector<std::pair<std::string, store::EntradaRegistro>> mudadas;
  std::vector<bool> juntou(novos.size(), false);
  for (std::size_t i = 0; i < achadas.size(); ++i) {
    Achada& a = achadas[i];
    std::vector<std::string> ficam;
    ficam.reserve(a.e.arquivos.size());
    for (auto& f : a.e.arquivos) {
      bool esta = presentes.count(chave(f)) > 0;
      if (!esta && a.e.desativado) {
        if (!locais) locais.emplace(reg, ind);
        esta = locais->onde_esta(f, a.nome).has_value();
      }
      if (esta) {
        ficam.push_back(std::move(f));
      } else {
        ++ex.sumidos;
      }
    }
    bool mudou = ficam.size() != a.e.arquivos.size();
    a.e.arquivos = std::move(ficam);
    if (!a.e.desativado) {
      if (auto p = pos.find(a.e.achado);
          p != pos.end() && achada_do_grupo[a.e.achado] == i && !juntou[p->second]) {
        juntou[p->second] = true;
        ex.novos += novos[p->second].second.size();
        for (auto& f : novos[p->second].second) a.e.arquivos.push_back(std::move(f));
        mudou = true;
      }
    }
    if (a.e.arquivos.empty()) {
      vazias.insert(a.nome);
    } else if (mudou) {
      mudadas.emplace_back(a.nome, std::move(a.e));
    }
  }
  locais.reset();
  // Groups with no entry get one, named after their folder or file.
  const std::string hoje = store::hoje_iso();
  std::vector<std::pair<std::string, store::EntradaRegistro>> entradas_novas;
  std::unordered_set<std::string> dados;
  for (std::size_t i = 0; i < novos.size(); ++i) {
    if (juntou[i]) continue;
    auto& [g, arquivos] = novos[i];
    ex.novos += arquivos.size();
    const std::string base = nome_do_grupo(g, arquivos);
    auto ocupado = [&](const std::string& n) {
      return (reg.contem(n) && !vazias.count(n)) || dados.count(n);
    };
    std::string nome = base;
    for (int n = 2; ocupado(nome); ++n) nome = base + " (" + std::to_string(n) + ")";
    dados.insert(nome);
    store::EntradaRegistro e;
    e.arquivos = std::move(arquivos);
    // When the player put it there, as its files tell (the exam's day when
    // they tell nothing).
    e.data = mais_novo[i] > 0
                 ? platform::hora_local(static_cast<std::time_t>(mais_novo[i] / 1'000'000'000),
                                        "%Y-%m-%d")
                 : hoje;
    e.achado = g;
    entradas_novas.emplace_back(std::move(nome), std::move(e));
    ++ex.entradas_novas;
  }
  // The registry in its order; the new entries at the end.
  ex.entradas_removidas = vazias.size();
  for (const auto& n : vazias) reg.remover(n);
  for (auto& [n, e] : mudadas) reg.definir(n, std::move(e));
  for (auto& [n, e] : entradas_novas) reg.definir(n, std::move(e));
  return ex.novos || ex.sumidos || ex.entradas_removidas;
}

// Most exams find nothing new: the registry is written only when they do.
void sincronizar(const std::vector<Visto>& vistos, Exame& ex) {
  store::registro().mudar([&](store::Registro& reg, const store::IndiceRegistro& ind) {
    sincronizar_em(reg, ind, vistos, ex);
  });
}

// ---------------------------------------------------------------------------
// The findings

std::string lista(const std::vector<std::string>& arquivos) {
  std::string s;
  for (const auto& a : arquivos) s += (s.empty() ? "" : ", ") + a;
  return s;
}

bool pagina_web(std::string_view inicio) {
  std::string s = text::lower_ascii(inicio.substr(0, 256));
  const auto i = s.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (i == std::string::npos) return false;
  s = s.substr(i);
  return s.starts_with("<!doctype") || s.starts_with("<html") || s.starts_with("<?xml") ||
         s.starts_with("<head") || s.starts_with("<!--");
}

constexpr const char* RESOURCE_CFG =
    "Priority 500\n"
    "PackedFile *.package\n"
    "PackedFile */*.package\n"
    "PackedFile */*/*.package\n"
    "PackedFile */*/*/*.package\n"
    "PackedFile */*/*/*/*.package\n"
    "PackedFile */*/*/*/*/*.package\n";

std::string normalizar_cfg(const std::string& s) {
  std::string r, linha;
  auto fechar = [&] {
    const auto a = linha.find_first_not_of(" \t\r");
    if (a != std::string::npos) {
      const auto b = linha.find_last_not_of(" \t\r");
      r += text::lower_ascii(linha.substr(a, b - a + 1)) + "\n";
    }
    linha.clear();
  };
  for (char c : s) {
    if (c == '\n') {
      fechar();
    } else {
      linha += c;
    }
  }
  fechar();
  return r;
}

// One package, opened once: a small one is read whole in one call, a big
// one by its first bytes and then its index at its place. The first bytes
// give the partial hash of the duplicate search.
// Opens a game file of the exam and reads its first `ate` bytes into `buf`
// (their first PARCIAL bytes give the duplicate search's partial hash). Null,
// with the file marked, when it is empty, cannot be opened or changed.
std::FILE* abrir_e_ler_inicio(Visto& v, std::string& buf, std::size_t ate,
                              std::atomic<std::uint64_t>& lidos) {
  v.info.indice_lido = true;
  if (v.info.tamanho == 0) {
    v.info.defeito = "0 bytes (um download que falhou)";
    return nullptr;
  }
  std::error_code ec;
  std::FILE* f = platform::abrir_leitura(v.caminho(), ec);
  if (!f) {
    v.info.indice_lido = false;
    v.erro = causa_sistema(ec);
    return nullptr;
  }
  std::setvbuf(f, nullptr, _IONBF, 0);  // our own buffer: one read, no second look at the file
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(v.info.tamanho, ate));
  buf.resize(n);
  if (std::fread(buf.data(), 1, n, f) != n) {
    std::fclose(f);
    v.info.indice_lido = false;
    v.erro = "o arquivo mudou durante o exame";
    return nullptr;
  }
  lidos += n;
  v.info.parcial = hash_bytes(buf.data(), std::min(n, PARCIAL), v.info.tamanho);
  v.info.tem_parcial = true;
  return f;
}

void ler_pacote(Visto& v, std::string& buf, std::atomic<std::uint64_t>& lidos) {
  const bool inteiro = v.info.tamanho <= PACOTE_LIDO_INTEIRO;
  std::FILE* f = abrir_e_ler_inicio(v, buf, inteiro ? PACOTE_LIDO_INTEIRO : PARCIAL, lidos);
  if (!f) return;
  const auto* bytes = reinterpret_cast<const unsigned char*>(buf.data());
  std::string motivo = "arquivo curto demais para um pacote";
  std::optional<dbpf::Indice> ind;
  if (inteiro) {
    ind = dbpf::ler_indice_bytes(buf, &motivo);
  } else {
    ind = dbpf::ler_indice_aberto(f, v.info.tamanho, bytes, &motivo);
  }
  std::fclose(f);
  if (ind) {
    v.info.chaves = std::move(*ind);
    return;
  }
  v.info.defeito = pagina_web(buf) ? "é uma página da web salva com o nome de pacote" : motivo;
}

// A script mod is a ZIP the game opens: one that is empty, a saved web page,
// no ZIP at all or cut short (no central directory at its end) is damaged.
// Its first bytes serve the duplicate search, as a package's do.
void ler_script(Visto& v, std::string& buf, std::atomic<std::uint64_t>& lidos) {
  std::FILE* f = abrir_e_ler_inicio(v, buf, PARCIAL, lidos);
  if (!f) return;
  if (!buf.starts_with("PK")) {
    v.info.defeito = pagina_web(buf) ? "é uma página da web salva com o nome de script"
                                     : "não é um arquivo ZIP: o jogo não consegue ler este script";
  } else if (!archives::diretorio_zip(f, v.info.tamanho)) {
    v.info.defeito = "script cortado ou danificado (o fim do ZIP não está lá)";
  }
  std::fclose(f);
}

// Every package not read before, on a few threads (the job's own reports
// progress); the job's cancel stops them all.
void indices(std::vector<Visto>& vistos, Exame& ex) {
  std::vector<std::size_t> fila;
  for (std::size_t i = 0; i < vistos.size(); ++i) {
    const std::string ext = text::lower_ascii(text::extensao(vistos[i].rel));
    if (!vistos[i].info.indice_lido && (ext == ".package" || ext == ".ts4script"))
      fila.push_back(i);
  }
  Andamento* andamento = andamento_atual();
  std::atomic<std::size_t> proximo{0}, feitos{0};
  std::atomic<std::uint64_t> lidos{0};
  auto trabalhar = [&](bool relata) {
    std::string buf;
    for (;;) {
      if (andamento && andamento->cancelar) return;
      const std::size_t k = proximo++;
      if (k >= fila.size()) return;
      Visto& v = vistos[fila[k]];
      if (text::lower_ascii(text::extensao(v.rel)) == ".ts4script") {
        ler_script(v, buf, lidos);
      } else {
        ler_pacote(v, buf, lidos);
      }
      const std::size_t f = ++feitos;
      if (relata && f % 256 == 0)
        relatar("Lendo os pacotes: " + milhar(f) + " de " + milhar(fila.size()));
    }
  };
  const unsigned ajudantes =
      fila.size() < 64 ? 0u : std::clamp(std::thread::hardware_concurrency(), 1u, 4u) - 1;
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < ajudantes; ++i) threads.emplace_back(trabalhar, false);
  trabalhar(true);
  for (auto& t : threads) t.join();
  ex.bytes_lidos += lidos;
  verificar_cancelamento();
  for (auto i : fila) {
    if (!vistos[i].erro.empty())
      ex.avisos.push_back("Não consegui ler " + vistos[i].rel + ": " + vistos[i].erro);
  }
}

void achar(const fs::path& jogo, std::vector<Visto>& vistos, bool pacotes, Exame& ex) {
  const PastasComJogo com_jogo = pastas_com_jogo(vistos);
  auto add = [&](Problema p, std::string texto, std::vector<std::string> arquivos) {
    ex.achados.push_back({p, std::move(texto), std::move(arquivos), acao_de(p)});
  };
  // Package indexes first: their first bytes also serve the duplicate search.
  if (pacotes) indices(vistos, ex);
  // The same bytes twice.
  for (const auto& set : iguais(vistos, ex)) {
    std::vector<std::string> arqs;
    for (auto i : set) arqs.push_back(vistos[i].rel);
    std::sort(arqs.begin(), arqs.end());
    const auto tam = static_cast<long long>(vistos[set.front()].info.tamanho);
    add(Problema::duplicado,
        std::to_string(set.size()) + " cópias iguais de " + text::nome_arquivo(arqs.front()) +
            " (ocupam " + tamanho_legivel(tam * static_cast<long long>(set.size())) + ")",
        arqs);
  }
  // Damaged packages and conflicts between entries.
  std::unordered_map<std::string, std::string> dono;  // file key -> entry
  store::registro().ler([&](const store::Registro& reg, const store::IndiceRegistro&) {
    reg.para_cada([&](const std::string& nome, const store::EntradaRegistro& e) {
      if (e.desativado) return;
      for (const auto& a : e.arquivos) dono.emplace(chave(a), nome);
    });
  });
  // Damaged files first; the packages' keys go to the one conflict engine.
  std::vector<conflitos::Pacote> pacotes_lidos;
  for (const Visto& v : vistos) {
    if (!pacotes) break;
    if (!v.info.defeito.empty()) {
      const bool script = text::lower_ascii(text::extensao(v.rel)) == ".ts4script";
      add(Problema::defeituoso,
          std::string(script ? "Script com defeito: " : "Pacote com defeito: ") + v.rel + " — " +
              v.info.defeito,
          {v.rel});
      continue;
    }
    if (v.info.chaves.empty()) continue;
    auto d = dono.empty() ? dono.end() : dono.find(chave_vista(v));
    pacotes_lidos.push_back(
        {d != dono.end() ? d->second : *grupo_de(v.rel, &com_jogo), v.rel, &v.info.chaves});
  }
  const conflitos::Resultado conf = conflitos::calcular(pacotes_lidos);
  for (const auto& p : conf.pares) {
    add(Problema::conflito,
        "“" + conf.donos[p.a] + "” e “" + conf.donos[p.b] + "” substituem " +
            (p.n == 1 ? std::string("o mesmo recurso")
                      : "os mesmos " + std::to_string(p.n) + " recursos"),
        {conf.arquivos[p.arquivo_a], conf.arquivos[p.arquivo_b]});
  }
  for (const auto& c : conf.comuns) {
    std::string lista;
    for (std::size_t k = 0; k < c.donos.size() && k < 3; ++k)
      lista += (k ? ", “" : "“") + conf.donos[c.donos[k]] + "”";
    if (c.donos.size() > 3) lista += " e mais " + std::to_string(c.donos.size() - 3);
    std::vector<std::string> arqs;
    for (auto f : c.arquivos) arqs.push_back(conf.arquivos[f]);
    std::sort(arqs.begin(), arqs.end());
    const std::string itens = std::to_string(c.donos.size()) + " itens";
    add(Problema::conflito,
        (c.n == 1 ? "Um recurso é substituído por " + itens
                  : std::to_string(c.n) + " recursos são substituídos pelos mesmos " + itens) +
            " (o jogo usa só um): " + lista,
        std::move(arqs));
  }
  // Places: too deep, archives, tray files and mods in each other's folder.
  std::map<std::string, std::vector<std::string>> tray_em_mods;
  for (const auto& v : vistos) {
    const std::string ext = text::lower_ascii(text::extensao(v.rel));
    const bool mods = raiz_de(v.rel) == "mods";
    // Folders between Mods or Tray and the file.
    const auto fundo = static_cast<std::size_t>(std::count(v.rel.begin(), v.rel.end(), '/')) - 1;
    if (mods && ext == ".ts4script" && fundo > 1) {
      add(Problema::fundo_demais,
          "Script fundo demais (o jogo só lê scripts até uma pasta abaixo de Mods): " + v.rel,
          {v.rel});
    } else if (mods && ext == ".package" && fundo > 5) {
      add(Problema::fundo_demais,
          "Pacote fundo demais (o jogo só lê pacotes até cinco pastas abaixo de Mods): " + v.rel,
          {v.rel});
    } else if (mods && eh_compactado(ext)) {
      add(Problema::compactado, "Compactado não extraído em Mods (o jogo não lê): " + v.rel,
          {v.rel});
    } else if (mods && eh_tray(ext)) {
      const auto ultima = v.rel.rfind('/');
      const std::string nome = v.rel.substr(ultima + 1);
      const auto i = instancia_tray(nome);
      tray_em_mods[v.rel.substr(0, ultima) + "/" + (i ? *i : nome)].push_back(v.rel);
    } else if (!mods && eh_mod(ext)) {
      add(Problema::pacote_em_tray, "Mod em Tray (o jogo só lê mods em Mods): " + v.rel, {v.rel});
    }
  }
  for (auto& [g, arqs] : tray_em_mods) {
    std::sort(arqs.begin(), arqs.end());
    std::string texto = "Sims e casas em Mods (o jogo só os lê em Tray): " + lista(arqs);
    add(Problema::tray_em_mods, std::move(texto), std::move(arqs));
  }
  // Resource.cfg, which tells the game where to look.
  std::error_code ec;
  if (fs::is_directory(jogo / "Mods", ec)) {
    const auto cfg = store::ler_bytes(jogo / "Mods" / "Resource.cfg");
    if (!cfg) {
      add(Problema::resource_cfg,
          "Mods/Resource.cfg não existe (o jogo cria um novo na próxima vez que abrir)", {});
    } else if (normalizar_cfg(*cfg) != normalizar_cfg(RESOURCE_CFG)) {
      add(Problema::resource_cfg,
          "Mods/Resource.cfg foi mudado: o jogo pode não ler todas as pastas de Mods",
          {"Mods/Resource.cfg"});
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------

bool precisa_examinar(const fs::path& jogo) {
  const Memoria m = carregar(false);
  if (m.jogo != path_to_utf8(jogo) || m.pastas.empty()) return true;
  for (const auto& [rel, t] : m.pastas) {
    const auto id = platform::identidade_arquivo(no_jogo(jogo, rel));
    if (!id.existe || id.mtime_ns != t) return true;
  }
  for (const char* raiz : {"Mods", "Tray"}) {
    const bool visto = std::any_of(m.pastas.begin(), m.pastas.end(),
                                   [&](const auto& p) { return p.first == raiz; });
    std::error_code ec;
    if (!visto && fs::is_directory(jogo / raiz, ec)) return true;
  }
  return false;
}

Exame examinar(const fs::path& jogo, bool registrar, bool pacotes) {
  Exame ex;
  Contagem conta;
  conta.andamento = andamento_atual();
  // What the last exam saw, and the registry, are read while the walk runs.
  std::string original;
  Memoria antes;
  std::exception_ptr falha_leitura;
  std::thread leitor([&] {
    try {
      antes = carregar(true, &original);
      if (antes.jogo != path_to_utf8(jogo)) antes = Memoria{};
      conta.esperados = antes.arquivos.size();
      if (registrar) store::registro().ler([](const auto&, const auto&) {});
    } catch (...) {
      falha_leitura = std::current_exception();
    }
  });
  Caminhada c;
  try {
    c = caminhar(jogo, conta);
  } catch (...) {
    leitor.join();
    throw;
  }
  leitor.join();
  if (falha_leitura) std::rethrow_exception(falha_leitura);
  ex.arquivos = c.vistos.size();
  // What did not change keeps what the last exam read of it: found at the
  // same place in the walk's order, else by its path.
  std::unordered_map<std::string_view, std::size_t> por_caminho;
  for (std::size_t i = 0; i < c.vistos.size(); ++i) {
    Visto& v = c.vistos[i];
    Conhecido* k = nullptr;
    if (i < antes.arquivos.size() && antes.arquivos[i].first == v.rel) {
      k = &antes.arquivos[i].second;
    } else {
      if (por_caminho.empty()) {
        por_caminho.reserve(antes.arquivos.size());
        for (std::size_t j = 0; j < antes.arquivos.size(); ++j)
          por_caminho.emplace(antes.arquivos[j].first, j);
      }
      if (auto it = por_caminho.find(v.rel); it != por_caminho.end())
        k = &antes.arquivos[it->second].second;
    }
    if (k && k->tamanho == v.info.tamanho && k->mtime == v.info.mtime) v.info = std::move(*k);
  }
  por_caminho.clear();
  antes.arquivos.clear();
  if (registrar) sincronizar(c.vistos, ex);
  achar(jogo, c.vistos, pacotes, ex);
  for (auto& a : c.avisos) ex.avisos.push_back(std::move(a));
  // What the exam read of each package serves the library's conflicts.
  for (const auto& v : c.vistos) {
    if (!v.info.indice_lido || text::lower_ascii(text::extensao(v.rel)) != ".package") continue;
    dbpf::lembrar_indice(v.utf8(), v.info.tamanho, v.info.mtime,
                         v.info.defeito.empty() ? &v.info.chaves : nullptr, v.info.defeito);
  }
  if (registrar) biblioteca::modelo().marcar_conflitos();
  // Kept in the walk's order; not written again when nothing in it changed.
  Escrita e;
  e.bytes() = MARCA;
  e.str(path_to_utf8(jogo));
  e.u32(static_cast<std::uint32_t>(c.pastas.size()));
  for (const auto& [rel, t] : c.pastas) {
    e.str(rel);
    e.u64(static_cast<std::uint64_t>(t));
  }
  e.u32(static_cast<std::uint32_t>(c.vistos.size()));
  for (const auto& v : c.vistos) escrever_conhecido(e, v.rel, v.info);
  if (e.bytes() != original) store::gravar_atomico(config::colecao_file(), e.bytes(), false);
  ex.selo = hash_bytes(e.bytes().data(), e.bytes().size(), e.bytes().size());
  return ex;
}

std::uint64_t selo_do_exame() {
  const auto bytes = store::ler_bytes(config::colecao_file());
  return bytes ? hash_bytes(bytes->data(), bytes->size(), bytes->size()) : 0;
}

}  // namespace lurvana::colecao
