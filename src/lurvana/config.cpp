/*
 * Finds the program's folders and settings and keeps its JSON stores on disk. Paths come from one
 * shared Ambiente, so changing that object redirects every store. Reads go through
 * ler_objeto_json, which gives nothing for a missing or unusable file; writes end in gravar_store,
 * which fills a temporary file and then replaces the store. The manifest and the registry also
 * have a copy in memory, reread when the file's identity changes. Writers take the store's file
 * lock first and the cache mutex second.
 */
#include "lurvana/config.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "lurvana/andamento.h"
#include "lurvana/erros.h"
#include "lurvana/limites.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/text/texto.h"

namespace lurvana::config {

namespace fs = std::filesystem;

// documents_dir is stored as a function, so the folder is looked up at each use, while the other
// paths are fixed when this runs.
Ambiente ambiente_padrao() {
  Ambiente a;
  a.app_dir = platform::executavel_dir();
  a.documents_dir = [] { return platform::documents_dir(); };
  a.temp_dir = platform::pasta_temporaria_sistema();
  a.sevenzip_candidates = platform::candidatos_7zip();
  a.winrar_candidates = platform::candidatos_winrar();
  a.espera_extrator = limites::ESPERA_EXTRATOR;
  // The site's waits: a countdown on the status line, and a cancel stops them.
  a.dormir = [](std::chrono::milliseconds ms) {
    // The end is fixed once, so time spent reporting progress does not lengthen the wait.
    auto fim = std::chrono::steady_clock::now() + ms;
    for (;;) {
      // Comes before the time check, so even a wait of 0 ms passes through it once.
      verificar_cancelamento();
      auto falta = fim - std::chrono::steady_clock::now();
      if (falta <= std::chrono::milliseconds(0)) return;
      // Rounds up to whole seconds: 2000 ms left becomes 2999 and shows 2 s, 2001 ms becomes 3000
      // and shows 3 s.
      auto s =
          std::chrono::duration_cast<std::chrono::seconds>(falta + std::chrono::milliseconds(999));
      relatar("Esperando o site liberar o download… " + std::to_string(s.count()) + " s");
      // Sleeps at most 250 ms at a time, which bounds how long a cancel goes unnoticed. The type
      // is spelled out because the two arguments are different duration types.
      std::this_thread::sleep_for(
          std::min<std::chrono::steady_clock::duration>(falta, std::chrono::milliseconds(250)));
    }
  };
  return a;
}

// Returns at once when the environment has no wait function.
void dormir(std::chrono::milliseconds ms) {
  if (ambiente().dormir) ambiente().dormir(ms);
}

// Built on the first call and shared from then on. The reference is writable and has no lock, so
// fields should be replaced before other threads read them.
Ambiente& ambiente() {
  static Ambiente a = ambiente_padrao();
  return a;
}

// This and the paths below are worked out at each call, so a new app_dir takes effect immediately.
fs::path APP_DIR() { return ambiente().app_dir; }
fs::path CONFIG_FILE() { return APP_DIR() / "config.json"; }
fs::path DOWNLOADS_DIR() { return APP_DIR() / "downloads"; }
fs::path MANIFEST_FILE() { return APP_DIR() / "itens_baixados.json"; }
fs::path REGISTRY_FILE() { return APP_DIR() / "instalados.json"; }
fs::path PREFERENCIAS_FILE() { return APP_DIR() / "preferencias.json"; }
fs::path ENTREGAS_FILE() { return APP_DIR() / "downloads_pendentes.json"; }

fs::path _documents_dir() {
  const auto& f = ambiente().documents_dir;
  return f ? f() : platform::documents_dir();
}

namespace {

// A SAX reader that builds the ordered map in linear time: the library's own
// reader looks every key up in the ordered list before adding it (quadratic
// in the number of keys). Each open object keeps a hash index of its keys; a
// repeated key keeps its first place and its last value, as the library does.
// The JSON library's values may throw while they are destroyed (by its own
// declarations); they do not in practice.
class LeitorLinear : public nlohmann::json_sax<Json> {  // NOLINT(bugprone-exception-escape)
 public:
  // The stack holds pointers into this tree, so it must stay in place until parsing ends.
  Json raiz;
  bool fundo_demais = false;

