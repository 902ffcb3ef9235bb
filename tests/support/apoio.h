// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared test helpers: temporary folders, a recording Ui and the context.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "lurvana/config/config.h"
#include "lurvana/jobs/trabalhos.h"
#include "lurvana/text/texto.h"

struct archive;

namespace apoio {

namespace fs = std::filesystem;

// Thrown from a step hook to stand for the process killed between two steps.
struct Morte {};

// A fresh folder removed at the end of the test.
class PastaTemp {
 public:
  PastaTemp();
  ~PastaTemp();
  const fs::path& path() const { return p_; }
  fs::path operator/(const std::string& s) const { return p_ / lurvana::text::to_path(s); }

 private:
  fs::path p_;
};

void escrever(const fs::path& p, const std::string& conteudo);
// A text with the line breaks the stores use on this platform (CR LF on Windows).
std::string quebras_do_sistema(const std::string& texto);
std::string ler(const fs::path& p);

// Asks `cond` every `intervalo` until it holds or `limite` passes; its last
// answer. Tests wait on what they expect, never for a fixed time.
bool esperar_ate(const std::function<bool()>& cond, std::chrono::milliseconds limite,
                 std::chrono::milliseconds intervalo = std::chrono::milliseconds(100));

// Collects the lines an installer call logs.
struct Gravador {
  std::vector<std::string> linhas;
  lurvana::Log fn() {
    return [this](const std::string& l) { linhas.push_back(l); };
  }
};

// Points the context at temporary folders: program folder, Documents and temp.
struct Ambiente {
  PastaTemp raiz;
  fs::path app_dir, documentos, temp, jogo;
  lurvana::config::Ambiente antigo;
  // With `com_jogo` the default game folder exists under Documents.
  explicit Ambiente(bool com_jogo = true);
  ~Ambiente();
  // Folders left in the temporary location whose names begin "lurvana_".
  std::vector<fs::path> temporarias() const;
};

struct StatusGravado {
  std::string texto;
  lurvana::Tom tom = lurvana::Tom::pronto;
  bool operator==(const StatusGravado&) const = default;
  friend std::ostream& operator<<(std::ostream& o, const StatusGravado& s) {
    return o << "{\"" << s.texto << "\", tom " << static_cast<int>(s.tom) << "}";
  }
};

class UiGravador : public lurvana::Ui {
 public:
  void log(const std::string& l) override;
  void set_status(const std::string& t, lurvana::Tom tom = lurvana::Tom::pronto) override;
  void mostrar_externos(const std::vector<lurvana::ExternalLink>& links) override;
  bool baixar_requeridos() const override { return requeridos; }
  // Records the page and runs the fake browser, when there is one.
  void abrir_no_navegador(const std::string& url) override;
  std::vector<std::string> paginas();
  std::function<void(const std::string&)> navegador;
  // The files the job layer asked about, with the hand-offs offered.
  struct Pergunta {
    std::string arquivo;
    std::vector<lurvana::navegador::Entrega> opcoes;
  };
  void perguntar_item(const std::string& arquivo,
                      const std::vector<lurvana::navegador::Entrega>& opcoes) override;
  std::vector<Pergunta> perguntas();
  void instalado_do_navegador() override;
  int alertas = 0;
  void terminou(const lurvana::Resultado& r) override;
  // The outcome of every job that ended, in order.
  std::vector<lurvana::Resultado> resultados();

  std::vector<std::string> linhas();
  std::string texto();  // every line joined with "\n"
  std::vector<StatusGravado> status();
  std::vector<std::vector<lurvana::ExternalLink>> externos();
  bool requeridos = true;

 private:
  std::mutex mx_;
  std::vector<std::string> linhas_;
  std::vector<StatusGravado> status_;
  std::vector<std::vector<lurvana::ExternalLink>> externos_;
  std::vector<std::string> paginas_;
  std::vector<Pergunta> perguntas_;
  std::vector<lurvana::Resultado> resultados_;
};

// While it lives, no file of this process may grow past `bytes` (writes then
// fail as on a full disk: EFBIG, and SIGXFSZ is ignored). POSIX only: Windows
// has no per-process file size limit (`existe` says whether it works here).
class LimiteDeTamanho {
 public:
  explicit LimiteDeTamanho(unsigned long long bytes);
  ~LimiteDeTamanho();
  static constexpr bool existe =
#ifdef _WIN32
      false;
#else
      true;
#endif

