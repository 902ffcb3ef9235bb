#include "lurvana/installer.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#ifndef _WIN32
#include <locale.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif
#endif

#include "lurvana/andamento.h"
#include "lurvana/config.h"
#include "lurvana/limites.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/text/texto.h"

namespace lurvana {

void log_linha(const Log& log, const std::string& linha) {
  if (log)
    log(linha);
  else
    std::cout << linha << std::endl;
}

}  // namespace lurvana

namespace lurvana::installer {

namespace fs = std::filesystem;
using text::para_log;
using text::path_to_utf8;
using text::to_path;

namespace {

const char* const SEM_PASTA = "Pasta do The Sims 4 não encontrada — configure em config.json";

}  // namespace

std::optional<fs::path> caminho_membro(const std::string& nome) {
  if (nome.empty() || nome.front() == '/' || nome.front() == '\\') return std::nullopt;
  std::vector<std::string> comps;
  std::string atual;
  auto fechar = [&] {
    if (!atual.empty() && atual != ".") comps.push_back(atual);
    atual.clear();
  };
  for (char c : nome) {
    if (c == '/' || c == '\\')
      fechar();
    else
      atual.push_back(c);
  }
  fechar();
  if (comps.empty()) return std::nullopt;
  // A drive letter ("C:x", "W:../x") makes the name absolute on Windows.
  if (comps.front().size() >= 2 && comps.front()[1] == ':') return std::nullopt;
  fs::path out;
  for (auto comp : comps) {
    if (comp == "..") return std::nullopt;
    for (char c : comp) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    }
#ifdef _WIN32
    if (comp.find(':') != std::string::npos) return std::nullopt;  // streams
    for (char& c : comp) {
      if (std::string_view("<>\"|?*").find(c) != std::string_view::npos) c = '_';
    }
    while (!comp.empty() && (comp.back() == '.' || comp.back() == ' ')) comp.pop_back();
    if (comp.empty() || text::nome_reservado_windows(comp)) return std::nullopt;
#endif
    out /= to_path(comp);
  }
  return out;
}

namespace {

struct ArquivoLibarchive {
  archive* a = archive_read_new();
  std::FILE* f = nullptr;  // the file it reads, opened by us
  ~ArquivoLibarchive() {
    archive_read_free(a);
    if (f) std::fclose(f);
  }
};

#ifndef _WIN32
// libarchive converts member names through the thread's locale. A UTF-8
// locale for this thread makes the result the same whatever locale the
// process runs in (or none at all).
class LocaleUtf8 {
 public:
  LocaleUtf8() {
    for (const char* nome : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "UTF-8"}) {
      loc_ = newlocale(LC_CTYPE_MASK, nome, static_cast<locale_t>(nullptr));
      if (loc_) break;
    }
    if (loc_) antigo_ = uselocale(loc_);
  }
  ~LocaleUtf8() {
    if (loc_) {
      uselocale(antigo_);
      freelocale(loc_);
    }
  }
  LocaleUtf8(const LocaleUtf8&) = delete;
  LocaleUtf8& operator=(const LocaleUtf8&) = delete;

 private:
  locale_t loc_ = static_cast<locale_t>(nullptr);
  locale_t antigo_ = static_cast<locale_t>(nullptr);
};
#endif

// Raw names of the members stored without the UTF-8 mark, from the central
// directory. On Windows libarchive gives names only as wide text decoded in
// some code page; read in ISO-8859-1 (one character per byte), these names
// give back their bytes, and the rule used everywhere applies to them.
using NomesSemMarca = std::unordered_set<std::string>;