  bool null() override { return valor(nullptr); }
  bool boolean(bool v) override { return valor(v); }
  bool number_integer(number_integer_t v) override { return valor(v); }
  bool number_unsigned(number_unsigned_t v) override { return valor(v); }
  bool number_float(number_float_t v, const string_t&) override { return valor(v); }
  bool string(string_t& v) override { return valor(std::move(v)); }
  bool binary(binary_t& v) override { return valor(Json::binary(std::move(v))); }
  bool start_object(std::size_t) override { return abrir(Json::object()); }
  bool start_array(std::size_t) override { return abrir(Json::array()); }
  bool end_object() override { return fechar(); }
  bool end_array() override { return fechar(); }
  // The index offered is the position the key would take if new. In {"a":1,"b":2,"a":3}, a gets 0
  // and b gets 1; the second a finds 0 again, so the result is a=3, b=2.
  bool key(string_t& k) override {
    Aberto& a = pilha_.back();
    auto& obj = a.valor->get_ref<Json::object_t&>();
    auto [it, novo] = a.indice.try_emplace(k, obj.size());
    if (novo) {
      // The cast reaches the vector under the ordered map, whose plain emplace_back skips the key
      // search. The null holds the place until the value arrives.
      static_cast<Json::object_t::Container&>(obj).emplace_back(k, nullptr);
      // Taken after the insertion, since growing the vector can move its elements. It serves only
      // the value that follows: after a nested object closes, the outer one needs a new key before
      // another value.
      destino_ = &obj.back().second;
    } else {
      destino_ = &(obj.begin() + static_cast<std::ptrdiff_t>(it->second))->second;
    }
    return true;
  }
  // Returning false makes sax_parse report failure instead of throwing.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // One container still being filled. The index stays empty for arrays, which have no keys.
  struct Aberto {
    Json* valor;
    std::unordered_map<std::string, std::size_t> indice;
  };
  std::vector<Aberto> pilha_;
  Json* destino_ = nullptr;

  // Where the next value goes; only the innermost open value grows, so the
  // pointers kept for the outer ones stay valid.
  Json* colocar(Json&& v) {
    // With nothing open, the value is the document's root, which may also be a plain number or
    // string.
    if (pilha_.empty()) {
      raiz = std::move(v);
      return &raiz;
    }
    Json& topo = *pilha_.back().valor;
    if (topo.is_array()) {
      auto& arr = topo.get_ref<Json::array_t&>();
      arr.push_back(std::move(v));
      return &arr.back();
    }
    *destino_ = std::move(v);
    return destino_;
  }
  template <typename V>
  bool valor(V&& v) {
    colocar(Json(std::forward<V>(v)));
    return true;
  }
  bool abrir(Json&& v) {
    // Tested before the new container is added: with a limit of N, N nested containers are
    // accepted and the next one stops the parse.
    if (static_cast<int>(pilha_.size()) >= PROFUNDIDADE_MAX_STORE) {
      fundo_demais = true;
      return false;  // stops the reader: the file is unusable
    }
    // colocar runs before the push, while the top of the stack is still the parent that must
    // receive the new container.
    pilha_.push_back({colocar(std::move(v)), {}});
    return true;
  }
  // Nothing to attach here: the container was placed in its parent when it was opened.
  bool fechar() {
    pilha_.pop_back();
    return true;
  }
};

}  // namespace

// Accepts any kind of root but rejects text left after it. The explicit move avoids copying the
// tree, as a member is not moved on return by itself.
std::optional<Json> parse_linear(std::string_view dados) {
  LeitorLinear leitor;
  if (!Json::sax_parse(dados, &leitor) || leitor.fundo_demais) return std::nullopt;
  return std::move(leitor.raiz);
}

// Missing, unreadable, malformed and non-object files all give nullopt. Callers that must tell a
// missing file from an unusable one check for existence separately.
std::optional<Json> ler_objeto_json(const fs::path& arquivo) {
  std::error_code ec;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(platform::abrir_leitura(arquivo, ec),
                                                    &std::fclose);
  if (!f) return std::nullopt;
  std::string dados;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f.get())) > 0;) dados.append(buf, n);
  // fread returns 0 both at the end and on an error; without this check, a partly read file would
  // be taken for the whole.
  if (std::ferror(f.get())) return std::nullopt;
  // A byte-order mark makes the file unusable, as for any strict UTF-8 reader.
  if (dados.rfind("\xEF\xBB\xBF", 0) == 0) return std::nullopt;
  auto j = parse_linear(dados);
  if (!j || !j->is_object()) return std::nullopt;
  return j;
}