 private:
  unsigned long long antigo_ = 0;
};

// A ZIP member written byte for byte: the name's bytes as given, the UTF-8
// flag as asked, stored data, optionally a wrong CRC.
struct MembroBruto {
  std::string nome;
  std::string dados;
  bool utf8 = false;
  bool crc_errado = false;
  enum Cifra { nenhuma, tradicional, aes } cifra = nenhuma;  // marked encrypted (data as given)
  bool deflate = false;                                      // the data deflated (else stored)
  std::uint64_t declarado =
      0;  // the size the headers declare, when not the data's (ZIP64 past 4 GiB)
};
// With `zip64` the end of the archive is given by ZIP64 records (as archivers
// write it past 65,535 members or 4 GiB).
void escrever_zip_bruto(const fs::path& zip, const std::vector<MembroBruto>& membros,
                        bool zip64 = false);

// Opens a libarchive writer on a file named by any path (wide on Windows).
int abrir_para_gravar(::archive* a, const fs::path& arquivo);

// A .package as the game writes it (DBPF 2.1): the header, `corpo` as the
// resources' bytes, and an index listing one entry per key (type, group,
// instance), in the compact form that factors out a type or group all
// entries share.
struct ChaveDbpf {
  std::uint32_t tipo = 0, grupo = 0;
  std::uint64_t instancia = 0;
};
std::string pacote(const std::string& corpo = "x", const std::vector<ChaveDbpf>& chaves = {});
// A package written entry by entry, for damage of every kind: each entry says
// where its bytes are (from the file's start) and its compression word
// (0xFFE0: a deletion marker); the index goes at `posicao_indice`
// (0: after `corpo`, which follows the 96-byte header), the header's words
// as given in `cabecalho` (offset → value) over those of a good 2.1 package.
struct EntradaDbpf {
  ChaveDbpf chave;
  std::uint32_t posicao = 96, tamanho = 0;
  std::uint16_t compressao = 0;
  std::uint32_t memoria = 0;  // its size once decompressed (0: `tamanho`)
};
std::string pacote_bruto(const std::string& corpo, const std::vector<EntradaDbpf>& entradas,
                         std::uint32_t posicao_indice = 0,
                         const std::vector<std::pair<std::size_t, std::uint32_t>>& cabecalho = {});

// Writes a ZIP with the given member names and contents.
void escrever_zip(const fs::path& zip,
                  const std::vector<std::pair<std::string, std::string>>& membros);

}  // namespace apoio

namespace apoio {
// A store-only RAR 4 archive (the real 7-Zip reads it).
void escrever_rar4(const fs::path& rar,
                   const std::vector<std::pair<std::string, std::string>>& membros);
// What a stand-in program does (see tests/support/substituto.cpp).
struct Substituto {
  fs::path registro;             // where its arguments go, one per line
  int status = 0;                // its exit status
  int espera = 0;                // seconds it waits before ending
  std::string saida;             // a line it prints
  std::string cria, conteudo;    // a file it creates in the output folder
  std::string recusa_se_existe;  // prints "exists", status 9, when this is there
};
// A small real program (built with the tests) copied to `caminho`.
fs::path programa_substituto(const fs::path& caminho, const Substituto& o);
// One that records its arguments in `registro` and exits with `status`
// (after `espera` seconds when given).
fs::path programa_substituto(const fs::path& caminho, const fs::path& registro, int status,
                             int espera = 0);
// Sets an environment variable (seen by programs started from here) while it lives.
class VariavelDeAmbiente {
 public:
  VariavelDeAmbiente(const std::string& nome, const std::string& valor);
  ~VariavelDeAmbiente();
  VariavelDeAmbiente(const VariavelDeAmbiente&) = delete;
  VariavelDeAmbiente& operator=(const VariavelDeAmbiente&) = delete;

 private:
  std::string nome_;
};
// Marks a file with where the browser got it, as browsers do (xattrs on Linux
// and macOS, the Zone.Identifier stream on Windows); false when the file
// system keeps no such thing.
bool marcar_origem(const fs::path& arquivo, const std::string& url, const std::string& referrer);
// The test program that is running.
fs::path este_programa();
// The real 7-Zip of this machine, when there is one.
std::optional<fs::path> sete_zip_real();
// `dados` compressed as a gzip stream.
std::string gzip(const std::string& dados);
std::vector<std::string> linhas_de(const fs::path& arquivo);
}  // namespace apoio