#ifdef _WIN32
std::uint64_t le_n(const unsigned char* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

NomesSemMarca nomes_sem_marca(const fs::path& zip) {
  NomesSemMarca out;
  std::error_code ec_abrir;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(platform::abrir_leitura(zip, ec_abrir),
                                                    &std::fclose);
  if (!f) return out;
  auto ler = [&](std::uint64_t pos, std::size_t n, std::vector<unsigned char>& buf) {
    buf.resize(n);
    return _fseeki64(f.get(), static_cast<long long>(pos), SEEK_SET) == 0 &&
           std::fread(buf.data(), 1, n, f.get()) == n;
  };
  std::error_code ec;
  const std::uint64_t tamanho = fs::file_size(zip, ec);
  if (ec || tamanho < 22) return out;
  const std::uint64_t cauda = std::min<std::uint64_t>(tamanho, 22 + 65535);
  std::vector<unsigned char> fim;
  if (!ler(tamanho - cauda, static_cast<std::size_t>(cauda), fim)) return out;
  std::size_t eocd = std::string::npos;
  for (std::size_t i = fim.size() - 22 + 1; i-- > 0;) {
    if (le_n(&fim[i], 4) == 0x06054b50) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string::npos) return out;
  std::uint64_t cd_tamanho = le_n(&fim[eocd + 12], 4), cd_inicio = le_n(&fim[eocd + 16], 4);
  if ((cd_inicio == 0xFFFFFFFFu || cd_tamanho == 0xFFFFFFFFu) && eocd >= 20 &&
      le_n(&fim[eocd - 20], 4) == 0x07064b50) {  // ZIP64
    std::vector<unsigned char> r64;
    if (!ler(le_n(&fim[eocd - 20 + 8], 8), 56, r64) || le_n(r64.data(), 4) != 0x06064b50)
      return out;
    cd_tamanho = le_n(&r64[40], 8);
    cd_inicio = le_n(&r64[48], 8);
  }
  if (cd_inicio > tamanho || cd_tamanho > tamanho - cd_inicio) return out;
  std::vector<unsigned char> cd;
  if (!ler(cd_inicio, static_cast<std::size_t>(cd_tamanho), cd)) return out;
  for (std::size_t p = 0; p + 46 <= cd.size() && le_n(&cd[p], 4) == 0x02014b50;) {
    const auto flags = le_n(&cd[p + 8], 2);
    const auto n = static_cast<std::size_t>(le_n(&cd[p + 28], 2));
    const auto resto = static_cast<std::size_t>(le_n(&cd[p + 30], 2) + le_n(&cd[p + 32], 2));
    if (p + 46 + n > cd.size()) break;
    if (!(flags & 0x0800)) out.emplace(reinterpret_cast<const char*>(&cd[p + 46]), n);
    p += 46 + n + resto;
  }
  return out;
}
#else
NomesSemMarca nomes_sem_marca(const fs::path&) { return {}; }
#endif

// Every ZIP is opened the same way: names without the UTF-8 mark come byte
// for byte on Windows (see nomes_sem_marca).
// Opens the file for libarchive only when it is a regular file (a FIFO put
// in its place would block the reader for good); `ec` says why not.
int abrir_para_libarchive(ArquivoLibarchive& z, const fs::path& arquivo, std::error_code& ec) {
  z.f = platform::abrir_leitura(arquivo, ec);
  if (!z.f) return ARCHIVE_FATAL;
#ifdef _WIN32
  return archive_read_open_filename_w(z.a, arquivo.c_str(), limites::BLOCO_BYTES);
#else
  return archive_read_open_fd(z.a, fileno(z.f), limites::BLOCO_BYTES);
#endif
}

// The archive formats read here: ZIPs always; 7z and RAR when no archive
// program is installed.
enum class Formato { zip, sete, rar };

int abrir_formato(ArquivoLibarchive& z, const fs::path& arquivo, Formato formato,
                  std::error_code& ec) {
  switch (formato) {
    case Formato::zip:
      archive_read_support_format_zip(z.a);
#ifdef _WIN32
      archive_read_set_format_option(z.a, "zip", "hdrcharset", "ISO-8859-1");
#endif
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

// A member's name as UTF-8; nothing when it cannot be read at all (flagged
// UTF-8 but invalid). Names without the flag that are not UTF-8 come from
// Windows' own compressor: code page 850 on Portuguese systems. On Windows the
// name is asked for as wide text: there the narrow form exists only for names
// the ANSI code page can spell.
std::optional<std::string> nome_do_membro(archive_entry* e, const NomesSemMarca& sem_marca) {
#ifdef _WIN32
  const wchar_t* w = archive_entry_pathname_w(e);
  if (!w) return std::nullopt;
  std::wstring_view ws(w);
  if (std::all_of(ws.begin(), ws.end(), [](wchar_t c) { return c <= 0xFF; })) {
    std::string bytes;
    for (wchar_t c : ws) bytes.push_back(static_cast<char>(static_cast<unsigned char>(c)));
    if (sem_marca.count(bytes))
      return text::utf8_valido(bytes) ? bytes : text::cp850_para_utf8(bytes);
  }
  return path_to_utf8(fs::path(w));
#else
  (void)sem_marca;
  const char* bruto = archive_entry_pathname(e);
  if (!bruto) return std::nullopt;
  std::string_view s(bruto);
  if (text::utf8_valido(s)) return std::string(s);
  return text::cp850_para_utf8(s);
#endif
}

// Errors that come from the name itself (a file where a folder must go, a
// component or path too long...): the member is refused, the rest goes on.
bool erro_de_nome(const std::error_code& ec) {
  const auto c = ec.default_error_condition();
  return c == std::errc::not_a_directory || c == std::errc::is_a_directory ||
         c == std::errc::file_exists || c == std::errc::filename_too_long ||
         c == std::errc::invalid_argument || c == std::errc::illegal_byte_sequence ||
         c == std::errc::no_such_file_or_directory;
}

void recusar(const Log& log, InstallStats& stats, const std::string& nome, const char* motivo) {
  log_linha(log, "    ignorado: " + para_log(nome) + " (" + motivo + ")");
  stats.ignorados = contagem(stats.ignorados) + 1;
}

void definir_mtime(const fs::path& p, std::time_t t) {
  std::error_code ec;
  auto ft = std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t));
  fs::last_write_time(p, ft, ec);
}

std::string mensagem_senha(const std::string& nome) {
  return "O arquivo " + nome +
         " é protegido por senha. Extraia com a senha que o criador divulgou e instale os "
         "arquivos pelo botão “Instalar arquivos do PC…”.";
}

// libarchive lacks what a 7z or RAR archive needs (a compression method, a
// filter): an archive program may still read it.
class SemSuporteError : public InstallError {
 public:
  using InstallError::InstallError;
};

// A 7z or RAR archive libarchive could not read: encryption and missing
// support are told apart from damage by libarchive's own description.
void erro_de_leitura(archive* a, Formato formato, const std::string& nome) {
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

// What one pass over the archive found: members refused (by their index in
// the archive) and the first failure.
struct ResultadoParte {
  std::vector<std::tuple<long long, std::string, const char*>> recusados;
  long long indice_erro = -1;
  std::exception_ptr erro;
};

// Extracts the members whose index (from 0) is `parte` modulo `partes`, with
// a libarchive handle of its own. `limite` is the index of the first failure
// any part has met so far: past it nothing this part finds would count, so it
// stops; before it, its refusals still belong in the log.
void extrair_parte(const fs::path& archive, Formato formato, const NomesSemMarca& sem_marca,
                   const fs::path& dest, int parte, int partes, Andamento* andamento,
                   const std::atomic<long long>& limite, ResultadoParte& res) {
  definir_andamento(andamento);  // this thread's view of the job (cancel)
  const std::string nome = text::nome_arquivo(path_to_utf8(archive));
#ifndef _WIN32
  LocaleUtf8 locale_utf8;
#endif
  ArquivoLibarchive z;
  auto falha = [&](const char* verbo) {
    erro_de_leitura(z.a, formato, nome);
    const char* det = archive_error_string(z.a);
    falhar(formato, std::string("Não consegui ") + verbo + " " + rotulo(formato, nome) +
                        ": o arquivo está danificado ou incompleto (" +
                        (det ? det : "formato desconhecido") + ").");
  };
  long long indice = 0;
  try {
    std::error_code ec_abrir;
    int r = abrir_formato(z, archive, formato, ec_abrir);
    if (r != ARCHIVE_OK) {
      if (ec_abrir)
        falhar(formato, "Não consegui abrir " + rotulo(formato, nome) + ": " +
                            causa_sistema(ec_abrir) + ".");
      falha("abrir");
    }
    for (;; ++indice) {
      if (indice > limite.load()) return;
      verificar_cancelamento();
      archive_entry* e = nullptr;
      r = archive_read_next_header(z.a, &e);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) falha("abrir");
      if (indice % partes != parte) continue;  // another part's member
      auto recusar_aqui = [&](const std::string& n, const char* motivo) {
        res.recusados.emplace_back(indice, n, motivo);
      };
      auto nm = nome_do_membro(e, sem_marca);
      if (archive_entry_is_encrypted(e)) {
        if (formato != Formato::zip) throw InstallError(mensagem_senha(nome));
        throw ZipError("Não consegui abrir o ZIP " + nome + ": o arquivo " +
                       para_log(nm.value_or("")) + " está protegido por senha");
      }
      if (!nm) {  // a name no one can read: the archive is damaged, not one file
        falhar(formato, "Não consegui abrir " + rotulo(formato, nome) + ": o nome do membro nº " +
                            std::to_string(indice + 1) + " não pode ser lido");
      }
      auto rel = caminho_membro(*nm);
      if (!rel) {  // never written: it would leave the folder, or it is no name at all
        recusar_aqui(*nm, "nome inválido");
        continue;
      }
      fs::path alvo = dest / *rel;
      auto tipo = archive_entry_filetype(e);
      std::error_code ec;
      if (tipo == AE_IFDIR) {
        fs::create_directories(alvo, ec);
        if (ec && !erro_de_nome(ec)) throw erro_arquivo("criar a pasta", alvo, ec);
        if (ec) recusar_aqui(*nm, "nome inválido");
        continue;
      }
      // Links, devices and hard links are never written.
      if (tipo != AE_IFREG || archive_entry_hardlink(e) != nullptr) {
        recusar_aqui(*nm, "não é um arquivo comum");
        continue;
      }
      fs::create_directories(alvo.parent_path(), ec);
      if (ec) {
        if (!erro_de_nome(ec)) throw erro_arquivo("criar a pasta", alvo.parent_path(), ec);
        recusar_aqui(*nm, "nome inválido");
        continue;
      }
      if (fs::is_symlink(alvo, ec) || fs::is_directory(alvo, ec)) {
        recusar_aqui(*nm, "nome inválido");
        continue;
      }
      std::FILE* f = platform::abrir_arquivo(alvo, "wb");
      if (!f) {
        std::error_code err(errno ? errno : EIO, std::generic_category());
        if (!erro_de_nome(err)) throw erro_arquivo("criar o arquivo", alvo, err);
        recusar_aqui(*nm, "nome inválido");
        continue;
      }
      bool danificado = false, maior_que_diz = false;
      int err_escrita = 0;
      // A member never writes more than its header declares: a lying header
      // (a bomb) stops here as damage, before it fills the disk.
      const bool com_tamanho = archive_entry_size_is_set(e) != 0;
      const auto declarado =
          static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(e)));
      std::uint64_t escritos = 0;
      for (;;) {
        const void* buf = nullptr;
        size_t tam = 0;
        la_int64_t off = 0;
        int d = archive_read_data_block(z.a, &buf, &tam, &off);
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
        if (tam && std::fwrite(buf, 1, tam, f) != tam) {
          err_escrita = errno ? errno : EIO;
          break;
        }
      }
      if (std::fclose(f) != 0 && !err_escrita && !danificado && !maior_que_diz)
        err_escrita = errno ? errno : EIO;
      if (danificado || maior_que_diz || err_escrita) {
        fs::remove(alvo, ec);  // never leave a half-written file behind
        if (maior_que_diz) {
          falhar(formato, "Não consegui ler " + rotulo(formato, nome) +
                              ": o arquivo está danificado (" + para_log(*nm) +
                              " tem mais dados do que diz ter).");
        }
        if (danificado) falha("ler");
        throw erro_arquivo("gravar o arquivo", alvo,
                           std::error_code(err_escrita, std::generic_category()));
      }
      if (archive_entry_mtime_is_set(e)) definir_mtime(alvo, archive_entry_mtime(e));
    }
  } catch (...) {
    res.indice_erro = indice;
    res.erro = std::current_exception();
  }
}

