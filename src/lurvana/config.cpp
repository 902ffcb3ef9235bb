#include "lurvana/config.h"

#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "lurvana/limites.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/text/texto.h"

namespace lurvana::config {

namespace fs = std::filesystem;

Ambiente ambiente_padrao() {
  Ambiente a;
  a.app_dir = platform::executavel_dir();
  a.documents_dir = [] { return platform::documents_dir(); };
  a.temp_dir = platform::pasta_temporaria_sistema();
  a.sevenzip_candidates = platform::candidatos_7zip();
  a.winrar_candidates = platform::candidatos_winrar();
  a.espera_extrator = limites::ESPERA_EXTRATOR;
  a.dormir = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
  return a;
}

void dormir(std::chrono::milliseconds ms) {
  if (ambiente().dormir) ambiente().dormir(ms);
}

Ambiente& ambiente() {
  static Ambiente a = ambiente_padrao();
  return a;
}

fs::path APP_DIR() { return ambiente().app_dir; }
fs::path CONFIG_FILE() { return APP_DIR() / "config.json"; }
fs::path DOWNLOADS_DIR() { return APP_DIR() / "downloads"; }
fs::path MANIFEST_FILE() { return APP_DIR() / "itens_baixados.json"; }
fs::path REGISTRY_FILE() { return APP_DIR() / "instalados.json"; }


fs::path _documents_dir() {
  const auto& f = ambiente().documents_dir;
  return f ? f() : platform::documents_dir();
}

std::optional<Json> ler_objeto_json(const fs::path& arquivo) {
  std::error_code ec;
  if (!fs::is_regular_file(arquivo, ec)) return std::nullopt;
  std::ifstream in(arquivo, std::ios::binary);
  if (!in) return std::nullopt;
  std::string dados((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return std::nullopt;
  // A byte-order mark makes the file unusable, as for any strict UTF-8 reader.
  if (dados.rfind("\xEF\xBB\xBF", 0) == 0) return std::nullopt;
  Json j = Json::parse(dados, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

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

void salvar_store(const fs::path& arquivo, const Json& mapa) {
  std::error_code ec;
  if (fs::exists(arquivo, ec) && !ler_objeto_json(arquivo)) {
    // Keep the player's history: the unusable file is set aside, not overwritten.
    fs::path lado = arquivo;
    lado += ".corrompido-" + carimbo_agora();
    fs::rename(arquivo, lado, ec);
  }
  fs::path tmp = arquivo;
  tmp += ".tmp";
  std::string bytes = serializar_store(mapa);
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) {
      throw fs::filesystem_error("Não consegui gravar", tmp,
                                 std::make_error_code(std::errc::io_error));
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      fs::remove(tmp, ec);
      throw fs::filesystem_error("Não consegui gravar", tmp,
                                 std::make_error_code(std::errc::no_space_on_device));
    }
  }
  platform::sincronizar_arquivo(tmp);
  try {
    if (detail::antes_de_substituir) detail::antes_de_substituir();
    platform::substituir_arquivo(tmp, arquivo);
  } catch (...) {
    fs::remove(tmp, ec);
    throw;
  }
}

Json load_manifest() { return ler_objeto_json(MANIFEST_FILE()).value_or(Json::object()); }
void save_manifest(const Json& manifest) { salvar_store(MANIFEST_FILE(), manifest); }
Json load_registry() { return ler_objeto_json(REGISTRY_FILE()).value_or(Json::object()); }
void save_registry(const Json& registry) { salvar_store(REGISTRY_FILE(), registry); }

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
