// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the exam's packages and scripts: a package's index (its keys, or
// why the game cannot read it), a script's ZIP end; their first bytes serve
// the duplicate search. On a few threads; the job's cancel stops them all.
#include <algorithm>
#include <cstdio>

#include "lurvana/archive/zip_fim.h"
#include "lurvana/config/arquivos_jogo.h"
#include "lurvana/erros.h"
#include "lurvana/install/colecao_interno.h"
#include "lurvana/install/miniatura.h"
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

bool pagina_web(std::string_view inicio) {
  std::string s = text::lower_ascii(inicio.substr(0, 256));
  const auto i = s.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (i == std::string::npos) return false;
  s = s.substr(i);
  return s.starts_with("<!doctype") || s.starts_with("<html") || s.starts_with("<?xml") ||
         s.starts_with("<head") || s.starts_with("<!--");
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
  v.info.parcial = text::xxh64(buf.data(), std::min(n, PARCIAL), v.info.tamanho);
  v.info.tem_parcial = true;
  return f;
}

// The package's picture: its first thumbnail, read (from the bytes already
// read when the package was read whole), decompressed and checked. A
// damaged one leaves the package without a picture, nothing more.
void ler_miniatura(Visto& v, std::FILE* f, const std::string& inteiro, const dbpf::Local& local,
                   std::atomic<std::uint64_t>& lidos) {
  std::string trecho;
  if (!inteiro.empty() && local.posicao <= inteiro.size() &&
      local.bytes <= inteiro.size() - local.posicao) {
    trecho = inteiro.substr(static_cast<std::size_t>(local.posicao), local.bytes);
  } else if (local.bytes <= limites::MINIATURA_MAX_BYTES) {
    trecho.resize(local.bytes);
    if (platform::posicionar(f, local.posicao) != 0 ||
        std::fread(trecho.data(), 1, trecho.size(), f) != trecho.size()) {
      v.info.defeito_miniatura = "miniatura cortada";
      return;
    }
    lidos += trecho.size();
  }
  std::string motivo = "miniatura grande demais";
  if (!trecho.empty() && miniatura::ler_recurso(trecho, local, &motivo)) {
    v.info.miniatura = local;
  } else {
    v.info.defeito_miniatura = motivo;
  }
}

void ler_pacote(Visto& v, std::string& buf, std::atomic<std::uint64_t>& lidos, bool miniaturas) {
  const bool inteiro = v.info.tamanho <= PACOTE_LIDO_INTEIRO;
  std::FILE* f = abrir_e_ler_inicio(v, buf, inteiro ? PACOTE_LIDO_INTEIRO : PARCIAL, lidos);
  if (!f) return;
  const auto* bytes = reinterpret_cast<const unsigned char*>(buf.data());
  std::string motivo = "arquivo curto demais para um pacote";
  std::optional<dbpf::Indice> ind;
  std::vector<dbpf::Local> locais;
  auto* pede = miniaturas ? &locais : nullptr;
  if (inteiro) {
    ind = dbpf::ler_indice_bytes(buf, &motivo, pede);
  } else {
    ind = dbpf::ler_indice_aberto(f, v.info.tamanho, bytes, &motivo, pede);
  }
  if (ind && !locais.empty())
    ler_miniatura(v, f, inteiro ? buf : std::string(), locais.front(), lidos);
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
}  // namespace

void ler_pacotes(std::vector<Visto>& vistos, Exame& ex, bool miniaturas) {
  using T = config::TipoArquivo;
  std::vector<std::size_t> fila;
  for (std::size_t i = 0; i < vistos.size(); ++i) {
    const T tipo = config::tipo_de_arquivo(vistos[i].rel);
    if (!vistos[i].info.indice_lido && (tipo == T::pacote || tipo == T::script)) fila.push_back(i);
  }
  Andamento* andamento = andamento_atual();
  std::atomic<std::size_t> feitos{0};
  std::atomic<std::uint64_t> lidos{0};
  const unsigned threads =
      threads_para(fila.size(), limites::THREADS_PACOTES, limites::PACOTES_EM_PARALELO_MINIMO);
  std::vector<std::string> buffers(threads);  // one per thread
  em_paralelo(fila.size(), threads, [&](std::size_t k, unsigned t) {
    if (andamento && andamento->cancelar) return;
    Visto& v = vistos[fila[k]];
    if (config::tipo_de_arquivo(v.rel) == T::script) {
      ler_script(v, buffers[t], lidos);
    } else {
      ler_pacote(v, buffers[t], lidos, miniaturas);
    }
    const std::size_t f = ++feitos;
    if (t == 0 && f % 256 == 0)
      relatar("Lendo os pacotes: " + milhar(f) + " de " + milhar(fila.size()));
  });
  ex.bytes_lidos += lidos;
  verificar_cancelamento();
  std::vector<std::string> sem_imagem;
  for (auto i : fila) {
    if (!vistos[i].info.defeito_miniatura.empty()) sem_imagem.push_back(vistos[i].rel);
    if (vistos[i].erro.empty()) continue;
    ex.avisos.push_back("Não consegui ler " + vistos[i].rel + ": " + vistos[i].erro);
    ++ex.nao_lidos;
  }
  // A damaged picture leaves only its package without one: one line for all.
  if (!sem_imagem.empty()) {
    std::string lista;
    for (std::size_t k = 0; k < sem_imagem.size() && k < 3; ++k)
      lista += (k ? ", " : "") + sem_imagem[k];
    if (sem_imagem.size() > 3) lista += " e mais " + std::to_string(sem_imagem.size() - 3);
    ex.avisos.push_back(std::to_string(sem_imagem.size()) +
                        " pacote(s) com a miniatura danificada ficaram sem imagem (o pacote em "
                        "si está bom): " +
                        lista);
  }
}

}  // namespace lurvana::colecao::interno