// What the headers of a ZIP say, read without inflating anything.
struct Cabecalhos {
  bool lidos = false;
  std::size_t membros = 0;
  std::uint64_t declarado = 0;  // the sizes the members say they have, added up
  // Can the members be written in any order with the same result? Not when
  // a path repeats (the later one wins) or a file stands where another
  // member needs a folder.
  bool independentes = true;
};

Cabecalhos ler_cabecalhos(const fs::path& archive, const NomesSemMarca& sem_marca) {
#ifndef _WIN32
  LocaleUtf8 locale_utf8;
#endif
  Cabecalhos c;
  ArquivoLibarchive z;
  std::error_code ec;
  if (abrir_formato(z, archive, Formato::zip, ec) != ARCHIVE_OK) return c;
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
    if (!c.independentes) continue;
    auto nm = nome_do_membro(e, sem_marca);
    if (!nm) continue;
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

// Free bytes on the disk that holds `p` (or its nearest existing parent).
std::optional<std::uint64_t> espaco_livre(fs::path p) {
  std::error_code ec;
  while (!p.empty() && !fs::exists(p, ec)) {
    if (p == p.parent_path()) return std::nullopt;
    p = p.parent_path();
  }
  auto sp = fs::space(p, ec);
  if (ec) return std::nullopt;
  return static_cast<std::uint64_t>(sp.available);
}

// What an archive says it unpacks to must fit where it is unpacked and where
// its files go; refused before a byte is written otherwise (no fixed cap:
// real CC packs reach gigabytes).
void conferir_espaco(const std::string& nome, std::uint64_t declarado, const fs::path& dest) {
  std::vector<fs::path> discos{dest};
  if (auto jogo = config::ts4_dir()) discos.push_back(*jogo);
  for (const auto& d : discos) {
    auto livre = espaco_livre(d);
    if (!livre || declarado <= *livre) continue;
    throw InstallError(
        "Não há espaço para extrair " + nome + ": ele diz ter " +
        tamanho_legivel(declarado > static_cast<std::uint64_t>(LLONG_MAX)
                            ? LLONG_MAX
                            : static_cast<long long>(declarado)) +
        " de arquivos e o disco de " + path_to_utf8(d) + " tem " +
        tamanho_legivel(static_cast<long long>(std::min<std::uint64_t>(*livre, LLONG_MAX))) +
        " livres. Libere espaço no disco ou confira se o arquivo é mesmo um pacote de CC.");
  }
}

// Archives this large are inflated on every core; smaller ones stay on one
// thread (starting threads would cost more than they save).
constexpr std::uintmax_t ZIP_PARALELO_BYTES = std::uintmax_t{16} * 1024 * 1024;

// Unpacks an archive with libarchive: ZIPs (checked for space first, large
// ones on every core), and 7z and RAR when no archive program is installed.
void extrair_libarchive(const fs::path& archive, Formato formato, const fs::path& dest,
                        const Log& log, InstallStats& stats) {
  int partes = 1;
  std::error_code ec;
  const auto tamanho = fs::file_size(archive, ec);
  const unsigned nucleos = std::thread::hardware_concurrency();
  const NomesSemMarca sem_marca =
      formato == Formato::zip ? nomes_sem_marca(archive) : NomesSemMarca{};
  // Only a ZIP's headers are read ahead: a solid 7z or RAR would have to be
  // unpacked to list them.
  if (formato == Formato::zip) {
    const Cabecalhos cab = ler_cabecalhos(archive, sem_marca);
    if (cab.lidos) {
      conferir_espaco(text::nome_arquivo(path_to_utf8(archive)), cab.declarado, dest);
      if (!ec && tamanho >= ZIP_PARALELO_BYTES && nucleos >= 2 && cab.independentes &&
          cab.membros >= 4)
        partes = static_cast<int>(std::min<std::size_t>({nucleos, 8, cab.membros}));
    }
  }
  std::vector<ResultadoParte> res(static_cast<std::size_t>(partes));
  std::atomic<long long> limite{std::numeric_limits<long long>::max()};
  Andamento* andamento = andamento_atual();
  if (partes == 1) {
    extrair_parte(archive, formato, sem_marca, dest, 0, 1, andamento, limite, res[0]);
  } else {
    std::vector<std::thread> ts;
    for (int i = 0; i < partes; ++i) {
      ts.emplace_back([&, i] {
        auto& r = res[static_cast<std::size_t>(i)];
        extrair_parte(archive, formato, sem_marca, dest, i, partes, andamento, limite, r);
        if (!r.erro) return;
        long long atual = limite.load();
        while (r.indice_erro < atual && !limite.compare_exchange_weak(atual, r.indice_erro)) {
        }
      });
    }
    for (auto& t : ts) t.join();
    definir_andamento(andamento);
  }
  // The log and the counts as one pass would have made them: refusals in
  // archive order, up to the first failure.
  long long primeiro_erro = -1;
  std::exception_ptr erro;
  std::vector<std::tuple<long long, std::string, const char*>> recusados;
  for (auto& r : res) {
    if (r.erro && (primeiro_erro < 0 || r.indice_erro < primeiro_erro)) {
      primeiro_erro = r.indice_erro;
      erro = r.erro;
    }
    recusados.insert(recusados.end(), r.recusados.begin(), r.recusados.end());
  }
  std::sort(recusados.begin(), recusados.end(),
            [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
  for (const auto& [i, n, motivo] : recusados) {
    if (primeiro_erro >= 0 && i >= primeiro_erro) break;
    recusar(log, stats, n, motivo);
  }
  if (erro) std::rethrow_exception(erro);
}

// What an external program wrote is checked before anything is placed:
// links and special files are dropped (each logged), never followed.
void revalidar(const fs::path& dest, const Log& log, InstallStats& stats) {
  std::error_code ec;
  std::vector<fs::path> remover;
  for (auto it = fs::recursive_directory_iterator(dest, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    auto st = it->symlink_status(ec);
    if (fs::is_symlink(st) || (!fs::is_directory(st) && !fs::is_regular_file(st))) {
      remover.push_back(it->path());
      if (fs::is_directory(st)) it.disable_recursion_pending();
    }
  }
  for (const auto& p : remover) {
    recusar(log, stats, path_to_utf8(p.lexically_relative(dest)), "não é um arquivo comum");
    fs::remove(p, ec);
  }
}

fs::path primeiro_presente(const std::vector<fs::path>& candidatos) {
  for (const auto& c : candidatos) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(c, ec))) return c;
  }
  return {};
}

// An external program's run; its output goes to a file beside the staging
// folder so a password prompt can be told from damage.
struct Execucao {
  platform::ResultadoProcesso r;
  std::string saida;
};

Execucao rodar(const fs::path& prog, const std::vector<std::string>& args, const std::string& nome,
               const fs::path& dest) {
  fs::path arquivo_saida = dest;
  arquivo_saida += ".saida";
  Execucao ex;
  try {
    ex.r = platform::executar(prog, args, config::ambiente().espera_extrator, arquivo_saida,
                              [] { return cancelamento_pedido(); });
  } catch (...) {
    std::error_code ec;
    fs::remove(arquivo_saida, ec);
    throw;
  }
  {
    std::ifstream in(arquivo_saida, std::ios::binary);
    std::string linha;
    char buf[4096];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
      ex.saida.append(buf, static_cast<std::size_t>(in.gcount()));
      if (ex.saida.size() > std::size_t{1024} * 1024) break;  // the start says enough
    }
  }
  std::error_code ec;
  fs::remove(arquivo_saida, ec);
  if (ex.r.cancelado) throw CanceladoError();
  if (ex.r.tempo_esgotado) {
    throw InstallError("O programa " + path_to_utf8(prog.filename()) +
                       " demorou demais para extrair " + nome + " e foi encerrado.");
  }
  return ex;
}

