// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/browser/entregas.h"

#include <algorithm>
#include <set>

#include "lurvana/install/installer.h"
#include "lurvana/limites.h"
#include "lurvana/net/http.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/text/json.h"
#include "lurvana/text/texto.h"

namespace lurvana::navegador {

// ---------------------------------------------------------------- hand-offs

namespace {

std::string sem_barra_final(std::string u) {
  while (!u.empty() && u.back() == '/') u.pop_back();
  return text::lower_ascii(u);
}

// Words that say nothing about which item a file is.
bool palavra_vazia(const std::string& p) {
  static const std::set<std::string> vazias = {
      "the",  "sims",  "sims4",  "ts4",  "cc",      "mod",       "mods",      "tsr",     "www",
      "com",  "net",   "org",    "http", "https",   "download",  "downloads", "details", "id",
      "file", "files", "zip",    "rar",  "package", "ts4script", "category",  "title",   "por",
      "para", "and",   "com.br", "item", "items",   "sim"};
  return p.size() < 3 || vazias.count(p) > 0;
}

bool so_digitos(const std::string& p) {
  return !p.empty() && p.find_first_not_of("0123456789") == std::string::npos;
}

// "Casa (1).zip" (Chromium) and "Casa(1).zip" (Firefox) are how browsers
// name a second copy of "Casa.zip".
std::string sem_copia(const std::string& nome) {
  const std::string ext = text::extensao(nome);
  std::string stem = nome.substr(0, nome.size() - ext.size());
  if (stem.size() > 3 && stem.back() == ')') {
    auto abre = stem.rfind('(');
    if (abre != std::string::npos && abre > 0 &&
        so_digitos(stem.substr(abre + 1, stem.size() - abre - 2))) {
      stem.erase(abre);
      if (!stem.empty() && stem.back() == ' ') stem.pop_back();
    }
  }
  return stem + ext;
}

// A name of the shape the hand-off's site gives its downloads: The Sims
// Resource names every file "TSR_…". Other sites name files after anything.
bool forma_do_site(const Entrega& e, const std::string& nome_arquivo) {
  return e.tipo == "tsr" && text::lower_ascii(nome_arquivo).rfind("tsr_", 0) == 0;
}

}  // namespace

std::vector<std::string> palavras_de(const std::string& texto) {
  std::vector<std::string> out;
  std::string atual;
  auto fechar = [&] {
    if (!atual.empty()) out.push_back(atual);
    atual.clear();
  };
  for (char c : text::lower_ascii(texto)) {
    const auto u = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || u >= 0x80)
      atual.push_back(c);
    else
      fechar();
  }
  fechar();
  return out;
}

int pontuacao(const Entrega& e, const std::string& nome_arquivo, bool& contradiz) {
  contradiz = false;
  if (!e.arquivo_esperado.empty()) {
    if (text::lower_ascii(sem_copia(nome_arquivo)) == text::lower_ascii(e.arquivo_esperado))
      return 100;
    contradiz = true;  // that hand-off waits for another file
    return 0;
  }
  const auto ditas = palavras_de(text::sem_extensao(nome_arquivo));
  const std::set<std::string> no_nome(ditas.begin(), ditas.end());
  int numero = 0;
  std::size_t palavras = 0, achadas = 0;
  for (const auto& p : e.palavras) {
    if (so_digitos(p)) {
      if (no_nome.count(p)) numero = 50;  // the item's id: strong, but rarely in a name
      continue;
    }
    if (palavra_vazia(p)) continue;
    ++palavras;
    achadas += no_nome.count(p);
  }
  const int por_palavras =
      palavras ? static_cast<int>((40 * achadas + palavras - 1) / palavras) : 0;
  // Words of the item, none in the name: not this hand-off's file.
  contradiz = numero == 0 && palavras > 0 && achadas == 0;
  return numero + por_palavras;
}