// The default folder is added only to the returned copy, never saved, and only if it exists;
// otherwise ts4_dir stays absent.
Json load_config() {
  Json mapa = ler_objeto_json(CONFIG_FILE()).value_or(Json::object());
  // A ts4_dir that is not text cannot be used: the whole file then counts as empty.
  if (mapa.contains("ts4_dir") && !mapa["ts4_dir"].is_string()) mapa = Json::object();
  if (!mapa.contains("ts4_dir")) {
    fs::path padrao = _documents_dir() / "Electronic Arts" / "The Sims 4";
    std::error_code ec;
    if (fs::exists(padrao, ec)) mapa["ts4_dir"] = text::path_to_utf8(padrao);
  }
  return mapa;
}

// Reads the configuration again on each call. The path may point to nothing: pasta_jogo_utilizavel
// checks that it is a folder.
std::optional<fs::path> ts4_dir() {
  Json cfg = load_config();
  auto it = cfg.find("ts4_dir");
  if (it == cfg.end() || !it->is_string()) return std::nullopt;
  std::string v = it->get<std::string>();
  if (v.empty()) return std::nullopt;
  return text::to_path(v);
}

std::optional<fs::path> mods_dir() {
  auto d = ts4_dir();
  if (!d) return std::nullopt;
  return *d / "Mods";
}

std::optional<fs::path> tray_dir() {
  auto d = ts4_dir();
  if (!d) return std::nullopt;
  return *d / "Tray";
}

// The configured folder wins, then the environment's function, then a Downloads folder beside
// Documents. The file is read directly, so an unusable ts4_dir does not discard this setting.
fs::path pasta_downloads() {
  Json cfg = ler_objeto_json(CONFIG_FILE()).value_or(Json::object());
  if (auto it = cfg.find("pasta_downloads");
      it != cfg.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
    return text::to_path(it->get<std::string>());
  }
  const auto& f = ambiente().downloads_dir;
  if (f) {
    fs::path p = f();
    if (!p.empty()) return p;
  }
  return _documents_dir().parent_path() / "Downloads";
}

namespace {

// "path" entries of Steam's libraryfolders.vdf (Linux and macOS only).
[[maybe_unused]] std::vector<fs::path> bibliotecas_steam(const fs::path& vdf) {
  // A file that cannot be opened gives an empty list, since the first getline fails.
  std::vector<fs::path> out;
  std::ifstream in(vdf);
  std::string linha;
  while (std::getline(in, linha)) {
    auto k = linha.find("\"path\"");
    if (k == std::string::npos) continue;
    // The 6 skips the key with its quotes. In "path" "/mnt/jogos", a is the quote before /mnt and
    // b the one after jogos; if either is missing, b is npos and the line is skipped.
    auto a = linha.find('"', k + 6);
    auto b = a == std::string::npos ? a : linha.find('"', a + 1);
    if (b == std::string::npos) continue;
    std::string v = linha.substr(a + 1, b - a - 1);
    // VDF escapes backslashes.
    std::string limpo;
    // Of two backslashes the first is skipped and the second kept, so D:\\Jogos becomes D:\Jogos.
    // A single backslash passes unchanged.
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == '\\') ++i;
      limpo.push_back(v[i]);
    }
    out.push_back(text::to_path(limpo));
  }
  return out;
}

}  // namespace

