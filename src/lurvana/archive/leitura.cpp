// SPDX-License-Identifier: GPL-3.0-or-later
// Reading archives with libarchive, member by member, with a handle per
// thread: every name checked, links and devices never written, a member never
// larger than its header says.
#include "lurvana/archive/leitura.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <tuple>
#include <vector>

#include "lurvana/andamento.h"
#include "lurvana/archive/archive.h"
#include "lurvana/archive/interno.h"
#include "lurvana/config/ambiente.h"
#include "lurvana/limites.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/platform/so.h"
#include "lurvana/text/texto.h"

namespace lurvana::archives::detail {

namespace fs = std::filesystem;
using text::para_log;
using text::path_to_utf8;

namespace {

// Opens the file for libarchive only when it is a regular file (a FIFO put
// in its place would block the reader for good); `ec` says why not.
int abrir_para_libarchive(ArquivoLibarchive& z, const fs::path& arquivo, std::error_code& ec) {
  z.f = platform::abrir_leitura(arquivo, ec);
  if (!z.f) return ARCHIVE_FATAL;
  // Windows: by the wide name (libarchive's descriptors are not the C library's).
  if constexpr (platform::WINDOWS)
    return archive_read_open_filename_w(z.a, arquivo.wstring().c_str(), limites::BLOCO_BYTES);
  return archive_read_open_fd(z.a, fileno(z.f), limites::BLOCO_BYTES);
}

}  // namespace

// Every ZIP is opened the same way: names without the UTF-8 mark come byte
// for byte on Windows (see nomes_sem_marca).
int abrir_formato(ArquivoLibarchive& z, const fs::path& arquivo, Formato formato,
                  std::error_code& ec) {
  switch (formato) {
    case Formato::zip:
      archive_read_support_format_zip(z.a);
      if constexpr (platform::WINDOWS)
        archive_read_set_format_option(z.a, "zip", "hdrcharset", "ISO-8859-1");
      break;
    case Formato::sete:
      archive_read_support_format_7zip(z.a);
      break;
    case Formato::rar:
      archive_read_support_format_rar(z.a);
      archive_read_support_format_rar5(z.a);
      break;
  }
  return abrir_para_libarchive(z, arquivo, ec);
}

// "o ZIP Casa.zip" / "o arquivo Casa.7z", as messages name an archive.
std::string rotulo(Formato formato, const std::string& nome) {
  return (formato == Formato::zip ? "o ZIP " : "o arquivo ") + nome;
}

// A failure of the archive itself: ZIP errors are their own kind (they end
// the job); 7z and RAR errors are the installer's, as from an archive program.
[[noreturn]] void falhar(Formato formato, const std::string& msg) {
  if (formato == Formato::zip) throw ZipError(msg);
  throw InstallError(msg);
}

namespace {

// Errors that come from the name itself (a file where a folder must go, a
// component or path too long...): the member is refused, the rest goes on.
bool erro_de_nome(const std::error_code& ec) {
  const auto c = ec.default_error_condition();
  return c == std::errc::not_a_directory || c == std::errc::is_a_directory ||
         c == std::errc::file_exists || c == std::errc::filename_too_long ||
         c == std::errc::invalid_argument || c == std::errc::illegal_byte_sequence ||
         c == std::errc::no_such_file_or_directory;
}

}  // namespace

void recusar(const Log& log, InstallStats& stats, const std::string& nome, const char* motivo) {
  log_linha(log, "    ignorado: " + para_log(nome) + " (" + motivo + ")");
  stats.ignorados = contagem(stats.ignorados) + 1;
}

namespace {

void definir_mtime(const fs::path& p, std::time_t t) {
  std::error_code ec;
  auto ft = std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t));
  fs::last_write_time(p, ft, ec);
}

}  // namespace

std::string mensagem_senha(const std::string& nome) {
  return "O arquivo " + nome +
         " é protegido por senha. Extraia com a senha que o criador divulgou e instale os "
         "arquivos pelo botão “Instalar arquivos do PC…”.";
}

// A 7z or RAR archive libarchive could not read: encryption and missing
// support are told apart from damage by libarchive's own description.
void erro_de_leitura(::archive* a, Formato formato, const std::string& nome) {
  if (formato == Formato::zip) return;
  const char* det = archive_error_string(a);
  const std::string d = text::lower_ascii(det ? det : "");
  for (const char* marca : {"encrypt", "password", "passphrase"}) {
    if (d.find(marca) != std::string::npos) throw InstallError(mensagem_senha(nome));
  }
  for (const char* marca : {"unsupported", "not supported", "unknown codec", "codec id",
                            "unknown compression", "support unavailable"}) {
    if (d.find(marca) != std::string::npos) throw SemSuporteError(det ? det : "");
  }
}