void Entregas::mudou(std::unique_lock<std::mutex>& g) {
  ++versao_;
  if (!ao_mudar) return;
  auto copia = lista_;
  auto f = ao_mudar;
  g.unlock();
  f(copia);
}

Entrega Entregas::adicionar(Entrega e) {
  std::unique_lock g(mx_);
  for (auto& ja : lista_) {
    if (sem_barra_final(ja.pagina) == sem_barra_final(e.pagina)) {
      // The same page opened again: one hand-off, now waiting from this moment.
      ja.quando = e.quando == Relogio::time_point{} ? Relogio::now() : e.quando;
      if (ja.nome.empty()) ja.nome = e.nome;
      Entrega r = ja;
      mudou(g);
      return r;
    }
  }
  e.id = proximo_++;
  if (e.quando == Relogio::time_point{}) e.quando = Relogio::now();
  e.reservada = false;
  lista_.push_back(e);
  mudou(g);
  return e;
}

std::optional<Entrega> Entregas::cancelar(int id) {
  std::unique_lock g(mx_);
  auto it =
      std::find_if(lista_.begin(), lista_.end(), [&](const Entrega& e) { return e.id == id; });
  if (it == lista_.end()) return std::nullopt;
  Entrega e = *it;
  lista_.erase(it);
  mudou(g);
  return e;
}

std::vector<Entrega> Entregas::cancelar_todas() {
  std::unique_lock g(mx_);
  std::vector<Entrega> r;
  r.swap(lista_);
  mudou(g);
  return r;
}

std::vector<Entrega> Entregas::expirar(Relogio::time_point agora) {
  std::unique_lock g(mx_);
  std::vector<Entrega> velhas;
  auto fim = std::stable_partition(lista_.begin(), lista_.end(), [&](const Entrega& e) {
    return e.reservada || agora - e.quando < limites::ESPERA_ENTREGA;
  });
  velhas.assign(fim, lista_.end());
  lista_.erase(fim, lista_.end());
  if (!velhas.empty()) mudou(g);
  return velhas;
}

std::vector<Entrega> Entregas::pendentes() const {
  std::lock_guard g(mx_);
  return lista_;
}

unsigned long Entregas::versao() const {
  std::lock_guard g(mx_);
  return versao_;
}

std::size_t Entregas::quantas() const {
  std::lock_guard g(mx_);
  return lista_.size();
}

std::optional<Entrega> Entregas::reservar(int id) {
  std::unique_lock g(mx_);
  for (auto& e : lista_) {
    if (e.id == id && !e.reservada) {
      e.reservada = true;
      return e;
    }
  }
  return std::nullopt;
}

void Entregas::concluir(int id, const std::filesystem::path& arquivo) {
  Recebido novo;
  if (!arquivo.empty()) {
    const auto idf = platform::identidade_arquivo(arquivo);
    novo.nome = text::lower_ascii(sem_copia(text::path_to_utf8(arquivo.filename())));
    novo.tamanho = idf.tamanho;
    novo.hash = idf.existe ? installer::hash_arquivo(arquivo) : 0;
  }
  std::unique_lock g(mx_);
  auto it =
      std::find_if(lista_.begin(), lista_.end(), [&](const Entrega& e) { return e.id == id; });
  if (it == lista_.end()) return;
  if (!novo.nome.empty()) {
    novo.entrega = *it;
    if (recebidos_.size() >= limites::ENTREGAS_RECEBIDAS_MAX) recebidos_.erase(recebidos_.begin());
    recebidos_.push_back(std::move(novo));
  }
  lista_.erase(it);
  mudou(g);
}

void Entregas::adiar(const std::string& caminho) {
  std::unique_lock g(mx_);
  adiados_.push_back(caminho);
}

std::vector<std::string> Entregas::tomar_adiados() {
  std::unique_lock g(mx_);
  std::vector<std::string> r;
  r.swap(adiados_);
  return r;
}

void Entregas::liberar(int id) {
  std::unique_lock g(mx_);
  for (auto& e : lista_) {
    if (e.id == id) e.reservada = false;
  }
}