// Gathers possible paths first, then keeps the folders that exist. The order matters: when two
// paths lead to the same folder, the first one and its label stay.
std::vector<PastaCandidata> candidatos_pasta_jogo() {
  std::vector<std::pair<fs::path, std::string>> todas;
  const fs::path ea = _documents_dir() / "Electronic Arts";
  for (const char* nome : {"The Sims 4", "Los Sims 4", "Die Sims 4", "Les Sims 4", "De Sims 4",
                           "I Sims 4", "Les Sims 4"}) {
    todas.emplace_back(ea / nome, "Documentos");
  }
#if !defined(_WIN32) && !defined(__APPLE__)
  // The environment's home folder comes before HOME; with neither, the Steam paths are left out.
  fs::path casa = ambiente().home_dir;
  if (casa.empty()) {
    const char* h = std::getenv("HOME");
    casa = h ? fs::path(h) : fs::path();
  }
  if (!casa.empty()) {
    const std::pair<fs::path, const char*> steams[] = {
        {casa / ".steam" / "steam", "Steam (Proton)"},
        {casa / ".local" / "share" / "Steam", "Steam (Proton)"},
        {casa / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam",
         "Steam Flatpak (Proton)"},
    };
    for (const auto& [steam, onde] : steams) {
      // Steam's own folder counts as a library even when libraryfolders.vdf is missing or lists
      // nothing.
      std::vector<fs::path> libs = {steam};
      for (auto& l : bibliotecas_steam(steam / "steamapps" / "libraryfolders.vdf"))
        libs.push_back(l);
      for (const auto& lib : libs) {
        // Proton gives a game its own Windows drive under compatdata, so the Documents folder is
        // sought inside each library.
        todas.emplace_back(lib / "steamapps" / "compatdata" / "1222670" / "pfx" / "drive_c" /
                               "users" / "steamuser" / "Documents" / "Electronic Arts" /
                               "The Sims 4",
                           onde);
      }
    }
  }
#endif
  std::vector<PastaCandidata> out;
  std::vector<fs::path> vistos;
  for (const auto& [p, onde] : todas) {
    std::error_code ec;
    if (!fs::is_directory(p, ec)) continue;
    // Resolves links so that one folder reached by two routes compares equal. Only the comparison
    // uses this form; the result keeps the path as built.
    fs::path canon = fs::weakly_canonical(p, ec);
    if (ec) canon = p;
    if (std::find(vistos.begin(), vistos.end(), canon) != vistos.end()) continue;
    vistos.push_back(canon);
    // A folder with neither Options.ini nor Mods is still returned, with this flag false.
    bool real = fs::exists(p / "Options.ini", ec) || fs::is_directory(p / "Mods", ec);
    out.push_back({p, onde, real});
  }
  return out;
}

// Starts from the current contents so the other settings survive. If the file is unusable it
// starts empty, and gravar_store sets the old file aside.
void definir_pasta_jogo(const fs::path& pasta) {
  Json cfg = ler_objeto_json(CONFIG_FILE()).value_or(Json::object());
  cfg["ts4_dir"] = text::path_to_utf8(pasta);
  salvar_store(CONFIG_FILE(), cfg);
}

bool pasta_jogo_utilizavel() {
  auto d = ts4_dir();
  std::error_code ec;
  return d && fs::is_directory(*d, ec);
}

// A key that is missing, not text or only whitespace counts as no key.
std::optional<std::string> chave_curseforge() {
  Json cfg = ler_objeto_json(CONFIG_FILE()).value_or(Json::object());
  auto it = cfg.find("curseforge_api_key");
  if (it == cfg.end() || !it->is_string()) return std::nullopt;
  std::string k = text::trim_unicode(it->get<std::string>());
  if (k.empty()) return std::nullopt;
  return k;
}

// A value that is not a boolean, such as 1 or "true", gives the default.
bool preferencia(const std::string& nome, bool padrao) {
  Json p = ler_objeto_json(PREFERENCIAS_FILE()).value_or(Json::object());
  auto it = p.find(nome);
  return it != p.end() && it->is_boolean() ? it->get<bool>() : padrao;
}

void definir_preferencia(const std::string& nome, bool valor) {
  Json p = ler_objeto_json(PREFERENCIAS_FILE()).value_or(Json::object());
  p[nome] = valor;
  salvar_store(PREFERENCIAS_FILE(), p);
}

std::string serializar_store(const Json& mapa) {
  std::string s = mapa.dump(2, ' ', false, Json::error_handler_t::replace);
#ifdef _WIN32
  // Strings escape their own line breaks, so every raw one is structure.
  std::string crlf;
  crlf.reserve(s.size() + s.size() / 16);
  for (char c : s) {
    if (c == '\n')
      crlf += "\r\n";
    else
      crlf.push_back(c);
  }
  return crlf;
#else
  return s;
#endif
}

namespace detail {
// When set, runs after the temporary file is complete and before it replaces the store. If it
// throws, gravar_store removes the temporary and passes the error on.
std::function<void()> antes_de_substituir;
}

namespace {

std::string carimbo_agora() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

}  // namespace

