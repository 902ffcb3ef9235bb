/*
 * Keeps a list of pages waiting for a browser download, decides which of them a finished file
 * belongs to, and watches a folder to tell when a file is finished. A file goes from verificar,
 * which returns it once it is stable and whole, to atribuir, which reserves a hand-off by origin,
 * name or elimination; concluir then ends that hand-off or liberar puts it back. The list and the
 * watcher share no state and each has its own mutex, so the caller carries files from one to the
 * other. The list survives a restart by way of para_json, de_json and restaurar, which moves the
 * id counter past the restored ids.
 */
#include "lurvana/browser/navegador.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "lurvana/sites/direto.h"
#include "lurvana/net/http.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/text/texto.h"

namespace lurvana::navegador {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- hand-offs

namespace {

// Gives the form in which two page addresses are compared: "site/Item/" and "site/item" count as
// the same page. It serves comparison only; the address stored in the hand-off is left as it was
// given.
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
  // Words under three bytes are dropped too, as they would turn up in unrelated file names by
  // chance.
  return p.size() < 3 || vazias.count(p) > 0;
}

// An empty string is not a number here, so "Casa ().zip" keeps its brackets in sem_copia.
bool so_digitos(const std::string& p) {
  return !p.empty() && p.find_first_not_of("0123456789") == std::string::npos;
}

// "Casa (1).zip" is how browsers name a second copy of "Casa.zip".
std::string sem_copia(const std::string& nome) {
  // Traced for "Casa (1).zip": the stem is "Casa (1)", " (" is found at 4, the text between the
  // brackets is "1", and cutting at 4 leaves "Casa" plus ".zip". A name such as "Casa (azul).zip"
  // is returned unchanged because the brackets hold more than digits.
  const std::string ext = text::extensao(nome);
  std::string stem = nome.substr(0, nome.size() - ext.size());
  if (stem.size() > 4 && stem.back() == ')') {
    auto abre = stem.rfind(" (");
    if (abre != std::string::npos && so_digitos(stem.substr(abre + 2, stem.size() - abre - 3)))
      stem.erase(abre);
  }
  return stem + ext;
}

}  // namespace

// Splits at every byte that is not an ASCII letter, a digit or part of a multi-byte UTF-8
// character, so accented letters stay inside their word. "Casa_Azul-2" gives "casa", "azul" and
// "2".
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
  // The last word has no separator after it, so it has to be closed here or it would be lost.
  fechar();
  return out;
}

// A known file name decides alone: 100 for a match, otherwise 0 and a contradiction. Without one,
// the score is 50 if a number of the item is in the name, plus up to 40 for the share of its
// useful words found there, so 90 at most.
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
    // Numbers are tested before palavra_vazia so that short ids still count. They never enter the
    // word total, so an id missing from the name does not lower the score.
    if (so_digitos(p)) {
      if (no_nome.count(p)) numero = 50;  // the item's id: strong, but rarely in a name
      continue;
    }
    if (palavra_vazia(p)) continue;
    ++palavras;
    achadas += no_nome.count(p);
  }
  // The share is rounded up so that one word found never scores 0: one of three gives (40 + 2) / 3
  // = 14, one of two gives 20, and none gives 0.
  const int por_palavras =
      palavras ? static_cast<int>((40 * achadas + palavras - 1) / palavras) : 0;
  // Words of the item, none in the name: not this hand-off's file.
  contradiz = numero == 0 && palavras > 0 && achadas == 0;
  return numero + por_palavras;
}

// Call it with the lock held and as the last use of the shared list: when a callback is set, the
// lock is already released on return. The callback gets a copy, and because the mutex is free it
// may call back into this object without deadlock. With no callback the lock stays with the
// caller's guard.
void Entregas::mudou(std::unique_lock<std::mutex>& g) {
  if (!ao_mudar) return;
  auto copia = lista_;
  auto f = ao_mudar;
  g.unlock();
  f(copia);
}