void Entregas::restaurar(const std::vector<Entrega>& lista) {
  std::unique_lock g(mx_);
  for (auto e : lista) {
    e.reservada = false;
    proximo_ = std::max(proximo_, e.id + 1);
    lista_.push_back(std::move(e));
  }
}

Atribuicao Entregas::atribuir(const std::string& nome_arquivo,
                              const std::vector<std::string>& origens, Relogio::time_point chegou,
                              bool so_pelo_nome, const std::filesystem::path& caminho) {
  // The files hand-offs already got: the same bytes are that item's again
  // (read outside the lock, only when a size matches).
  std::vector<Recebido> recebidos;
  {
    std::lock_guard g(mx_);
    recebidos = recebidos_;
  }
  const std::string meu_nome = text::lower_ascii(sem_copia(nome_arquivo));
  bool empate = false;
  if (!recebidos.empty()) {
    const auto idf =
        caminho.empty() ? platform::IdentidadeArquivo{} : platform::identidade_arquivo(caminho);
    std::optional<std::uint64_t> meu_hash;
    for (auto it = recebidos.rbegin(); it != recebidos.rend(); ++it) {
      if (idf.existe && it->tamanho == idf.tamanho) {
        if (!meu_hash) meu_hash = installer::hash_arquivo(caminho);
        if (*meu_hash == it->hash) {
          Atribuicao r;
          r.como = Atribuicao::Como::repetido;
          r.entrega = it->entrega;
          return r;
        }
      }
      empate = empate || it->nome == meu_nome;
    }
  }
  std::unique_lock g(mx_);
  Atribuicao r;
  // The name is another item's file's name: the player says which it is.
  auto perguntar = [&] {
    for (auto& e : lista_) {
      bool contradiz = false;
      if (!e.reservada) pontuacao(e, nome_arquivo, contradiz);
      if (!e.reservada && !contradiz) r.candidatas.push_back(e);
    }
    if (!r.candidatas.empty()) r.como = Atribuicao::Como::ambigua;
    return r;
  };
  auto tomar = [&](Entrega& e, Atribuicao::Como como) {
    e.reservada = true;
    r.como = como;
    r.entrega = e;
    return r;
  };
  // The page itself (a browser records it as the referrer), then its site
  // (the oldest hand-off of that site).
  for (const auto& o : origens) {
    for (auto& e : lista_) {
      if (!e.reservada && !o.empty() && sem_barra_final(o) == sem_barra_final(e.pagina))
        return tomar(e, Atribuicao::Como::origem);
    }
  }
  std::set<std::string> sites;
  for (const auto& o : origens) {
    if (o.empty()) continue;
    sites.insert(site_de(o));
    for (auto& e : lista_) {
      if (!e.reservada && site_de(e.pagina) == site_de(o))
        return tomar(e, Atribuicao::Como::origem);
    }
  }
  // The browser recorded where the file came from, and no hand-off is
  // waiting for that site: whatever its name says, it is none of theirs.
  if (!sites.empty()) {
    r.site_registrado = *sites.begin();
    return r;
  }
  // The name, when it clearly points at one.
  std::vector<std::pair<int, Entrega*>> notas;
  Entrega* sem_contradicao = nullptr;
  std::size_t nao_contraditas = 0;
  for (auto& e : lista_) {
    if (e.reservada) continue;
    bool contradiz = false;
    const int nota = pontuacao(e, nome_arquivo, contradiz);
    if (nota > 0) notas.emplace_back(nota, &e);
    if (!contradiz) {
      sem_contradicao = &e;
      ++nao_contraditas;
    }
  }
  std::stable_sort(notas.begin(), notas.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  // Written before the hand-off began: a file that was already there.
  auto antes = [&](const Entrega& e) { return chegou + limites::FOLGA_RELOGIO < e.quando; };
  if (!notas.empty()) {
    const int melhor = notas[0].first;
    const int segunda = notas.size() > 1 ? notas[1].first : 0;
    if (melhor >= segunda + 20 && melhor >= 2 * segunda && !antes(*notas[0].second)) {
      if (empate) return perguntar();
      return tomar(*notas[0].second, Atribuicao::Como::nome);
    }
    for (const auto& [nota, e] : notas) {
      if (nota + 20 > melhor) r.candidatas.push_back(*e);
    }
    r.como = Atribuicao::Como::ambigua;
    return r;
  }
  if (so_pelo_nome) return r;
  // Only the one hand-off waited for, opened before the file was written,
  // with nothing about the file against it, and a name of the shape its
  // site gives its files (with nothing else to compare, any download would
  // do otherwise).
  if (lista_.size() == 1 && nao_contraditas == 1 && sem_contradicao && !antes(*sem_contradicao) &&
      !empate && forma_do_site(*sem_contradicao, nome_arquivo))
    return tomar(*sem_contradicao, Atribuicao::Como::unica);
  // The name rules out some or none, and points at none: the player says.
  return perguntar();
}

std::string descrever(const Entrega& e) {
  std::string r = e.nome.empty() ? e.pagina : e.nome;
  const std::string nome = text::lower_ascii(r);
  std::string slug;
  for (const auto& p : e.palavras) {
    if (so_digitos(p) || palavra_vazia(p) || nome.find(p) != std::string::npos) continue;
    slug += (slug.empty() ? "" : "-") + p;
  }
  if (!slug.empty()) r += " (" + slug + ")";
  const std::string site = site_de(e.pagina);
  if (!site.empty()) r += " — " + site;
  r += ", página aberta às " + platform::hora_local(Relogio::to_time_t(e.quando), "%H:%M") +
       (Relogio::now() - e.quando >= std::chrono::hours(20)
            ? " de " + platform::hora_local(Relogio::to_time_t(e.quando), "%d/%m")
            : std::string());
  return r;
}

nlohmann::ordered_json para_json(const std::vector<Entrega>& lista) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& e : lista) {
    nlohmann::ordered_json x = {
        {"tipo", e.tipo},
        {"chave", e.chave},
        {"nome", e.nome},
        {"pagina", e.pagina},
        {"quando",
         std::chrono::duration_cast<std::chrono::seconds>(e.quando.time_since_epoch()).count()}};
    if (!e.arquivo_esperado.empty()) x["arquivo_esperado"] = e.arquivo_esperado;
    if (!e.palavras.empty()) x["palavras"] = e.palavras;
    j[std::to_string(e.id)] = std::move(x);
  }
  return j;
}