namespace {

fs::path com_sufixo(const fs::path& p, const std::string& sufixo) {
  fs::path r = p;
  r += sufixo;
  return r;
}

// A temporary name no other save (of this or another program) uses.
fs::path nome_temporario(const fs::path& arquivo) {
  // The process id separates programs and the counter separates saves within one, as in
  // config.json.tmp-4321-7. limpar_temporarios parses this form, so the two must change together.
  static std::atomic<unsigned> contador{0};
  return com_sufixo(arquivo, ".tmp-" + std::to_string(platform::id_processo()) + "-" +
                                 std::to_string(++contador));
}

// Writes the bytes to a temporary file and renames it over the store. The
// caller holds the lock. `conhecido_inutil`: the file on disk is known to be
// unusable (nothing to parse again).
void gravar_store(const fs::path& arquivo, const Json& mapa, std::optional<bool> conhecido_inutil) {
  std::error_code ec;
  // Without advice from the caller, the existing file is parsed to find out. A missing file is not
  // unusable.
  bool inutil =
      conhecido_inutil ? *conhecido_inutil : (fs::exists(arquivo, ec) && !ler_objeto_json(arquivo));
  if (inutil && fs::exists(arquivo, ec)) {
    // Keep the player's history: the unusable file is set aside, not overwritten.
    fs::rename(arquivo, com_sufixo(arquivo, ".corrompido-" + carimbo_agora()), ec);
  }
  const fs::path tmp = nome_temporario(arquivo);
  // Done before the temporary is opened, so a failure here leaves no file behind.
  const std::string bytes = serializar_store(mapa);
  std::FILE* f = platform::abrir_arquivo(tmp, "wb");
  if (!f) throw erro_arquivo("gravar", arquivo, std::error_code(errno, std::generic_category()));
  int err = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fflush(f) != 0)
    err = errno ? errno : EIO;
  // Closes even after a failed write, and can itself reveal a write error. The first error is the
  // one kept.
  if (std::fclose(f) != 0 && !err) err = errno ? errno : EIO;
  if (err) {
    fs::remove(tmp, ec);
    throw erro_arquivo("gravar", arquivo, std::error_code(err, std::generic_category()));
  }
  // Must come before the replacement, or a power cut could leave the store's name on data that
  // never reached the disk.
  platform::sincronizar_arquivo(tmp);
  try {
    if (detail::antes_de_substituir) detail::antes_de_substituir();
    platform::substituir_arquivo(tmp, arquivo);
  } catch (const fs::filesystem_error& e) {
    fs::remove(tmp, ec);
    throw erro_arquivo("gravar", arquivo, e.code());
  } catch (...) {
    fs::remove(tmp, ec);
    throw;
  }
}

// One store kept in memory: what was last read or written, and the identity
// of the file it came from.
struct Cache {  // NOLINT(bugprone-exception-escape): as LeitorLinear
  // Guards every other field here.
  std::mutex mx;
  fs::path arquivo;
  platform::IdentidadeArquivo id;
  Json dados;
  bool inutil = false;  // the file exists but cannot be used
  bool valido = false;

  // Called with mx held.
  void atualizar_de_disco(const fs::path& a) {
    // The identity is taken before the read. If the file changes in between, the older identity is
    // stored and the next call reads again.
    auto agora = platform::identidade_arquivo(a);
    if (valido && arquivo == a && agora == id) return;
    arquivo = a;
    id = agora;
    std::optional<Json> lido = agora.existe ? ler_objeto_json(a) : std::nullopt;
    // Missing and unusable files both give an empty object; this flag tells them apart, so the
    // next save knows whether to set a file aside.
    inutil = agora.existe && !lido;
    dados = lido ? std::move(*lido) : Json::object();
    valido = true;
  }
};

Cache& cache_manifesto() {
  static Cache* c = new Cache();  // never destroyed: the worker may outlive static destructors
  return *c;
}
Cache& cache_registro() {
  static Cache* c = new Cache();
  return *c;
}

// Returns a copy, so the caller can change it without touching the cache.
Json carregar(Cache& c, const fs::path& arquivo) {
  std::lock_guard g(c.mx);
  c.atualizar_de_disco(arquivo);
  return c.dados;
}

void salvar(Cache& c, const fs::path& arquivo, const Json& mapa) {
  // File lock first, then mutex, as in atualizar. Opposite orders in two threads could leave each
  // waiting for the other.
  platform::TravaArquivo trava(com_sufixo(arquivo, ".lock"));
  std::lock_guard g(c.mx);
  // If the save throws, the cache stays invalid and the next load goes back to the disk.
  c.valido = false;
  gravar_store(arquivo, mapa, std::nullopt);
  c.arquivo = arquivo;
  c.dados = mapa;
  c.inutil = false;
  // Read after the replacement, so this program's own save is not taken for an outside change.
  c.id = platform::identidade_arquivo(arquivo);
  c.valido = true;
}

