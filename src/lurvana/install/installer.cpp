// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/install/installer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lurvana/andamento.h"
#include "lurvana/archive/archive.h"
#include "lurvana/config/ambiente.h"
#include "lurvana/config/arquivos_jogo.h"
#include "lurvana/config/pasta_jogo.h"
#include "lurvana/install/colocacoes.h"
#include "lurvana/limites.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/registro.h"
#include "lurvana/text/hash.h"
#include "lurvana/text/texto.h"

namespace lurvana::installer {

namespace fs = std::filesystem;
using archives::ARCHIVE_EXTS;
using text::para_log;
using text::path_to_utf8;
using text::to_path;

namespace {

const char* const SEM_PASTA =
    "Pasta do The Sims 4 não encontrada — escolha a pasta em “Pasta do jogo…”";

}  // namespace

std::string _sanitize(const std::string& name) { return text::nome_de_pasta(name); }

namespace {

// Copies the bytes; the error keeps the system's real cause (a full disk,
// not "Input/output error").
std::error_code copiar_bytes(const fs::path& origem, const fs::path& destino) {
  auto erro = [] { return erro_errno(errno); };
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

}  // namespace

std::uint64_t hash_arquivo(const fs::path& p) {
  std::error_code ec;
  std::FILE* f = platform::abrir_leitura(p, ec);
  if (!f) return 0;
  std::uint64_t h = 0;
  std::vector<unsigned char> buf(limites::BLOCO_BYTES);
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), f)) > 0;)
    h = text::xxh64(buf.data(), n, h);
  std::fclose(f);
  return h;
}

namespace {

bool mesmos_bytes(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  std::FILE* fa = platform::abrir_leitura(a, ec);
  if (!fa) return false;
  std::FILE* fb = platform::abrir_leitura(b, ec);
  if (!fb) {
    std::fclose(fa);
    return false;
  }
  std::vector<char> ba(limites::BLOCO_BYTES), bb(limites::BLOCO_BYTES);
  bool iguais = true;
  for (;;) {
    const std::size_t na = std::fread(ba.data(), 1, ba.size(), fa);
    const std::size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
    if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) {
      iguais = false;
      break;
    }
    if (na < ba.size()) break;
  }
  std::fclose(fa);
  std::fclose(fb);
  return iguais;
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

// The files of active installations by size, to find one with the same
// bytes as a file about to be placed: built when first asked, then kept up
// to date by each change of the registry (only the changed entries' files
// are looked at), so placing a file in a library of tens of thousands of
// entries never looks at all of them again.
class PorTamanho {
 public:
  static PorTamanho& get() {
    // Destroyed after main returns, when the core has stopped every thread.
    static PorTamanho i;
    return i;
  }
  // The files of that size, with their installation.
  std::vector<std::pair<std::string, std::string>> de(std::uint64_t tamanho) {
    // The registry's lock is never asked for while mx_ is held: a change of
    // the registry calls the observer (which takes mx_) under its own lock.
    auto& reg = store::registro();
    // By its number, not its address: the core's registry of an earlier
    // run in this process may be gone, and a new one may sit at its address.
    std::uint64_t antigo = 0;
    int antigo_id = 0;
    bool trocar = false;
    {
      std::lock_guard g(mx_);
      trocar = serie_ != reg.serie();
    }
    if (trocar) {
      const int id = reg.observar([this](const store::Registro& r, const store::IndiceRegistro&,
                                         const store::Registro::Mudancas& m, bool tudo) {
        std::lock_guard g2(mx_);
        if (tudo) {
          pronto_ = false;
          return;
        }
        if (!pronto_) return;
        for (const auto& n : m.sairam) tirar(n);
        for (const auto& n : m.mudaram) {
          tirar(n);
          if (const auto* e = r.achar(n)) por(n, *e);
        }
      });
      std::lock_guard g(mx_);
      antigo = serie_;
      antigo_id = observador_;
      serie_ = reg.serie();
      observador_ = id;
      pronto_ = false;
    }
    if (antigo) store::RegistroVivo::esquecer_em(antigo, antigo_id);
    bool pronto = false;
    {
      std::lock_guard g(mx_);
      pronto = pronto_;
    }
    if (!pronto) {
      std::vector<std::pair<std::string, store::EntradaRegistro>> ativos;
      reg.ler([&](const store::Registro& r, const store::IndiceRegistro&) {
        r.para_cada([&](const std::string& n, const store::EntradaRegistro& e) {
          if (!e.desativado) ativos.emplace_back(n, e);
        });
      });
      std::lock_guard g(mx_);
      por_tamanho_.clear();
      tamanho_de_.clear();
      for (const auto& [n, e] : ativos) por(n, e);
      pronto_ = true;
    }
    std::lock_guard g(mx_);
    auto it = por_tamanho_.find(tamanho);
    return it == por_tamanho_.end() ? std::vector<std::pair<std::string, std::string>>{}
                                    : it->second;
  }
  std::uint64_t hash_de(const std::string& caminho) {
    const auto id = platform::identidade_arquivo(to_path(caminho));
    {
      std::lock_guard g(mx_);
      auto it = hashes_.find(caminho);
      if (it != hashes_.end() && it->second.first == id) return it->second.second;
    }
    const std::uint64_t h = hash_arquivo(to_path(caminho));
    std::lock_guard g(mx_);
    hashes_[caminho] = {id, h};
    return h;
  }