namespace {

// One pass over an archive with a handle of its own, writing the members
// whose index (from 0) is `parte` modulo `partes`.
class Leitor {
 public:
  Leitor(const fs::path& archive, Formato formato, const NomesSemMarca& sem_marca,
         const fs::path& dest, ResultadoParte& res)
      : archive_(archive),
        formato_(formato),
        sem_marca_(sem_marca),
        dest_(dest),
        nome_(text::nome_arquivo(path_to_utf8(archive))),
        res_(res) {}

  void ler(int parte, int partes, const std::atomic<long long>& limite) {
    platform::LocaleUtf8 locale_utf8;
    long long indice = 0;
    try {
      abrir();
      for (;; ++indice) {
        if (indice > limite.load()) return;
        verificar_cancelamento();
        archive_entry* e = nullptr;
        const int r = archive_read_next_header(z_.a, &e);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) falha("abrir");
        if (indice % partes != parte) continue;  // another part's member
        membro(e, indice);
      }
    } catch (...) {
      res_.indice_erro = indice;
      res_.erro = std::current_exception();
    }
  }

 private:
  [[noreturn]] void falha(const char* verbo) {
    erro_de_leitura(z_.a, formato_, nome_);
    // libarchive's own description is English: the player reads what it means.
    falhar(formato_, std::string("Não consegui ") + verbo + " " + rotulo(formato_, nome_) +
                         ": o arquivo está danificado ou incompleto — baixe de novo.");
  }

  void abrir() {
    std::error_code ec;
    if (abrir_formato(z_, archive_, formato_, ec) == ARCHIVE_OK) return;
    if (ec) {
      falhar(formato_,
             "Não consegui abrir " + rotulo(formato_, nome_) + ": " + causa_sistema(ec) + ".");
    }
    falha("abrir");
  }

  void recusar_aqui(long long indice, const std::string& n, const char* motivo) {
    res_.recusados.emplace_back(indice, n, motivo);
  }

  void membro(archive_entry* e, long long indice) {
    auto nm = nome_do_membro(e, sem_marca_);
    if (archive_entry_is_encrypted(e)) {
      if (formato_ != Formato::zip) throw InstallError(mensagem_senha(nome_));
      throw ZipError("Não consegui abrir o ZIP " + nome_ + ": o arquivo " +
                     para_log(nm.value_or("")) + " está protegido por senha");
    }
    if (!nm) {  // a name no one can read: the archive is damaged, not one file
      falhar(formato_, "Não consegui abrir " + rotulo(formato_, nome_) + ": o nome do membro nº " +
                           std::to_string(indice + 1) + " não pode ser lido");
    }
    auto rel = caminho_membro(*nm);
    if (!rel) {  // never written: it would leave the folder, or it is no name at all
      recusar_aqui(indice, *nm, "nome inválido");
      return;
    }
    const fs::path alvo = dest_ / *rel;
    const auto tipo = archive_entry_filetype(e);
    std::error_code ec;
    if (tipo == AE_IFDIR) {
      fs::create_directories(alvo, ec);
      if (ec && !erro_de_nome(ec)) throw erro_arquivo("criar a pasta", alvo, ec);
      if (ec) recusar_aqui(indice, *nm, "nome inválido");
      return;
    }
    // Links, devices and hard links are never written.
    if (tipo != AE_IFREG || archive_entry_hardlink(e) != nullptr) {
      recusar_aqui(indice, *nm, "não é um arquivo comum");
      return;
    }
    fs::create_directories(alvo.parent_path(), ec);
    if (ec) {
      if (!erro_de_nome(ec)) throw erro_arquivo("criar a pasta", alvo.parent_path(), ec);
      recusar_aqui(indice, *nm, "nome inválido");
      return;
    }
    if (fs::is_symlink(alvo, ec) || fs::is_directory(alvo, ec)) {
      recusar_aqui(indice, *nm, "nome inválido");
      return;
    }
    std::FILE* f = platform::abrir_arquivo(alvo, "wb");
    if (!f) {
      const std::error_code err = erro_errno(errno);
      if (!erro_de_nome(err)) throw erro_arquivo("criar o arquivo", alvo, err);
      recusar_aqui(indice, *nm, "nome inválido");
      return;
    }
    gravar(e, f, alvo, *nm);
    if (archive_entry_mtime_is_set(e)) definir_mtime(alvo, archive_entry_mtime(e));
  }