bool pediu_senha(const std::string& saida) {
  const std::string s = text::lower_ascii(saida);
  for (const char* marca : {"wrong password", "enter password", "password is incorrect",
                            "encrypted archive", "encrypted file", "incorrect password"}) {
    if (s.find(marca) != std::string::npos) return true;
  }
  return false;
}

// Each program starts from an empty folder: what a failed one left behind
// (empty files, half a tree) must not stop the next.
void esvaziar(const fs::path& dest) {
  std::error_code ec;
  fs::remove_all(dest, ec);
  fs::create_directories(dest);
}

}  // namespace

void _extract_archive(const fs::path& archive, const fs::path& dest) {
  InstallStats descartado;
  _extract_archive(archive, dest, {}, descartado);
}

void _extract_archive(const fs::path& archive, const fs::path& dest, const Log& log,
                      InstallStats& stats) {
  fs::create_directories(dest);
  const std::string nome = text::nome_arquivo(path_to_utf8(archive));
  relatar("Extraindo " + nome + "…");
  if (text::extensao(nome) == ".zip") {
    extrair_libarchive(archive, Formato::zip, dest, log, stats);
    return;
  }
  {
    // Only a regular file goes to a program (a FIFO would hold it for good).
    std::error_code ec;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(platform::abrir_leitura(archive, ec),
                                                      &std::fclose);
    if (!f) throw InstallError("Não consegui abrir " + nome + ": " + causa_sistema(ec) + ".");
    if (std::fgetc(f.get()) == EOF) {
      // Some programs answer "All OK" for an empty file; it is no archive.
      throw InstallError("O arquivo " + nome + " está vazio ou danificado.");
    }
  }
  const std::string senha = mensagem_senha(nome);
  const auto& amb = config::ambiente();
  fs::path sete = primeiro_presente(amb.sevenzip_candidates);
  if (!sete.empty()) {
    // Standard input is empty: an encrypted archive fails at its password prompt.
    auto ex =
        rodar(sete, {"x", "-y", "-o" + path_to_utf8(dest), path_to_utf8(archive)}, nome, dest);
    if (ex.r.status == 0) {
      revalidar(dest, log, stats);
      return;
    }
    if (pediu_senha(ex.saida)) throw InstallError(senha);
    esvaziar(dest);
  }
  fs::path rar = primeiro_presente(amb.winrar_candidates);
  if (rar.empty() && !sete.empty()) {
    throw InstallError("Não achei WinRAR nem 7-Zip para extrair " + nome + ". Instale um deles.");
  }
  if (rar.empty()) {
    // No archive program: libarchive reads 7z and RAR itself, with the same
    // checks as a ZIP; only what it cannot read asks for 7-Zip.
    try {
      extrair_libarchive(archive, text::extensao(nome) == ".rar" ? Formato::rar : Formato::sete,
                         dest, log, stats);
      return;
    } catch (const SemSuporteError&) {
      esvaziar(dest);
      throw InstallError("Não achei WinRAR nem 7-Zip para extrair " + nome + ". Instale um deles.");
    }
  }
  std::string ferramenta = path_to_utf8(rar.filename());
  std::string pasta = path_to_utf8(dest) + "\\";
#ifndef _WIN32
  // UnRAR on POSIX takes "/" as the folder mark.
  pasta = path_to_utf8(dest) + "/";
#endif
  std::vector<std::string> args;
  if (text::lower_ascii(ferramenta) == "unrar.exe" || text::lower_ascii(ferramenta) == "unrar") {
    args = {"x", "-y", path_to_utf8(archive), pasta};
  } else {
    args = {"x", "-y", "-ibck", path_to_utf8(archive), pasta};
  }
  auto ex = rodar(rar, args, nome, dest);
  if (ex.r.status != 0) {
    if (pediu_senha(ex.saida)) throw InstallError(senha);
    throw InstallError("Falha ao extrair " + nome + " com " + ferramenta);
  }
  revalidar(dest, log, stats);
}

