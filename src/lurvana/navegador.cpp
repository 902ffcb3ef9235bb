#include "lurvana/navegador.h"

#include <algorithm>
#include <fstream>

#include "lurvana/direto.h"
#include "lurvana/net/http.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/text/texto.h"

namespace lurvana::navegador {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- hand-offs

Entrega Entregas::adicionar(Entrega e) {
  std::lock_guard g(mx_);
  e.id = proximo_++;
  if (e.quando == Relogio::time_point{}) e.quando = Relogio::now();
  lista_.push_back(e);
  return e;
}

std::optional<Entrega> Entregas::cancelar(int id) {
  std::lock_guard g(mx_);
  auto it =
      std::find_if(lista_.begin(), lista_.end(), [&](const Entrega& e) { return e.id == id; });
  if (it == lista_.end()) return std::nullopt;
  Entrega e = *it;
  lista_.erase(it);
  return e;
}

std::vector<Entrega> Entregas::cancelar_todas() {
  std::lock_guard g(mx_);
  std::vector<Entrega> r;
  r.swap(lista_);
  return r;
}

std::vector<Entrega> Entregas::expirar(Relogio::time_point agora) {
  std::lock_guard g(mx_);
  std::vector<Entrega> velhas;
  auto fim = std::stable_partition(lista_.begin(), lista_.end(), [&](const Entrega& e) {
    return agora - e.quando < ESPERA_ENTREGA;
  });
  velhas.assign(fim, lista_.end());
  lista_.erase(fim, lista_.end());
  return velhas;
}

std::vector<Entrega> Entregas::pendentes() const {
  std::lock_guard g(mx_);
  return lista_;
}

std::size_t Entregas::quantas() const {
  std::lock_guard g(mx_);
  return lista_.size();
}

std::string site_de(const std::string& url) {
  auto url_lida = net::partes_url(url);
  if (!url_lida) return {};
  const std::string& h = url_lida->host;
  // The registrable part: the last two labels, three under a two-letter
  // country code with a short second level ("exemplo.com.br").
  std::vector<std::string> partes;
  std::size_t i = 0;
  while (i <= h.size()) {
    std::size_t p = h.find('.', i);
    if (p == std::string::npos) p = h.size();
    partes.push_back(h.substr(i, p - i));
    i = p + 1;
  }
  std::size_t n = 2;
  if (partes.size() >= 3 && partes.back().size() == 2 && partes[partes.size() - 2].size() <= 3)
    n = 3;
  if (partes.size() <= n) return h;
  std::string r;
  for (std::size_t k = partes.size() - n; k < partes.size(); ++k)
    r += (r.empty() ? "" : ".") + partes[k];
  // CurseForge serves its files from its own file host.
  if (r == "forgecdn.net") r = "curseforge.com";
  return r;
}

namespace {

std::string sem_barra_final(std::string u) {
  while (!u.empty() && u.back() == '/') u.pop_back();
  return text::lower_ascii(u);
}

}  // namespace

std::optional<Entrega> Entregas::atribuir(const std::vector<std::string>& origens) {
  std::lock_guard g(mx_);
  if (lista_.empty()) return std::nullopt;
  auto tirar = [&](std::vector<Entrega>::iterator it) {
    Entrega e = *it;
    lista_.erase(it);
    return e;
  };
  // The page itself (a browser records it as the referrer).
  for (const auto& o : origens) {
    for (auto it = lista_.begin(); it != lista_.end(); ++it) {
      if (!o.empty() && sem_barra_final(o) == sem_barra_final(it->pagina)) return tirar(it);
    }
  }
  // The same site: the oldest hand-off of that site.
  for (const auto& o : origens) {
    if (o.empty()) continue;
    const std::string s = site_de(o);
    for (auto it = lista_.begin(); it != lista_.end(); ++it) {
      if (site_de(it->pagina) == s) return tirar(it);
    }
  }
  if (lista_.size() == 1) return tirar(lista_.begin());
  return std::nullopt;
}

// ---------------------------------------------------------------- Downloads

bool nome_parcial(const std::string& nome) {
  const std::string ext = text::extensao(nome);
  for (const char* p : {".crdownload", ".part", ".partial", ".download", ".tmp", ".opdownload"}) {
    if (ext == p) return true;
  }
  return nome.rfind("Unconfirmed ", 0) == 0 || nome.rfind(".com.google.Chrome", 0) == 0;
}

bool extensao_de_jogo(const std::string& nome) {
  return direto::EXTS_CONHECIDAS.count(text::extensao(nome)) > 0;
}

VigiaDownloads::VigiaDownloads(fs::path pasta, Relogio::time_point inicio,
                               std::chrono::milliseconds estavel)
    : pasta_(std::move(pasta)), estavel_(estavel) {
  (void)inicio;
  std::error_code ec;
  for (auto it = fs::directory_iterator(pasta_, ec); !ec && it != fs::end(it); it.increment(ec)) {
    std::error_code e2;
    if (!it->is_regular_file(e2) || it->is_symlink(e2)) {
      estranhos_vistos_.insert(it->path());  // there before the watch: never reported
      continue;
    }
    antes_[it->path()] = {it->file_size(e2), it->last_write_time(e2)};
  }
}

std::vector<fs::path> VigiaDownloads::verificar(Relogio::time_point agora) {
  std::lock_guard g(mx_);
  std::vector<fs::path> prontos;
  std::error_code ec;
  for (auto it = fs::directory_iterator(pasta_, ec); !ec && it != fs::end(it); it.increment(ec)) {
    std::error_code e2;
    const fs::path& p = it->path();
    // Browsers write regular files only: links (never followed), FIFOs,
    // devices and folders are left alone, each reported once.
    const auto st = it->symlink_status(e2);
    if (e2) continue;
    if (!fs::is_regular_file(st)) {
      if (estranhos_vistos_.insert(p).second) estranhos_.push_back(p);
      continue;
    }
    const std::string nome = text::path_to_utf8(p.filename());
    if (nome_parcial(nome)) continue;
    const auto tamanho = it->file_size(e2);
    const auto mtime = it->last_write_time(e2);
    if (e2) continue;
    if (auto a = antes_.find(p); a != antes_.end()) {
      if (a->second.first == tamanho && a->second.second == mtime)
        continue;  // untouched since start
      antes_.erase(a);
    }
    auto [est, novo] = estados_.try_emplace(p);
    if (novo || est->second.tamanho != tamanho || est->second.mtime != mtime) {
      est->second = {tamanho, mtime, agora, false};
      continue;
    }
    if (est->second.entregue || agora - est->second.desde < estavel_) continue;
    // A browser on Windows may still hold the file: it must open for reading
    // (without blocking: a FIFO is never a download).
    std::error_code e3;
    std::FILE* teste = platform::abrir_leitura(p, e3);
    if (!teste) continue;
    std::fclose(teste);
    est->second.entregue = true;
    if (extensao_de_jogo(nome))
      prontos.push_back(p);
    else
      ignorados_.push_back(p);
  }
  std::sort(prontos.begin(), prontos.end());
  return prontos;
}

std::vector<fs::path> VigiaDownloads::ignorados() {
  std::lock_guard g(mx_);
  std::vector<fs::path> r;
  r.swap(ignorados_);
  return r;
}

std::vector<fs::path> VigiaDownloads::nao_regulares() {
  std::lock_guard g(mx_);
  std::vector<fs::path> r;
  r.swap(estranhos_);
  return r;
}

}  // namespace lurvana::navegador