// On a repeated page the existing id, words and reservation are kept; only the time is renewed,
// and the name is filled in if it was empty. A time still at the clock's epoch means "not set" and
// becomes the current time.
Entrega Entregas::adicionar(Entrega e) {
  std::unique_lock g(mx_);
  for (auto& ja : lista_) {
    if (sem_barra_final(ja.pagina) == sem_barra_final(e.pagina)) {
      // The same page opened again: one hand-off, now waiting from this moment.
      ja.quando = e.quando == Relogio::time_point{} ? Relogio::now() : e.quando;
      if (ja.nome.empty()) ja.nome = e.nome;
      // Copied before mudou, which may release the lock and leave the reference open to changes
      // from other threads.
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

// Removes the hand-off even when it is reserved. An unknown id changes nothing and reports
// nothing.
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
  // Those to keep are moved to the front in their old order, which atribuir relies on to prefer
  // the oldest. The limit itself counts as expired: a page opened at 12:00 leaves the list at
  // 12:30 exactly.
  auto fim = std::stable_partition(lista_.begin(), lista_.end(), [&](const Entrega& e) {
    return e.reservada || agora - e.quando < ESPERA_ENTREGA;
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

std::size_t Entregas::quantas() const {
  std::lock_guard g(mx_);
  return lista_.size();
}

// Also gives nothing when the hand-off is already reserved, so two files cannot both claim it. No
// change is reported, as the reservation is not part of the saved form.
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

// Since cancelar takes the mutex itself, this must not be called with it held. An id that is
// already gone is ignored.
void Entregas::concluir(int id) { cancelar(id); }

void Entregas::liberar(int id) {
  std::unique_lock g(mx_);
  for (auto& e : lista_) {
    if (e.id == id) e.reservada = false;
  }
}

// Adds to the list without looking for repeated pages or ids and without calling ao_mudar.
// Reservations are cleared, because an install under way does not outlive the program.
void Entregas::restaurar(const std::vector<Entrega>& lista) {
  std::unique_lock g(mx_);
  for (auto e : lista) {
    e.reservada = false;
    // Keeps new ids clear of restored ones: after restoring 3 and 7, the next hand-off gets 8.
    proximo_ = std::max(proximo_, e.id + 1);
    lista_.push_back(std::move(e));
  }
}

Atribuicao Entregas::atribuir(const std::string& nome_arquivo,
                              const std::vector<std::string>& origens, Relogio::time_point chegou) {
  // Held from the search to the reservation, so two files matched at the same time cannot take the
  // same hand-off.
  std::unique_lock g(mx_);
  Atribuicao r;
  // The flag is set before the copy, so the returned hand-off also shows as reserved. The caller
  // must end it with concluir or free it with liberar; until then expirar keeps it and later files
  // pass over it.
  auto tomar = [&](Entrega& e, Atribuicao::Como como) {
    e.reservada = true;
    r.como = como;
    r.entrega = e;
    return r;
  };
  // The page itself (a browser records it as the referrer), then its site
  // (the oldest hand-off of that site).
  for (const auto& o : origens) {
    // Every origin is tried against the full page addresses before any is tried by site, so an
    // exact page wins over an older hand-off of the same site.
    for (auto& e : lista_) {
      if (!e.reservada && !o.empty() && sem_barra_final(o) == sem_barra_final(e.pagina))
        return tomar(e, Atribuicao::Como::origem);
    }
  }
  // When the names are scored below, whatever is in here came from origins that matched no free
  // hand-off.
  std::set<std::string> sites;
  for (const auto& o : origens) {
    if (o.empty()) continue;
    sites.insert(site_de(o));
    for (auto& e : lista_) {
      if (!e.reservada && site_de(e.pagina) == site_de(o))
        return tomar(e, Atribuicao::Como::origem);
    }
  }
  // The name, when it clearly points at one.
  std::vector<std::pair<int, Entrega*>> notas;
  // These two serve only the last rule, which needs exactly one hand-off that nothing contradicts.
  // That rule also looks at the length of the whole list, in which reserved hand-offs count.
  Entrega* sem_contradicao = nullptr;
  std::size_t nao_contraditas = 0;
  for (auto& e : lista_) {
    if (e.reservada) continue;
    bool contradiz = false;
    const int nota = pontuacao(e, nome_arquivo, contradiz);
    // A file the browser says came from another site is not this one's.
    if (!sites.empty()) contradiz = true;
    if (nota > 0) notas.emplace_back(nota, &e);
    if (!contradiz) {
      sem_contradicao = &e;
      ++nao_contraditas;
    }
  }
  std::stable_sort(notas.begin(), notas.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  if (!notas.empty()) {
    const int melhor = notas[0].first;
    // The best score must lead by 20 points and be at least double the second. 100 against 40 is
    // taken; 50 against 40 is a question. A lone score faces a second of 0, so 20 (one word of
    // two) is enough, while 14 (one of three) is asked about with a single candidate.
    const int segunda = notas.size() > 1 ? notas[1].first : 0;
    if (melhor >= segunda + 20 && melhor >= 2 * segunda)
      return tomar(*notas[0].second, Atribuicao::Como::nome);
    for (const auto& [nota, e] : notas) {
      // Only those less than 20 points behind the best are offered. They are copies and none is
      // reserved; the player's choice goes through reservar.
      if (nota + 20 > melhor) r.candidatas.push_back(*e);
    }
    r.como = Atribuicao::Como::ambigua;
    return r;
  }
  // Only the one hand-off waited for, opened before the file was written,
  // with nothing about the file against it.
  if (lista_.size() == 1 && nao_contraditas == 1 && sem_contradicao &&
      chegou + std::chrono::seconds(2) >= sem_contradicao->quando)
    return tomar(*sem_contradicao, Atribuicao::Como::unica);
  // Nothing was reserved and the result still says nenhuma, with no candidates.
  return r;
}

// The id is the key of each entry and the time is cut to whole seconds. The reservation is left
// out, and empty optional fields are not written.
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

// Tolerates damaged input: an entry with a bad key, or without a page or a time, is skipped and
// the rest are still read. A text field that is missing or of another type reads as empty.
std::vector<Entrega> de_json(const nlohmann::ordered_json& j) {
  std::vector<Entrega> out;
  if (!j.is_object()) return out;
  auto texto = [](const nlohmann::ordered_json& o, const char* k) {
    auto it = o.find(k);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  for (const auto& [k, v] : j.items()) {
    // Nine digits at most keep std::stoi within int: 999999999 fits, while a ten-digit key could
    // overflow and throw.
    if (!v.is_object() || k.empty() || k.size() > 9 ||
        k.find_first_not_of("0123456789") != std::string::npos)
      continue;
    Entrega e;
    e.id = std::stoi(k);
    e.tipo = texto(v, "tipo");
    e.chave = texto(v, "chave");
    e.nome = texto(v, "nome");
    e.pagina = texto(v, "pagina");
    e.arquivo_esperado = texto(v, "arquivo_esperado");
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
  // After the last label the index ends one past the length, which stops the loop; a host without
  // dots gives a single label.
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

// ---------------------------------------------------------------- files

bool nome_parcial(const std::string& nome) {
  const std::string ext = text::extensao(nome);
  for (const char* p : {".crdownload", ".part", ".partial", ".download", ".tmp", ".opdownload"}) {
    if (ext == p) return true;
  }
  // Chrome's temporary names are known by how they begin, since they need not carry one of the
  // endings above.
  return nome.rfind("Unconfirmed ", 0) == 0 || nome.rfind(".com.google.Chrome", 0) == 0;
}

bool extensao_de_jogo(const std::string& nome) {
  return direto::EXTS_CONHECIDAS.count(text::extensao(nome)) > 0;
}

namespace {

// Reads n bytes, lowest first, whatever the byte order of the machine: 50 4B 05 06 gives
// 0x06054b50. n must not exceed 8.
std::uint64_t le(const unsigned char* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

using Arquivo = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// File times may count from another epoch than the system clock, so they must be converted before
// being compared with a hand-off's time.
Relogio::time_point para_relogio(fs::file_time_type t) {
  return Relogio::time_point(std::chrono::duration_cast<Relogio::duration>(
      std::chrono::file_clock::to_sys(t).time_since_epoch()));
}

// Fails on a short read as well as on a failed seek. The 64-bit seeks are needed because long has
// 32 bits on Windows, too few for files over 2 GB.
bool ler_em(std::FILE* f, std::uint64_t pos, std::size_t n, std::vector<unsigned char>& buf) {
  buf.resize(n);
#ifdef _WIN32
  if (_fseeki64(f, static_cast<long long>(pos), SEEK_SET) != 0) return false;
#else
  if (fseeko(f, static_cast<off_t>(pos), SEEK_SET) != 0) return false;
#endif
  return std::fread(buf.data(), 1, n, f) == n;
}

// The end-of-central-directory record is there and points inside the file.
bool zip_inteiro(std::FILE* f, std::uint64_t tamanho) {
  // 22 bytes is the smallest end record. This check also keeps the subtraction that starts the
  // search below from wrapping around.
  if (tamanho < 22) return false;
  // The record may be followed by a comment of up to 65535 bytes, so it has to begin somewhere in
  // this tail.
  const std::uint64_t cauda = std::min<std::uint64_t>(tamanho, 22 + 65535);
  std::vector<unsigned char> fim;
  if (!ler_em(f, tamanho - cauda, static_cast<std::size_t>(cauda), fim)) return false;
  // Searches backwards from the last place where a whole record fits. With a tail of exactly 22
  // bytes, only position 0 is tried.
  for (std::size_t i = fim.size() - 22 + 1; i-- > 0;) {
    if (le(&fim[i], 4) != 0x06054b50) continue;
    // Both are 32-bit fields held in 64 bits, so their sum cannot wrap in the comparison with the
    // file size.
    const std::uint64_t cd_tam = le(&fim[i + 12], 4), cd_ini = le(&fim[i + 16], 4);
    if (cd_ini == 0xFFFFFFFFu || cd_tam == 0xFFFFFFFFu) return true;  // ZIP64: trust its records
    if (cd_ini + cd_tam > tamanho) return false;
    if (cd_tam == 0) return true;  // an empty archive
    std::vector<unsigned char> sig;
    return ler_em(f, cd_ini, 4, sig) && le(sig.data(), 4) == 0x02014b50;
  }
  return false;
}

}  // namespace

// A file that cannot be opened counts as not whole, the same answer as for a cut one. The watcher
// therefore tries it again, which suits a browser that still holds it.
bool arquivo_inteiro(const fs::path& arquivo) {
  std::error_code ec;
  Arquivo f(platform::abrir_leitura(arquivo, ec), &std::fclose);
  if (!f) return false;
  const auto tamanho = fs::file_size(arquivo, ec);
  if (ec || tamanho == 0) return false;
  const std::string ext = text::extensao(text::path_to_utf8(arquivo.filename()));
  std::vector<unsigned char> cab;
  if (ext == ".zip" || ext == ".ts4script") return zip_inteiro(f.get(), tamanho);
  if (ext == ".7z") {
    // Signature, then where the header is: it must lie inside the file.
    if (!ler_em(f.get(), 0, 32, cab) || std::memcmp(cab.data(), "7z\xBC\xAF\x27\x1C", 6) != 0)
      return false;
    return 32 + le(&cab[12], 8) + le(&cab[20], 8) <= tamanho;
  }
  if (ext == ".rar") {
    // The seventh byte tells the two formats apart: 0 for RAR 4 and 1 for RAR 5. Only the
    // signature is examined, so a RAR cut short further on still passes.
    return ler_em(f.get(), 0, 7, cab) && std::memcmp(cab.data(), "Rar!\x1A\x07", 6) == 0 &&
           (cab[6] == 0 || cab[6] == 1);
  }
  if (ext == ".package") {
    // DBPF: the header, and the index where the header says it is.
    if (!ler_em(f.get(), 0, 96, cab) || std::memcmp(cab.data(), "DBPF", 4) != 0) return false;
    const std::uint64_t indice_tam = le(&cab[44], 4), indice_pos = le(&cab[64], 4);
    // A position of 0 is accepted as a header that gives no place for the index. Otherwise the
    // index must end within the file, so a package cut short before that point is refused.
    return indice_pos == 0 || indice_pos + indice_tam <= tamanho;
  }
  return true;
}

VigiaDownloads::VigiaDownloads(fs::path pasta, Relogio::time_point desde,
                               std::chrono::milliseconds estavel)
    : pasta_(std::move(pasta)), estavel_(estavel) {
  // The error code keeps a missing or unreadable folder from throwing; the watch then starts with
  // nothing recorded.
  std::error_code ec;
  for (auto it = fs::directory_iterator(pasta_, ec); !ec && it != fs::end(it); it.increment(ec)) {
    std::error_code e2;
    // is_regular_file follows links, so a link to a regular file has to be caught by the second
    // test.
    if (!it->is_regular_file(e2) || it->is_symlink(e2)) {
      estranhos_vistos_.insert(it->path());  // there before the watch: never reported
      continue;
    }
    const auto mtime = it->last_write_time(e2);
    // Written after `desde` (a hand-off that waited while the program was
    // closed): still a candidate. Some systems keep file times in whole
    // seconds, and hand-offs are saved in seconds: a margin of two.
    if (!e2 && para_relogio(mtime) + std::chrono::seconds(2) >= desde) continue;
    // verificar passes over this file for as long as both its size and its time stay equal to
    // these.
    antes_[it->path()] = {it->file_size(e2), mtime};
  }
}

// Each call is one look at the folder, and a file needs at least two: the first records its size
// and time, a later one finds them unchanged for long enough. It must therefore be called
// repeatedly, with a clock that moves forward.
std::vector<VigiaDownloads::Pronto> VigiaDownloads::verificar(Relogio::time_point agora) {
  std::lock_guard g(mx_);
  std::vector<Pronto> prontos;
  std::vector<fs::directory_entry> entradas;
  // All names are collected before any file is judged, because a folder is listed in no fixed
  // order and a partial download may come after the file it belongs to.
  std::vector<std::string> parciais;
  std::error_code ec;
  for (auto it = fs::directory_iterator(pasta_, ec); !ec && it != fs::end(it); it.increment(ec)) {
    std::error_code e2;
    const fs::path& p = it->path();
    // Browsers write regular files only: links (never followed), FIFOs,
    // devices and folders are left alone, each reported once.
    const auto st = it->symlink_status(e2);
    if (e2) continue;
    if (!fs::is_regular_file(st)) {
      // insert tells whether the path is new, so entries recorded at construction or in an earlier
      // call are not reported again.
      if (estranhos_vistos_.insert(p).second) estranhos_.push_back(p);
      continue;
    }
    const std::string nome = text::path_to_utf8(p.filename());
    if (nome_parcial(nome)) {
      parciais.push_back(text::lower_ascii(nome));
      continue;
    }
    entradas.push_back(*it);
  }
  // A partial download of the same name beside a file: the file is the
  // browser's placeholder (Firefox) or an older copy, not the download.
  auto tem_parcial = [&](const std::string& nome) {
    const std::string n = text::lower_ascii(nome);
    // In the second test below, 5 is the length of ".part"; the length check keeps the subtraction
    // from wrapping on short names.
    const std::string ext = text::extensao(n);
    const std::string stem = n.substr(0, n.size() - ext.size());
    for (const auto& pc : parciais) {
      if (pc.rfind(n + ".", 0) == 0) return true;  // casa.zip.part, casa.zip.crdownload
      // casa.Xa1b2.zip.part
      if (!ext.empty() && pc.rfind(stem + ".", 0) == 0 && pc.size() >= ext.size() + 5 &&
          pc.compare(pc.size() - ext.size() - 5, ext.size() + 5, ext + ".part") == 0)
        return true;
    }
    return false;
  };
  for (const auto& ent : entradas) {
    std::error_code e2;
    const fs::path& p = ent.path();
    const std::string nome = text::path_to_utf8(p.filename());
    const auto tamanho = ent.file_size(e2);
    const auto mtime = ent.last_write_time(e2);
    if (e2) continue;
    if (auto a = antes_.find(p); a != antes_.end()) {
      if (a->second.first == tamanho && a->second.second == mtime)
        continue;  // untouched since start
      // Once changed, the file is no longer compared with its state at the start and follows the
      // same path as a new one.
      antes_.erase(a);
    }
    auto [est, novo] = estados_.try_emplace(p);
    // A change in size or time restarts the wait and clears both flags, so a rewritten file is
    // handed over again. With the default of two seconds, a file first seen at 0 s and unchanged
    // is still held at 1 s and judged at 2 s.
    if (novo || est->second.tamanho != tamanho || est->second.mtime != mtime) {
      est->second = {tamanho, mtime, agora, false, false};
      continue;
    }
    if (est->second.entregue || agora - est->second.desde < estavel_) continue;
    // The file is not marked here, so the next call tests it again without waiting anew.
    if (tamanho == 0 || tem_parcial(nome)) continue;  // still being written
    if (!extensao_de_jogo(nome)) {
      // A browser on Windows may still hold the file: it must open for
      // reading (without blocking: a FIFO is never a download).
      std::error_code e3;
      std::FILE* teste = platform::abrir_leitura(p, e3);
      if (!teste) continue;
      std::fclose(teste);
      // Marked only after the file has opened; one that is still locked stays unmarked and is
      // tried at the next call.
      est->second.entregue = true;
      ignorados_.push_back(p);
      continue;
    }
    // entregue stays false here, so every later call tests the file again, even after it was
    // reported as damaged. The report waits for five times the stable period, ten seconds by
    // default.
    if (!arquivo_inteiro(p)) {
      // Looked at again when it changes; said once if it stays like this.
      if (!est->second.relatado && agora - est->second.desde >= estavel_ * 5) {
        est->second.relatado = true;
        danificados_.push_back(p);
      }
      continue;
    }
    // From here on this version is not returned again, so the caller must keep the path if it
    // cannot deal with it at once.
    est->second.entregue = true;
    prontos.push_back({p, para_relogio(mtime)});
  }
  // The folder's own order is unspecified; sorting gives the same order for the same files.
  std::sort(prontos.begin(), prontos.end(),
            [](const Pronto& a, const Pronto& b) { return a.caminho < b.caminho; });
  return prontos;
}

// Takes the whole list and leaves it empty under the lock, so a path goes to one caller only. The
// list is filled by verificar, which has to run first.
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

// A path can come back here after the file changes, since verificar clears its relatado flag for
// the new version.
std::vector<fs::path> VigiaDownloads::danificados() {
  std::lock_guard g(mx_);
  std::vector<fs::path> r;
  r.swap(danificados_);
  return r;
}

}  // namespace lurvana::navegador