std::string _sanitize(const std::string& name) {
  std::string s = text::nome_seguro(name);
  auto tira = [](char c) { return c == ' ' || c == '.' || c == '_'; };
  std::size_t a = 0, b = s.size();
  while (a < b && tira(s[a])) ++a;
  while (b > a && tira(s[b - 1])) --b;
  s = s.substr(a, b - a);
  return s.empty() ? "Sem nome" : s;
}

namespace {

// Copies the bytes; the error keeps the system's real cause (a full disk,
// not "Input/output error").
std::error_code copiar_bytes(const fs::path& origem, const fs::path& destino) {
  auto erro = [] { return std::error_code(errno ? errno : EIO, std::generic_category()); };
  std::error_code ec_in;
  std::FILE* in = platform::abrir_leitura(origem, ec_in);
  if (!in) return ec_in;
  std::FILE* out = platform::abrir_arquivo(destino, "wb");
  if (!out) {
    auto ec = erro();
    std::fclose(in);
    return ec;
  }
  std::error_code ec;
  std::vector<char> buf(limites::BLOCO_BYTES);
  for (;;) {
    std::size_t n = std::fread(buf.data(), 1, buf.size(), in);
    if (n > 0 && std::fwrite(buf.data(), 1, n, out) != n) {
      ec = erro();
      break;
    }
    if (n < buf.size()) {
      if (std::ferror(in)) ec = erro();
      break;
    }
  }
  if (std::fclose(out) != 0 && !ec) ec = erro();
  std::fclose(in);
  return ec;
}

// Puts `origem` at `destino`. A file of our own temporary folder is moved (a
// rename replaces the target atomically); anything else is copied to a
// temporary name beside the target and renamed over it. Either way a failure
// (a full disk) leaves the player's old file as it was.
void colocar(const fs::path& origem, const fs::path& destino, bool pode_mover) {
  std::error_code ec;
  if (pode_mover) {
    try {
      platform::substituir_arquivo(origem, destino, /*duravel=*/false);
      return;
    } catch (const fs::filesystem_error&) {
      // Another drive, or a folder in the way: the copy below tells which.
    }
  }
  static std::atomic<unsigned> contador{0};
  // A short name of its own: the file's own name may already be as long as
  // the file system allows.
  const fs::path tmp =
      destino.parent_path() / (".tervalho-" + std::to_string(platform::id_processo()) + "-" +
                               std::to_string(++contador) + ".tmp");
  ec = copiar_bytes(origem, tmp);
  if (!ec) {
    std::error_code ec_data;
    auto t = fs::last_write_time(origem, ec_data);
    if (!ec_data) fs::last_write_time(tmp, t, ec_data);
    try {
      platform::substituir_arquivo(tmp, destino, /*duravel=*/false);
    } catch (const fs::filesystem_error& e) {
      ec = e.code();
    }
  }
  if (ec) {
    std::error_code ec2;
    fs::remove(tmp, ec2);
    // Windows answers "access denied" for a folder in the way: say what it is.
    if (fs::is_directory(fs::symlink_status(destino, ec2)) &&
        ec.default_error_condition() != std::errc::is_a_directory)
      ec = std::make_error_code(std::errc::is_a_directory);
    throw InstallError("Não consegui instalar " + path_to_utf8(destino.filename()) + " em " +
                       path_to_utf8(destino.parent_path()) + ": " + causa_sistema(ec) + ".");
  }
}

}  // namespace