std::vector<Entrega> de_json(const nlohmann::ordered_json& j) {
  std::vector<Entrega> out;
  if (!j.is_object()) return out;
  for (const auto& [k, v] : j.items()) {
    if (!v.is_object() || k.empty() || k.size() > 9 ||
        k.find_first_not_of("0123456789") != std::string::npos)
      continue;
    Entrega e;
    e.id = std::stoi(k);
    e.tipo = text::texto_de(v, "tipo");
    e.chave = text::texto_de(v, "chave");
    // A name edited by hand never splits a log line nor becomes a key as is.
    e.nome = text::para_log(text::texto_de(v, "nome"));
    e.pagina = text::texto_de(v, "pagina");
    e.arquivo_esperado = text::texto_de(v, "arquivo_esperado");
    if (auto q = v.find("quando"); q != v.end() && q->is_number_integer())
      e.quando = Relogio::time_point(std::chrono::seconds(q->get<long long>()));
    if (auto p = v.find("palavras"); p != v.end() && p->is_array()) {
      for (const auto& w : *p) {
        if (w.is_string()) e.palavras.push_back(w.get<std::string>());
      }
    }
    if (e.pagina.empty() || e.quando == Relogio::time_point{}) continue;
    out.push_back(std::move(e));
  }
  return out;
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

}  // namespace lurvana::navegador
