#include "lurvana/installer.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>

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
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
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
  ~ArquivoLibarchive() { archive_read_free(a); }
};

void definir_mtime(const fs::path& p, std::time_t t) {
  std::error_code ec;
  auto ft = std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t));
  fs::last_write_time(p, ft, ec);
}

void extrair_zip(const fs::path& archive, const fs::path& dest) {
  const std::string nome = text::nome_arquivo(path_to_utf8(archive));
  ArquivoLibarchive z;
  archive_read_support_format_zip(z.a);
  auto falha = [&](const char* verbo) {
    const char* det = archive_error_string(z.a);
    return ZipError(std::string("Não consegui ") + verbo + " o ZIP " + nome + ": " +
                    (det ? det : "arquivo danificado"));
  };
#ifdef _WIN32
  int r = archive_read_open_filename_w(z.a, archive.c_str(), limites::BLOCO_BYTES);
#else
  int r = archive_read_open_filename(z.a, archive.c_str(), limites::BLOCO_BYTES);
#endif
  if (r != ARCHIVE_OK) throw falha("abrir");
  for (;;) {
    archive_entry* e = nullptr;
    r = archive_read_next_header(z.a, &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) throw falha("abrir");
    const char* nm = archive_entry_pathname_utf8(e);
    if (!nm) nm = archive_entry_pathname(e);
    if (archive_entry_is_encrypted(e)) {
      throw ZipError("Não consegui abrir o ZIP " + nome + ": o arquivo " + (nm ? nm : "") +
                     " está protegido por senha");
    }
    auto rel = caminho_membro(nm ? nm : "");
    if (!rel) continue;  // never written: it would leave the folder
    fs::path alvo = dest / *rel;
    auto tipo = archive_entry_filetype(e);
    if (tipo == AE_IFDIR) {
      fs::create_directories(alvo);
      continue;
    }
    // Links, devices and hard links are never written.
    if (tipo != AE_IFREG || archive_entry_hardlink(e) != nullptr) continue;
    fs::create_directories(alvo.parent_path());
    std::error_code ec;
    if (fs::is_symlink(alvo, ec) || fs::is_directory(alvo, ec)) continue;
#ifdef _WIN32
    FILE* f = _wfopen(alvo.c_str(), L"wb");
#else
    FILE* f = std::fopen(alvo.c_str(), "wb");
#endif
    if (!f) {
      throw fs::filesystem_error("Não consegui criar o arquivo", alvo,
                                 std::error_code(errno, std::generic_category()));
    }
    bool ok = true;
    bool escrita_ok = true;
    for (;;) {
      const void* buf = nullptr;
      size_t tam = 0;
      la_int64_t off = 0;
      int d = archive_read_data_block(z.a, &buf, &tam, &off);
      if (d == ARCHIVE_EOF) break;
      if (d < ARCHIVE_WARN) {
        ok = false;
        break;
      }
      if (tam && std::fwrite(buf, 1, tam, f) != tam) {
        escrita_ok = false;
        break;
      }
    }
    if (std::fclose(f) != 0) escrita_ok = false;
    if (!ok || !escrita_ok) {
      int err = errno;
      fs::remove(alvo, ec);  // never leave a half-written file behind
      if (!ok) throw falha("ler");
      throw fs::filesystem_error("Não consegui gravar", alvo,
                                 std::error_code(err ? err : EIO, std::generic_category()));
    }
    if (archive_entry_mtime_is_set(e)) definir_mtime(alvo, archive_entry_mtime(e));
  }
}

// What an external program wrote is checked before anything is placed:
// links and special files are dropped, never followed.
void revalidar(const fs::path& dest) {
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
  for (const auto& p : remover) fs::remove(p, ec);
}

fs::path primeiro_presente(const std::vector<fs::path>& candidatos) {
  for (const auto& c : candidatos) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(c, ec))) return c;
  }
  return {};
}

platform::ResultadoProcesso rodar(const fs::path& prog, const std::vector<std::string>& args,
                                  const std::string& nome) {
  auto r = platform::executar(prog, args, config::ambiente().espera_extrator);
  if (r.tempo_esgotado) {
    throw InstallError("O programa " + path_to_utf8(prog.filename()) +
                       " demorou demais para extrair " + nome + " e foi encerrado.");
  }
  return r;
}

}  // namespace

