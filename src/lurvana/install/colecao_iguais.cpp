// SPDX-License-Identifier: GPL-3.0-or-later
// The duplicate search: files grouped by size, then by a hash of their
// first bytes, then compared byte by byte (two) or hashed whole and then
// compared (more), each read at most once.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "lurvana/config/arquivos_jogo.h"
#include "lurvana/erros.h"
#include "lurvana/install/colecao_interno.h"
#include "lurvana/limites.h"
#include "lurvana/paralelo.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/text/hash.h"
#include "lurvana/text/texto.h"

namespace lurvana::colecao::interno {

namespace fs = std::filesystem;
using text::path_to_utf8;
using text::to_path;

namespace {

class Leitor {
 public:
  explicit Leitor(std::atomic<std::uint64_t>& lidos) : lidos_(lidos), a_(PEDACO), b_(PEDACO) {}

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
    return text::xxh64(a_.data(), n, v.info.tamanho);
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
      h = text::xxh64(a_.data(), n, h);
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
      hx = text::xxh64(a_.data(), n, hx);
      hy = text::xxh64(b_.data(), n, hy);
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
  std::atomic<std::uint64_t>& lidos_;
  std::vector<unsigned char> a_, b_;
};

}  // namespace

namespace {

// What one size's files came to: the sets of identical ones, and the files
// that could not be read (index into `vistos`, why).
struct DoTamanho {
  std::vector<std::vector<std::size_t>> iguais;
  std::vector<std::pair<std::size_t, std::string>> ilegiveis;
};

// The files of one size (their indexes), on one thread of the search: by
// the hash of their first bytes, then two compared byte by byte, or more
// each hashed whole and then compared with the first of its hash.
class BuscaDoTamanho {
 public:
  BuscaDoTamanho(std::vector<Visto>& vistos, Leitor& leitor, DoTamanho& r)
      : vistos_(vistos), leitor_(leitor), r_(r) {}

  void buscar(std::vector<std::size_t> grupo) {
    std::erase_if(grupo, [&](std::size_t k) { return !parcial(k); });
    std::sort(grupo.begin(), grupo.end(), [&](std::size_t a, std::size_t b) {
      return vistos_[a].info.parcial < vistos_[b].info.parcial;
    });
    for (std::size_t a = 0; a < grupo.size();) {
      std::size_t b = a;
      while (b < grupo.size() && vistos_[grupo[b]].info.parcial == vistos_[grupo[a]].info.parcial)
        ++b;
      std::vector<std::size_t> mesmos(grupo.begin() + static_cast<std::ptrdiff_t>(a),
                                      grupo.begin() + static_cast<std::ptrdiff_t>(b));
      a = b;
      if (mesmos.size() == 2) {
        dois(mesmos);
      } else if (mesmos.size() > 2) {
        varios(mesmos);
      }
    }
  }

 private:
  void ilegivel(std::size_t k, std::string erro) { r_.ilegiveis.emplace_back(k, std::move(erro)); }

  // The hash of its first bytes (kept from an earlier exam, or read now).
  bool parcial(std::size_t k) {
    Visto& v = vistos_[k];
    if (v.info.tem_parcial) return true;
    std::string erro;
    auto h = leitor_.parcial(v, erro);
    if (!h) {
      ilegivel(k, erro);
      return false;
    }
    v.info.parcial = *h;
    v.info.tem_parcial = true;
    return true;
  }

  void dois(const std::vector<std::size_t>& mesmos) {
    Visto& x = vistos_[mesmos[0]];
    Visto& y = vistos_[mesmos[1]];
    if (x.info.tem_completo && y.info.tem_completo) {
      // Both unchanged since an exam that compared them byte by byte.
      if (x.info.completo == y.info.completo) r_.iguais.push_back(mesmos);
      return;
    }
    std::uint64_t hx = 0, hy = 0;
    std::string erro;
    const auto c = leitor_.comparar(x, y, hx, hy, erro);
    if (c == Leitor::Comparacao::erro) return ilegivel(mesmos[0], erro);
    x.info.completo = hx;
    y.info.completo = hy;
    x.info.tem_completo = y.info.tem_completo = true;
    if (c == Leitor::Comparacao::iguais) r_.iguais.push_back(mesmos);
  }

