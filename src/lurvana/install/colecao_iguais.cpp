// SPDX-License-Identifier: GPL-3.0-or-later
// The duplicate search: files grouped by size, then by a hash of their
// first bytes, then compared byte by byte (two) or hashed whole and then
// compared (more), each read at most once.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "lurvana/config/arquivos_jogo.h"
#include "lurvana/erros.h"
#include "lurvana/install/colecao_interno.h"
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
  std::uint64_t& lidos_;
  std::vector<unsigned char> a_, b_;
};

}  // namespace

// Sets of identical files in Mods (indexes into `vistos`), each sorted.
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
  Leitor leitor(ex.bytes_lidos);
  std::vector<std::vector<std::size_t>> r;
  auto aviso = [&](const Visto& v, const std::string& erro) {
    ex.avisos.push_back("Não consegui ler " + v.rel + ": " + erro);
    ++ex.nao_lidos;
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

}  // namespace lurvana::colecao::interno