void _extract_archive(const fs::path& archive, const fs::path& dest) {
  fs::create_directories(dest);
  const std::string nome = text::nome_arquivo(path_to_utf8(archive));
  if (text::extensao(nome) == ".zip") {
    extrair_zip(archive, dest);
    return;
  }
  const auto& amb = config::ambiente();
  fs::path sete = primeiro_presente(amb.sevenzip_candidates);
  if (!sete.empty()) {
    auto r = rodar(sete, {"x", "-y", "-o" + path_to_utf8(dest), path_to_utf8(archive)}, nome);
    if (r.status == 0) {
      revalidar(dest);
      return;
    }
  }
  fs::path rar = primeiro_presente(amb.winrar_candidates);
  if (rar.empty()) {
    throw InstallError("Não achei WinRAR nem 7-Zip para extrair " + nome + ". Instale um deles.");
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
  auto r = rodar(rar, args, nome);
  if (r.status != 0) throw InstallError("Falha ao extrair " + nome + " com " + ferramenta);
  revalidar(dest);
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

void copiar_com_data(const fs::path& origem, const fs::path& destino) {
  fs::copy_file(origem, destino, fs::copy_options::overwrite_existing);
  auto t = fs::last_write_time(origem);
  fs::last_write_time(destino, t);
}

}  // namespace

void _place(const fs::path& file, const std::string& subfolder_name, const Log& log,
            InstallStats& stats, bool pode_mover) {
  const std::string pasta = _sanitize(subfolder_name);
  const std::string nome = path_to_utf8(file.filename());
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
    stats.ignorados = contagem(stats.ignorados) + 1;
    return;
  }
  if (contador != &stats.tray) fs::create_directories(destino_pasta);
  fs::path destino = destino_pasta / file.filename();
  bool movido = false;
  if (pode_mover) {
    // Same name, bytes and modification time as a copy, without the copy.
    std::error_code ec;
    if (fs::is_directory(destino_pasta, ec)) {
      fs::rename(file, destino, ec);
      movido = !ec;
    }
  }
  if (!movido) copiar_com_data(file, destino);
  *contador = contagem(*contador) + 1;
  if (!stats.arquivos) stats.arquivos.emplace();
  stats.arquivos->push_back(path_to_utf8(destino));
  log_linha(log, "    instalado: " + nome);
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
    _extract_archive(path, tmp.p);
    std::vector<EntradaOrdenada> lista;
    for (auto it = fs::recursive_directory_iterator(tmp.p); it != fs::end(it); ++it) {
      fs::path rel = it->path().lexically_relative(tmp.p);
      lista.push_back({text::chave_ordem_caminho(rel), it->path()});
    }
    std::stable_sort(lista.begin(), lista.end(),
                     [](const auto& a, const auto& b) { return a.chave < b.chave; });
    for (const auto& e : lista) {
      std::error_code ec;
      if (!fs::is_regular_file(fs::symlink_status(e.caminho, ec))) continue;
      if (ARCHIVE_EXTS.count(text::extensao(path_to_utf8(e.caminho.filename())))) {
        instalar(e.caminho, nome, log, stats, nivel + 1, true);
      } else {
        _place(e.caminho, nome, log, stats, true);
      }
    }
    return;
  }
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) _place(path, nome, log, stats, de_temporario);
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
  config::Json reg = config::load_registry();
  UninstallStats st;
  for (const auto& nome : nomes) {
    auto it = reg.find(nome);
    if (it == reg.end() || it->empty()) continue;
    log_linha(log, "\nDesinstalando: " + nome);
    if (it->is_object() && it->contains("arquivos") && (*it)["arquivos"].is_array()) {
      for (const auto& item : (*it)["arquivos"]) {
        if (!item.is_string()) continue;
        std::string caminho = item.get<std::string>();
        std::string arquivo = text::nome_arquivo(caminho);
        fs::path p = to_path(caminho);
        std::error_code ec;
        auto status = fs::symlink_status(p, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) {
          log_linha(log, "    ERRO ao remover " + arquivo + ": " + ec.message());
          continue;
        }
        if (!fs::exists(status)) {
          ++st.faltando;
          continue;
        }
        if (fs::is_directory(status)) {
          log_linha(log, "    ERRO ao remover " + arquivo + ": " +
                             std::make_error_code(std::errc::is_a_directory).message());
          continue;
        }
        if (!fs::remove(p, ec) || ec) {
          log_linha(log, "    ERRO ao remover " + arquivo + ": " +
                             (ec ? ec.message() : std::string("não foi possível remover")));
          continue;
        }
        ++st.removidos;
        log_linha(log, "    removido: " + arquivo);
      }
    }
    reg.erase(nome);
  }
  config::save_registry(reg);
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