namespace {

// Which installation the registry says a file belongs to: the index is built
// once per version of the registry file, not once per file placed.
std::string dono_registrado(const std::string& caminho, const std::string& exceto) {
  static std::mutex mx;
  static platform::IdentidadeArquivo versao;
  static bool pronto = false;
  static auto* donos = new std::unordered_map<std::string, std::vector<std::string>>();
  std::lock_guard g(mx);
  const auto agora = platform::identidade_arquivo(config::REGISTRY_FILE());
  if (!pronto || !(agora == versao)) {
    donos->clear();
    const config::Json reg = config::load_registry();
    for (const auto& [nome, entrada] : reg.items()) {
      for (const auto& a : config::arquivos_da_entrada(entrada)) (*donos)[a].push_back(nome);
    }
    versao = agora;
    pronto = true;
  }
  auto it = donos->find(caminho);
  if (it == donos->end()) return {};
  for (const auto& n : it->second) {
    if (n == exceto) return {};  // already this installation's: an update of its own
  }
  return it->second.front();
}

// Folders from `pasta` up that do not exist yet, deepest first.
std::vector<fs::path> pastas_que_faltam(fs::path pasta) {
  std::vector<fs::path> faltam;
  std::error_code ec;
  while (!pasta.empty() && !fs::exists(pasta, ec)) {
    faltam.push_back(pasta);
    if (pasta == pasta.parent_path()) break;
    pasta = pasta.parent_path();
  }
  return faltam;
}

}  // namespace