  void varios(const std::vector<std::size_t>& mesmos) {
    std::vector<std::size_t> com_hash;
    for (auto k : mesmos) {
      Visto& v = vistos_[k];
      if (!v.info.tem_completo) {
        std::string erro;
        auto h = leitor_.completo(v, erro);
        if (!h) {
          ilegivel(k, erro);
          continue;
        }
        v.info.completo = *h;
        v.info.tem_completo = true;
        v.lido_agora = true;
      }
      com_hash.push_back(k);
    }
    std::sort(com_hash.begin(), com_hash.end(), [&](std::size_t p, std::size_t q) {
      return vistos_[p].info.completo < vistos_[q].info.completo;
    });
    for (std::size_t p = 0; p < com_hash.size();) {
      std::size_t q = p;
      while (q < com_hash.size() &&
             vistos_[com_hash[q]].info.completo == vistos_[com_hash[p]].info.completo)
        ++q;
      std::vector<std::size_t> set{com_hash[p]};
      for (std::size_t k = p + 1; k < q; ++k) {
        const Visto& rep = vistos_[com_hash[p]];
        const Visto& v = vistos_[com_hash[k]];
        if (!rep.lido_agora && !v.lido_agora) {
          set.push_back(com_hash[k]);
          continue;
        }
        std::uint64_t h1 = 0, h2 = 0;
        std::string erro;
        const auto c = leitor_.comparar(rep, v, h1, h2, erro);
        if (c == Leitor::Comparacao::iguais) set.push_back(com_hash[k]);
        if (c == Leitor::Comparacao::erro) ilegivel(com_hash[k], erro);
      }
      if (set.size() >= 2) r_.iguais.push_back(std::move(set));
      p = q;
    }
  }

  std::vector<Visto>& vistos_;
  Leitor& leitor_;
  DoTamanho& r_;
};

}  // namespace

// Sets of identical files in Mods (indexes into `vistos`), each sorted. The
// sizes shared by two or more files are searched on a few threads (each size
// apart); the results join in the order of the sizes.
std::vector<std::vector<std::size_t>> iguais(std::vector<Visto>& vistos, Exame& ex) {
  // Only game files: desktop.ini, Thumbs.db, "x.zip:Zone.Identifier" and
  // read-me files are alike everywhere and no concern of the player's.
  std::vector<std::size_t> idx;
  for (std::size_t i = 0; i < vistos.size(); ++i) {
    if (vistos[i].info.tamanho > 0 && raiz_de(vistos[i].rel) == "mods" &&
        config::do_jogo(config::tipo_de_arquivo(vistos[i].rel)))
      idx.push_back(i);
  }
  std::sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
    return vistos[a].info.tamanho < vistos[b].info.tamanho;
  });
  std::vector<std::vector<std::size_t>> grupos;
  for (std::size_t i = 0; i < idx.size();) {
    std::size_t j = i;
    while (j < idx.size() && vistos[idx[j]].info.tamanho == vistos[idx[i]].info.tamanho) ++j;
    if (j - i >= 2)
      grupos.emplace_back(idx.begin() + static_cast<std::ptrdiff_t>(i),
                          idx.begin() + static_cast<std::ptrdiff_t>(j));
    i = j;
  }
  std::vector<DoTamanho> resultados(grupos.size());
  std::atomic<std::uint64_t> lidos{0};
  std::atomic<std::size_t> feitos{0};
  Andamento* andamento = andamento_atual();
  const unsigned threads = threads_para(grupos.size(), limites::THREADS_PACOTES);
  // One reader (two 1 MiB buffers) per thread, made at its first group.
  std::vector<std::unique_ptr<Leitor>> leitores(threads);
  em_paralelo(grupos.size(), threads, [&](std::size_t k, unsigned t) {
    if (andamento && andamento->cancelar) return;
    if (!leitores[t]) leitores[t] = std::make_unique<Leitor>(lidos);
    BuscaDoTamanho(vistos, *leitores[t], resultados[k]).buscar(grupos[k]);
    const std::size_t f = ++feitos;
    if (t == 0 && f % 64 == 0)
      relatar("Procurando arquivos iguais: " + milhar(f) + " de " + milhar(grupos.size()) +
              " tamanhos");
  });
  verificar_cancelamento();
  ex.bytes_lidos += lidos;
  std::vector<std::vector<std::size_t>> r;
  for (auto& d : resultados) {
    for (auto& [k, erro] : d.ilegiveis) {
      ex.avisos.push_back("Não consegui ler " + vistos[k].rel + ": " + erro);
      ++ex.nao_lidos;
    }
    for (auto& s : d.iguais) r.push_back(std::move(s));
  }
  for (auto& s : r) std::sort(s.begin(), s.end());
  return r;
}

}  // namespace lurvana::colecao::interno