  // The member's data into `f` (closed here). A member never writes more than
  // its header declares: a lying header (a bomb) stops as damage, before it
  // fills the disk. A failed member leaves no half-written file.
  void gravar(archive_entry* e, std::FILE* f, const fs::path& alvo, const std::string& nm) {
    bool danificado = false, maior_que_diz = false;
    int err_escrita = 0;
    const bool com_tamanho = archive_entry_size_is_set(e) != 0;
    const auto declarado =
        static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(e)));
    std::uint64_t escritos = 0;
    for (;;) {
      const void* buf = nullptr;
      size_t tam = 0;
      la_int64_t off = 0;
      const int d = archive_read_data_block(z_.a, &buf, &tam, &off);
      if (d == ARCHIVE_EOF) break;
      // A bad CRC is only a warning to libarchive; to a player it is damage.
      if (d != ARCHIVE_OK) {
        danificado = true;
        break;
      }
      escritos += tam;
      if (com_tamanho && escritos > declarado) {
        maior_que_diz = true;
        break;
      }
      if (escritos / limites::ESPACO_A_CADA_BYTES !=
          (escritos - tam) / limites::ESPACO_A_CADA_BYTES) {
        try {
          conferir_margem(nome_, dest_);
        } catch (...) {
          std::fclose(f);
          std::error_code ec;
          fs::remove(alvo, ec);
          throw;
        }
      }
      if (tam && std::fwrite(buf, 1, tam, f) != tam) {
        err_escrita = erro_errno(errno).value();
        break;
      }
    }
    if (std::fclose(f) != 0 && !err_escrita && !danificado && !maior_que_diz)
      err_escrita = erro_errno(errno).value();
    if (!danificado && !maior_que_diz && !err_escrita) return;
    std::error_code ec;
    fs::remove(alvo, ec);
    if (maior_que_diz) {
      falhar(formato_, "Não consegui ler " + rotulo(formato_, nome_) +
                           ": o arquivo está danificado (" + para_log(nm) +
                           " tem mais dados do que diz ter).");
    }
    if (danificado) falha("ler");
    throw erro_arquivo("gravar o arquivo", alvo,
                       std::error_code(err_escrita, std::generic_category()));
  }

  const fs::path& archive_;
  Formato formato_;
  const NomesSemMarca& sem_marca_;
  const fs::path& dest_;
  const std::string nome_;
  ResultadoParte& res_;
  ArquivoLibarchive z_;
};

}  // namespace

void extrair_parte(const fs::path& archive, Formato formato, const NomesSemMarca& sem_marca,
                   const fs::path& dest, int parte, int partes, Andamento* andamento,
                   const std::atomic<long long>& limite, ResultadoParte& res) {
  definir_andamento(andamento);  // this thread's view of the job (cancel)
  Leitor(archive, formato, sem_marca, dest, res).ler(parte, partes, limite);
}

Cabecalhos ler_cabecalhos(const fs::path& archive, Formato formato,
                          const NomesSemMarca& sem_marca) {
  platform::LocaleUtf8 locale_utf8;
  Cabecalhos c;
  ArquivoLibarchive z;
  std::error_code ec;
  if (abrir_formato(z, archive, formato, ec) != ARCHIVE_OK) return c;
  std::unordered_set<std::string> arquivos, pastas;
  archive_entry* e = nullptr;
  int r = 0;
  while ((r = archive_read_next_header(z.a, &e)) != ARCHIVE_EOF) {
    if (r < ARCHIVE_WARN) return c;  // the extraction itself says what is wrong
    ++c.membros;
    if (archive_entry_size_is_set(e) && archive_entry_size(e) > 0) {
      const auto t = static_cast<std::uint64_t>(archive_entry_size(e));
      c.declarado = t > UINT64_MAX - c.declarado ? UINT64_MAX : c.declarado + t;
    }
    auto nm = nome_do_membro(e, sem_marca);
    if (!nm) continue;
    const std::string ext = text::extensao(text::nome_arquivo(*nm));
    if (config::MODS_EXTS.count(ext) || config::TRAY_EXTS.count(ext) || ARCHIVE_EXTS.count(ext))
      c.tem_jogo = true;
    if (!c.independentes) continue;
    auto rel = caminho_membro(*nm);
    if (!rel) continue;
    std::string chave = text::lower_ascii(path_to_utf8(*rel));
    if (archive_entry_filetype(e) == AE_IFDIR) {
      if (arquivos.count(chave)) c.independentes = false;
      pastas.insert(chave);
      continue;
    }
    if (!arquivos.insert(chave).second || pastas.count(chave)) c.independentes = false;
    for (fs::path p = rel->parent_path(); c.independentes && !p.empty(); p = p.parent_path()) {
      std::string pc = text::lower_ascii(path_to_utf8(p));
      if (arquivos.count(pc)) c.independentes = false;
      if (!pastas.insert(pc).second) break;
    }
  }
  c.lidos = true;
  return c;
}

}  // namespace lurvana::archives::detail