void _place(const fs::path& file, const std::string& subfolder_name, const Log& log,
            InstallStats& stats, bool pode_mover) {
  const std::string pasta = _sanitize(subfolder_name);
  const std::string original = path_to_utf8(file.filename());
  // The same name rule as for the program's own downloads: a name with
  // control characters or a Windows device name never reaches the game.
  const std::string nome = text::nome_de_download(original, "Sem nome");
  const std::string ext = text::extensao(nome);
  auto mods = config::mods_dir();
  auto tray = config::tray_dir();
  if (!mods || !tray) throw InstallError(SEM_PASTA);
  fs::path destino_pasta;
  std::optional<long long>* contador = nullptr;
  if (config::TRAY_EXTS.count(ext)) {
    destino_pasta = *tray;
    contador = &stats.tray;
  } else if (ext == ".ts4script") {
    destino_pasta = *mods / config::MODS_SUBFOLDER;
    contador = &stats.mods;
  } else if (ext == ".package") {
    destino_pasta = *mods / config::MODS_SUBFOLDER / to_path(pasta);
    contador = &stats.mods;
  } else {
    log_linha(log, "    ignorado: " + para_log(original) + " (não é arquivo do jogo)");
    stats.ignorados = contagem(stats.ignorados) + 1;
    return;
  }
  // A game folder the game never opened may lack Mods or Tray.
  const std::vector<fs::path> criadas = pastas_que_faltam(destino_pasta);
  std::error_code ec;
  fs::create_directories(destino_pasta, ec);
  if (ec) {
    throw InstallError("Não consegui criar a pasta " + path_to_utf8(destino_pasta) + ": " +
                       causa_sistema(ec) + ".");
  }
  const fs::path destino = destino_pasta / to_path(nome);
  const std::string destino_texto = path_to_utf8(destino);
  std::string era_de;
  if (fs::exists(fs::symlink_status(destino, ec)))
    era_de = dono_registrado(destino_texto, subfolder_name);
  try {
    colocar(file, destino, pode_mover);
  } catch (...) {
    // Folders made for this file alone do not stay behind empty.
    for (const auto& p : criadas) {
      std::error_code e2;
      if (fs::is_empty(p, e2) && !e2) fs::remove(p, e2);
    }
    throw;
  }
  *contador = contagem(*contador) + 1;
  if (!stats.arquivos) stats.arquivos.emplace();
  stats.arquivos->push_back(destino_texto);
  if (!era_de.empty()) {
    // Updates arrive this way; the file now belongs to this installation.
    log_linha(log, "    substituído: " + nome + " (era de " + era_de + ")");
    if (!stats.substituidos) stats.substituidos.emplace();
    stats.substituidos->emplace_back(destino_texto, era_de);
  } else {
    log_linha(log, "    instalado: " + nome);
  }
}

namespace {

struct PastaTemporaria {
  fs::path p;
  PastaTemporaria() : p(platform::criar_pasta_unica(config::ambiente().temp_dir, "lurvana_")) {}
  ~PastaTemporaria() {
    std::error_code ec;
    fs::remove_all(p, ec);
  }
  PastaTemporaria(const PastaTemporaria&) = delete;
  PastaTemporaria& operator=(const PastaTemporaria&) = delete;
};

struct EntradaOrdenada {
  std::vector<std::u32string> chave;
  fs::path caminho;
};

void instalar(const fs::path& path, const std::string& nome, const Log& log, InstallStats& stats,
              int nivel, bool de_temporario) {
  const std::string ext = text::extensao(path_to_utf8(path.filename()));
  if (ARCHIVE_EXTS.count(ext)) {
    if (nivel > limites::PROFUNDIDADE_ARQUIVOS) {
      throw InstallError("O arquivo " + path_to_utf8(path.filename()) +
                         " tem arquivos compactados demais um dentro do outro (mais de " +
                         std::to_string(limites::PROFUNDIDADE_ARQUIVOS) + " níveis).");
    }
    PastaTemporaria tmp;
    _extract_archive(path, tmp.p, log, stats);
    std::vector<EntradaOrdenada> lista;
    for (auto it = fs::recursive_directory_iterator(tmp.p); it != fs::end(it); ++it) {
      fs::path rel = it->path().lexically_relative(tmp.p);
      lista.push_back({text::chave_ordem_caminho(rel), it->path()});
    }
    std::stable_sort(lista.begin(), lista.end(),
                     [](const auto& a, const auto& b) { return a.chave < b.chave; });
    std::size_t total = 0, feitos = 0;
    for (const auto& e : lista) {
      std::error_code ec;
      total += fs::is_regular_file(fs::symlink_status(e.caminho, ec));
    }
    for (const auto& e : lista) {
      std::error_code ec;
      if (!fs::is_regular_file(fs::symlink_status(e.caminho, ec))) continue;
      ++feitos;
      relatar(
          "Instalando " + std::to_string(feitos) + " de " + std::to_string(total) + " arquivos…",
          static_cast<double>(feitos) / static_cast<double>(total));
      // Between files: a cancel stops here, what was placed stays recorded.
      verificar_cancelamento();
      if (ARCHIVE_EXTS.count(text::extensao(path_to_utf8(e.caminho.filename())))) {
        instalar(e.caminho, nome, log, stats, nivel + 1, true);
      } else {
        _place(e.caminho, nome, log, stats, true);
      }
    }
    return;
  }
  std::error_code ec;
  const auto st = fs::symlink_status(path, ec);
  if (!fs::exists(st) || fs::is_directory(st)) return;  // nothing to place
  if (!fs::is_regular_file(st)) {                       // a link, a FIFO or a device is never read
    recusar(log, stats, path_to_utf8(path.filename()), "não é um arquivo comum");
    return;
  }
  _place(path, nome, log, stats, de_temporario);
}

}  // namespace