// Reading, changing and saving happen under one file lock, so changes other writers saved earlier
// are kept. mudar must not load or save the same store: the mutex is already held and is not
// recursive.
void atualizar(Cache& c, const fs::path& arquivo, const std::function<void(Json&)>& mudar) {
  platform::TravaArquivo trava(com_sufixo(arquivo, ".lock"));
  std::lock_guard g(c.mx);
  c.atualizar_de_disco(arquivo);
  // Until the save succeeds the copy in memory may differ from the file.
  c.valido = false;
  mudar(c.dados);
  // Passing the flag found by the read above spares parsing the file again.
  gravar_store(arquivo, c.dados, c.inutil);
  c.inutil = false;
  c.id = platform::identidade_arquivo(arquivo);
  c.valido = true;
}

}  // namespace

// The two cached stores go through their caches so memory and file are updated together; the rest
// are written under the file lock alone.
void salvar_store(const fs::path& arquivo, const Json& mapa) {
  if (arquivo == MANIFEST_FILE()) return salvar(cache_manifesto(), arquivo, mapa);
  if (arquivo == REGISTRY_FILE()) return salvar(cache_registro(), arquivo, mapa);
  platform::TravaArquivo trava(com_sufixo(arquivo, ".lock"));
  gravar_store(arquivo, mapa, std::nullopt);
}

void limpar_temporarios() {
  std::error_code ec;
  for (auto it = fs::directory_iterator(APP_DIR(), ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::string nome = text::path_to_utf8(it->path().filename());
    // In config.json.tmp-4321-7 the mark is at 11, the rest is 4321-7 and the dash is at 4, giving
    // process 4321 and store config.json.
    const auto marca = nome.rfind(".tmp-");
    if (marca == std::string::npos) continue;
    const std::string resto = nome.substr(marca + 5);  // {pid}-{n}
    const auto traco = resto.find('-');
    // Leaves at least one digit before the dash, so stoul below never gets an empty string.
    if (traco == 0 || traco == std::string::npos || traco > 18 ||
        resto.find_first_not_of("0123456789-") != std::string::npos)
      continue;
    // Only temporary names of the stores this program writes.
    const fs::path store = APP_DIR() / text::to_path(nome.substr(0, marca));
    // A new store must be added here, or its leftover temporaries will stay in the folder.
    if (store != MANIFEST_FILE() && store != REGISTRY_FILE() && store != PREFERENCIAS_FILE() &&
        store != CONFIG_FILE() && store != ENTREGAS_FILE())
      continue;
    // A running process may be in the middle of a save, so its temporary is left alone.
    if (platform::processo_existe(std::stoul(resto.substr(0, traco)))) continue;
    std::error_code e2;
    // Uses its own error code: a failed removal must not end the loop, which stops on ec.
    fs::remove(it->path(), e2);
  }
}

// Tolerates odd data: an entry without an arquivos list gives an empty result, and items that are
// not text are skipped.
std::vector<std::string> arquivos_da_entrada(const Json& entrada) {
  std::vector<std::string> r;
  if (!entrada.is_object()) return r;
  auto a = entrada.find("arquivos");
  if (a == entrada.end() || !a->is_array()) return r;
  for (const auto& p : *a) {
    if (p.is_string()) r.push_back(p.get<std::string>());
  }
  return r;
}

Json load_manifest() { return carregar(cache_manifesto(), MANIFEST_FILE()); }
void save_manifest(const Json& manifest) { salvar(cache_manifesto(), MANIFEST_FILE(), manifest); }
Json load_registry() { return carregar(cache_registro(), REGISTRY_FILE()); }
void save_registry(const Json& registry) { salvar(cache_registro(), REGISTRY_FILE(), registry); }
// Prefer this to load_manifest followed by save_manifest, which would overwrite whatever was saved
// between the two calls.
void atualizar_manifest(const std::function<void(Json&)>& mudar) {
  atualizar(cache_manifesto(), MANIFEST_FILE(), mudar);
}
void atualizar_registry(const std::function<void(Json&)>& mudar) {
  atualizar(cache_registro(), REGISTRY_FILE(), mudar);
}

// Uses the local calendar day, not UTC, so the result changes at local midnight.
std::string hoje_iso() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

}  // namespace lurvana::config