 private:
  // With mx_ held.
  void por(const std::string& nome, const store::EntradaRegistro& e) {
    if (e.desativado) return;
    auto& meus = tamanho_de_[nome];
    for (const auto& a : e.arquivos) {
      const auto id = platform::identidade_arquivo(to_path(a));
      if (!id.existe) continue;
      por_tamanho_[id.tamanho].emplace_back(a, nome);
      meus.push_back(id.tamanho);
    }
  }
  void tirar(const std::string& nome) {
    auto it = tamanho_de_.find(nome);
    if (it == tamanho_de_.end()) return;
    for (auto t : it->second) {
      auto p = por_tamanho_.find(t);
      if (p == por_tamanho_.end()) continue;
      std::erase_if(p->second, [&](const auto& x) { return x.second == nome; });
      if (p->second.empty()) por_tamanho_.erase(p);
    }
    tamanho_de_.erase(it);
  }
  std::mutex mx_;
  std::uint64_t serie_ = 0;  // the registry observed (RegistroVivo::serie)
  int observador_ = 0;
  bool pronto_ = false;
  std::unordered_map<std::uint64_t, std::vector<std::pair<std::string, std::string>>> por_tamanho_;
  std::unordered_map<std::string, std::vector<std::uint64_t>> tamanho_de_;
  std::unordered_map<std::string, std::pair<platform::IdentidadeArquivo, std::uint64_t>> hashes_;
};

std::string dono_registrado(const std::string& caminho, const std::string& exceto) {
  return store::registro().ler(
      [&](const store::Registro&, const store::IndiceRegistro& ind) -> std::string {
        const auto& donos = ind.donos_de(caminho);
        for (const auto& n : donos) {
          if (n == exceto) return {};  // already this installation's: an update of its own
        }
        return donos.empty() ? std::string() : donos.front();
      });
}

std::string nome_livre(const std::string& item) {
  return store::registro().ler([&](const store::Registro& reg, const store::IndiceRegistro&) {
    return store::nome_de_instalacao(item, [&](const std::string& c) { return reg.achado(c); });
  });
}

// The folder below Mods for an installation's packages: its name, unless
// another installation's name gives a folder that differs only in case (one
// folder on Windows and macOS): then a number follows ("Cadeira (2)").
std::string pasta_do_item(const std::string& item) {
  const std::string base = _sanitize(item);
  return store::registro().ler([&](const store::Registro&, const store::IndiceRegistro& ind) {
    for (int n = 1;; ++n) {
      const std::string c = n == 1 ? base : base + " (" + std::to_string(n) + ")";
      auto it = ind.pastas.find(text::dobrar_caixa(c));
      if (it == ind.pastas.end() || it->second.front() == item) return c;
    }
  });
}

// A file another installation already placed with the same bytes (size,
// then a hash, then the bytes themselves): (its path, its installation).
std::optional<std::pair<std::string, std::string>> igual_instalado(const fs::path& arquivo,
                                                                   const std::string& item) {
  const auto id = platform::identidade_arquivo(arquivo);
  if (!id.existe) return std::nullopt;
  auto& idx = PorTamanho::get();
  std::optional<std::uint64_t> meu;
  for (const auto& [caminho, dono] : idx.de(id.tamanho)) {
    if (dono == item) continue;
    if (!meu) meu = hash_arquivo(arquivo);
    if (idx.hash_de(caminho) != *meu) continue;
    if (mesmos_bytes(arquivo, to_path(caminho))) return std::make_pair(caminho, dono);
  }
  return std::nullopt;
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

PastasDoJogo ler_pastas_do_jogo() {
  auto mods = config::mods_dir();
  auto tray = config::tray_dir();
  if (!mods || !tray) throw InstallError(SEM_PASTA);
  return {*mods, *tray};
}

Destino destino_de(std::string_view nome, const PastasDoJogo& pastas) {
  using Lugar = Destino::Lugar;
  switch (config::tipo_de_arquivo(nome)) {
    case config::TipoArquivo::tray:
      return {Lugar::tray, pastas.tray};
    case config::TipoArquivo::script:
      // Scripts are read at most one folder below Mods: never in an item's folder.
      return {Lugar::mods, pastas.mods / config::MODS_SUBFOLDER};
    case config::TipoArquivo::pacote:
      return {Lugar::mods, pastas.mods / config::MODS_SUBFOLDER, true};
    default:
      return {};
  }
}

namespace {

// Folders made for one file alone do not stay behind empty.
void remover_se_vazias(const std::vector<fs::path>& criadas) {
  for (const auto& p : criadas) {
    std::error_code ec;
    if (fs::is_empty(p, ec) && !ec) fs::remove(p, ec);
  }
}

// One more file in the game, counted where it went and listed.
void contar(InstallStats& stats, Destino::Lugar lugar, const std::string& caminho) {
  auto& contador = lugar == Destino::Lugar::tray ? stats.tray : stats.mods;
  contador = contagem(contador) + 1;
  if (!stats.arquivos) stats.arquivos.emplace();
  stats.arquivos->push_back(caminho);
}

}  // namespace

void _place(const fs::path& file, const std::string& subfolder_name, const Log& log,
            InstallStats& stats, const PastasDoJogo& pastas, bool pode_mover) {
  const std::string original = path_to_utf8(file.filename());
  // The same name rule as for the program's own downloads: a name with
  // control characters or a Windows device name never reaches the game.
  const std::string nome = text::nome_de_download(original, "Sem nome");
  const Destino d = destino_de(nome, pastas);
  if (d.lugar == Destino::Lugar::ignorado) {
    log_linha(log, "    ignorado: " + para_log(original) + " (não é arquivo do jogo)");
    stats.ignorados = contagem(stats.ignorados) + 1;
    return;
  }
  const fs::path destino_pasta =
      d.pasta_do_item ? d.pasta / to_path(pasta_do_item(subfolder_name)) : d.pasta;
  // A game folder the game never opened may lack Mods or Tray.
  const std::vector<fs::path> criadas = pastas_que_faltam(destino_pasta);
  std::error_code ec;
  fs::create_directories(destino_pasta, ec);
  if (ec) {
    throw InstallError("Não consegui criar a pasta " + path_to_utf8(destino_pasta) + ": " +
                       causa_sistema(ec) + ".");
  }
  if (auto igual = igual_instalado(file, subfolder_name)) {
    // The same bytes are in the game already: the entry lists that file, and
    // uninstalling either installation keeps it while the other lists it.
    remover_se_vazias(criadas);
    log_linha(log, "    já instalado (igual a " + text::nome_arquivo(igual->first) + " de " +
                       igual->second + ")");
    contar(stats, d.lugar, igual->first);
    return;
  }
  const fs::path destino = destino_pasta / to_path(nome);
  const std::string destino_texto = path_to_utf8(destino);
  std::string era_de;
  if (fs::exists(fs::symlink_status(destino, ec)))
    era_de = dono_registrado(destino_texto, subfolder_name);
  // Written down first: a kill after the placement still finds its owner.
  if (!pastas.provisorias) anotar_colocacao(subfolder_name, destino, file);
  try {
    colocar(file, destino, pode_mover);
  } catch (...) {
    remover_se_vazias(criadas);
    throw;
  }
  contar(stats, d.lugar, destino_texto);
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
  // "lurvana_{pid}_…": what a killed run left is known at the next start.
  PastaTemporaria()
      : p(platform::criar_pasta_unica(config::ambiente().temp_dir,
                                      "lurvana_" + std::to_string(platform::id_processo()) + "_")) {
  }
  ~PastaTemporaria() {
    std::error_code ec;
    fs::remove_all(p, ec);
  }
  PastaTemporaria(const PastaTemporaria&) = delete;
  PastaTemporaria& operator=(const PastaTemporaria&) = delete;
};

// The game's folders for one installation: read when its first file is
// placed (an archive of empty folders needs none), then kept.
class PastasDaInstalacao {
 public:
  explicit PastasDaInstalacao(std::optional<PastasDoJogo> dadas) : p_(std::move(dadas)) {}
  const PastasDoJogo& get() {
    if (!p_) p_ = ler_pastas_do_jogo();
    return *p_;
  }

 private:
  std::optional<PastasDoJogo> p_;
};

struct EntradaOrdenada {
  std::vector<std::u32string> chave;
  fs::path caminho;
};

// Places one file unless the restrictions keep it out.
void colocar_permitido(const fs::path& file, const std::string& nome, const Log& log,
                       InstallStats& stats, bool de_temporario, const Restricoes& r,
                       PastasDaInstalacao& pastas) {
  if (!r.site_sem_scripts.empty() &&
      config::tipo_de_arquivo(path_to_utf8(file.filename())) == config::TipoArquivo::script) {
    const std::string de_onde =
        r.site_sem_scripts == SITE_NAO_REGISTRADO
            ? "e o navegador não registrou de que site ele veio"
            : "e veio de " + r.site_sem_scripts + ", um site que eu não conheço";
    log_linha(log, "    não instalei: " + para_log(path_to_utf8(file.filename())) +
                       " — é um mod de script (código que o jogo executa) " + de_onde +
                       ". Se você confia nesse site, instale o arquivo com “Instalar arquivos do "
                       "PC…”.");
    stats.ignorados = contagem(stats.ignorados) + 1;
    return;
  }
  // An empty member is no game file: a pipe or device stored in the archive
  // (which archive programs write out as an empty file), or a failed export.
  std::error_code ec;
  if (de_temporario && fs::file_size(file, ec) == 0 && !ec) {
    const std::string ext = text::extensao(path_to_utf8(file.filename()));
    if (config::MODS_EXTS.count(ext) || config::TRAY_EXTS.count(ext)) {
      log_linha(log,
                "    ignorado: " + para_log(path_to_utf8(file.filename())) + " (arquivo vazio)");
      stats.ignorados = contagem(stats.ignorados) + 1;
      return;
    }
  }
  _place(file, nome, log, stats, pastas.get(), de_temporario);
}

void instalar(const fs::path& path, const std::string& nome, const Log& log, InstallStats& stats,
              int nivel, bool de_temporario, const Restricoes& r, PastasDaInstalacao& pastas) {
  const std::string ext = text::extensao(path_to_utf8(path.filename()));
  if (ARCHIVE_EXTS.count(ext)) {
    if (nivel > limites::PROFUNDIDADE_ARQUIVOS) {
      throw InstallError("O arquivo " + path_to_utf8(path.filename()) +
                         " tem arquivos compactados demais um dentro do outro (mais de " +
                         std::to_string(limites::PROFUNDIDADE_ARQUIVOS) + " níveis).");
    }
    PastaTemporaria tmp;
    archives::_extract_archive(path, tmp.p, log, stats);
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
        instalar(e.caminho, nome, log, stats, nivel + 1, true, r, pastas);
      } else {
        colocar_permitido(e.caminho, nome, log, stats, true, r, pastas);
      }
    }
    return;
  }
  std::error_code ec;
  const auto st = fs::symlink_status(path, ec);
  if (!fs::exists(st) || fs::is_directory(st)) return;  // nothing to place
  if (!fs::is_regular_file(st)) {                       // a link, a FIFO or a device is never read
    log_linha(log, "    ignorado: " + para_log(path_to_utf8(path.filename())) +
                       " (não é um arquivo comum)");
    stats.ignorados = contagem(stats.ignorados) + 1;
    return;
  }
  colocar_permitido(path, nome, log, stats, de_temporario, r, pastas);
}

}  // namespace

InstallStats& install_path(const fs::path& path, const std::string& subfolder_name, const Log& log,
                           InstallStats& stats, const Restricoes& restricoes) {
  // The game's folders are read once for the whole installation.
  PastasDaInstalacao pastas(restricoes.pastas);
  // The name the registry will record it under (never a found entry's).
  instalar(path, nome_livre(subfolder_name), log, stats, 1, false, restricoes, pastas);
  return stats;
}

InstallStats install_path(const fs::path& path, const std::string& subfolder_name, const Log& log) {
  InstallStats stats;
  install_path(path, subfolder_name, log, stats);
  return stats;
}

}  // namespace lurvana::installer