InstallStats& install_path(const fs::path& path, const std::string& subfolder_name, const Log& log,
                           InstallStats& stats) {
  instalar(path, subfolder_name, log, stats, 1, false);
  return stats;
}

InstallStats install_path(const fs::path& path, const std::string& subfolder_name, const Log& log) {
  InstallStats stats;
  install_path(path, subfolder_name, log, stats);
  return stats;
}

UninstallStats uninstall(const std::vector<std::string>& nomes, const Log& log) {
  UninstallStats st;
  config::atualizar_registry([&](config::Json& reg) {
    // One pass over the registry: every name to its entry, and every file
    // that an entry staying behind still lists (it is kept).
    std::unordered_set<std::string> pedidos(nomes.begin(), nomes.end());
    std::unordered_map<std::string, config::Json*> entradas;
    std::unordered_map<std::string, const std::string*> de_quem_fica;
    for (auto& [nome, entrada] : reg.items()) {
      if (pedidos.count(nome)) {
        entradas.emplace(nome, &entrada);
        continue;
      }
      if (!entrada.is_object()) continue;
      auto a = entrada.find("arquivos");
      if (a == entrada.end() || !a->is_array()) continue;
      for (const auto& item : *a) {
        if (item.is_string()) de_quem_fica.emplace(item.get<std::string>(), &nome);
      }
    }
    std::unordered_set<std::string> apagar;
    for (const auto& nome : nomes) {
      auto it = entradas.find(nome);
      if (it == entradas.end() || apagar.count(nome)) continue;
      config::Json& entrada = *it->second;
      if (entrada.empty()) continue;
      log_linha(log, "\nDesinstalando: " + nome);
      if (entrada.is_object() && entrada.contains("arquivos") && entrada["arquivos"].is_array()) {
        for (const auto& item : entrada["arquivos"]) {
          if (!item.is_string()) continue;
          std::string caminho = item.get<std::string>();
          std::string arquivo = text::nome_arquivo(caminho);
          if (auto outro = de_quem_fica.find(caminho); outro != de_quem_fica.end()) {
            log_linha(log, "    mantido: " + arquivo + " (também é de " + *outro->second + ")");
            continue;
          }
          // One system call a file: deleted, already gone, or the reason.
          const std::error_code ec = platform::apagar_arquivo(to_path(caminho));
          if (ec == std::errc::no_such_file_or_directory) {
            ++st.faltando;
            continue;
          }
          if (ec) {
            log_linha(log, "    ERRO ao remover " + arquivo + ": " + causa_sistema(ec));
            continue;
          }
          ++st.removidos;
          log_linha(log, "    removido: " + arquivo);
        }
      }
      apagar.insert(nome);
    }
    if (apagar.empty()) return;
    // Rebuilt in one pass, order kept.
    config::Json resto = config::Json::object();
    auto& lista =
        static_cast<config::Json::object_t::Container&>(resto.get_ref<config::Json::object_t&>());
    lista.reserve(reg.size() - apagar.size());
    for (auto& [nome, entrada] : reg.items()) {
      if (!apagar.count(nome)) lista.emplace_back(nome, std::move(entrada));
    }
    reg = std::move(resto);
  });
  if (auto mods = config::mods_dir()) _remove_empty_dirs(*mods / config::MODS_SUBFOLDER);
  return st;
}

void _remove_empty_dirs(const fs::path& base) {
  std::error_code ec;
  if (!fs::is_directory(base, ec)) return;
  std::vector<std::pair<std::size_t, fs::path>> pastas;
  for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      auto n = static_cast<std::size_t>(std::distance(it->path().begin(), it->path().end()));
      pastas.emplace_back(n, it->path());
    }
  }
  std::stable_sort(pastas.begin(), pastas.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [n, p] : pastas) {
    std::error_code e2;
    if (fs::is_empty(p, e2) && !e2) fs::remove(p, e2);
  }
}

}  // namespace lurvana::installer
