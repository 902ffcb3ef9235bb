// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/store/registro.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "lurvana/config/ambiente.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/store.h"
#include "lurvana/text/json.h"
#include "lurvana/text/texto.h"

namespace lurvana::store {

namespace {

constexpr const char* ARQUIVOS = "arquivos";
constexpr const char* DATA = "data";
constexpr const char* ORIGEM = "origem";
constexpr const char* ESTADO = "estado";
constexpr const char* DESATIVADO = "desativado";
constexpr const char* PASTA_DESATIVADA = "pasta_desativada";
constexpr const char* CURSEFORGE = "curseforge";
constexpr const char* PROJETO = "projeto";
constexpr const char* ARQUIVO = "arquivo";
constexpr const char* LINK = "link";
constexpr const char* URL_FINAL = "url_final";
constexpr const char* ETAG = "etag";
constexpr const char* LAST_MODIFIED = "last_modified";
constexpr const char* ATUALIZADO = "atualizado";
constexpr const char* ACHADO = "achado";

}  // namespace

std::vector<std::string> arquivos_da_entrada(const Json& entrada) {
  std::vector<std::string> r;
  if (!entrada.is_object()) return r;
  auto a = entrada.find(ARQUIVOS);
  if (a == entrada.end() || !a->is_array()) return r;
  for (const auto& p : *a) {
    if (p.is_string()) r.push_back(p.get<std::string>());
  }
  return r;
}

std::string nome_de_instalacao(const Json& registry, const std::string& nome) {
  if (!registry.is_object()) return nome;
  return nome_de_instalacao(nome, [&](const std::string& c) {
    auto it = registry.find(c);
    return it != registry.end() && entrada_achada(*it);
  });
}

bool entrada_achada(const Json& entrada) {
  if (!entrada.is_object()) return false;
  auto a = entrada.find(ACHADO);
  return a != entrada.end() && a->is_string() && !a->get_ref<const std::string&>().empty();
}

EntradaRegistro EntradaRegistro::de(const Json& j) {
  EntradaRegistro e;
  e.vazia = j.is_null() || ((j.is_object() || j.is_array()) && j.empty()) ||
            (j.is_string() && j.get_ref<const std::string&>().empty()) ||
            (j.is_boolean() && !j.get<bool>()) || (j.is_number() && j == 0);
  if (!j.is_object()) return e;
  e.arquivos = arquivos_da_entrada(j);
  e.data = text::texto_de(j, DATA);
  e.origem = text::texto_de(j, ORIGEM);
  e.desativado = text::texto_de(j, ESTADO) == DESATIVADO;
  e.pasta_desativada = text::texto_de(j, PASTA_DESATIVADA);
  if (auto cf = j.find(CURSEFORGE); cf != j.end() && cf->is_object()) {
    e.procedencia.cf_projeto = text::texto_de(*cf, PROJETO);
    if (auto a = cf->find(ARQUIVO);
        a != cf->end() && a->is_number_integer() && a->get<long long>() > 0)
      e.procedencia.cf_arquivo = a->get<long long>();
  }
  if (auto l = j.find(LINK); l != j.end() && l->is_object()) {
    e.procedencia.url_final = text::texto_de(*l, URL_FINAL);
    e.procedencia.etag = text::texto_de(*l, ETAG);
    e.procedencia.last_modified = text::texto_de(*l, LAST_MODIFIED);
  }
  e.atualizado = text::texto_de(j, ATUALIZADO);
  e.achado = text::texto_de(j, ACHADO);
  return e;
}

Json EntradaRegistro::json() const {
  Json j = Json::object();
  j[DATA] = data;
  j[ARQUIVOS] = Json::array();
  for (const auto& p : arquivos) j[ARQUIVOS].push_back(p);
  if (!origem.empty()) j[ORIGEM] = origem;
  if (desativado) j[ESTADO] = DESATIVADO;
  if (!pasta_desativada.empty()) j[PASTA_DESATIVADA] = pasta_desativada;
  const Procedencia& p = procedencia;
  if (!p.cf_projeto.empty() || p.cf_arquivo) {
    Json cf = Json::object();
    if (!p.cf_projeto.empty()) cf[PROJETO] = p.cf_projeto;
    if (p.cf_arquivo) cf[ARQUIVO] = p.cf_arquivo;
    j[CURSEFORGE] = std::move(cf);
  }
  if (!p.url_final.empty() || !p.etag.empty() || !p.last_modified.empty()) {
    Json l = Json::object();
    if (!p.url_final.empty()) l[URL_FINAL] = p.url_final;
    if (!p.etag.empty()) l[ETAG] = p.etag;
    if (!p.last_modified.empty()) l[LAST_MODIFIED] = p.last_modified;
    j[LINK] = std::move(l);
  }
  if (!atualizado.empty()) j[ATUALIZADO] = atualizado;
  if (!achado.empty()) j[ACHADO] = achado;
  return j;
}

namespace {

// `  "nome": {…}` exactly as the whole object's two-space dump writes it.
std::string texto_da_entrada(const std::string& nome, const Json& entrada) {
  Json um = Json::object();
  um[nome] = entrada;
  std::string s = um.dump(2, ' ', false, Json::error_handler_t::replace);
  return s.substr(2, s.size() - 4);  // without "{\n" and "\n}"
}

}  // namespace

Registro::Registro(const Json& mapa) {
  if (!mapa.is_object()) return;
  slots_.reserve(mapa.size());
  indice_.reserve(mapa.size());
  for (const auto& [nome, entrada] : mapa.items()) {
    if (auto it = indice_.find(nome); it != indice_.end()) {
      slots_[it->second].vivo = false;  // a name twice: the last one counts, as when parsed
      ++mortos_;
    }
    indice_[nome] = slots_.size();
    slots_.push_back({nome, EntradaRegistro::de(entrada), texto_da_entrada(nome, entrada), true});
  }
  if (mortos_) compactar();
}

const EntradaRegistro* Registro::achar(const std::string& nome) const {
  auto it = indice_.find(nome);
  return it == indice_.end() ? nullptr : &slots_[it->second].entrada;
}

bool Registro::achado(const std::string& nome) const {
  const auto* e = achar(nome);
  return e && !e->achado.empty();
}

void Registro::tocar(const std::string& nome, bool saiu) {
  auto [it, novo] = tocados_.emplace(nome, saiu);
  if (novo) {
    ordem_tocados_.push_back(nome);
  } else {
    it->second = saiu;
  }
}

void Registro::definir(const std::string& nome, EntradaRegistro e) {
  if (auto it = indice_.find(nome); it != indice_.end()) {
    Slot& s = slots_[it->second];
    s.entrada = std::move(e);
    s.texto.clear();
  } else {
    indice_.emplace(nome, slots_.size());
    slots_.push_back({nome, std::move(e), {}, true});
  }
  tocar(nome, false);
}

bool Registro::remover(const std::string& nome) {
  auto it = indice_.find(nome);
  if (it == indice_.end()) return false;
  Slot& s = slots_[it->second];
  s.vivo = false;
  s.entrada = {};
  s.texto.clear();
  indice_.erase(it);
  ++mortos_;
  tocar(nome, true);
  if (mortos_ > 64 && mortos_ > slots_.size() / 2) compactar();
  return true;
}

void Registro::compactar() {
  std::vector<Slot> vivos;
  vivos.reserve(slots_.size() - mortos_);
  for (auto& s : slots_) {
    if (s.vivo) vivos.push_back(std::move(s));
  }
  slots_ = std::move(vivos);
  indice_.clear();
  for (std::size_t i = 0; i < slots_.size(); ++i) indice_[slots_[i].nome] = i;
  mortos_ = 0;
}

Registro::Mudancas Registro::tomar_mudancas() {
  Mudancas m;
  for (auto& nome : ordem_tocados_) {
    // Removed and then added again: it changed.
    if (tocados_[nome] && !contem(nome)) {
      m.sairam.push_back(std::move(nome));
    } else {
      m.mudaram.push_back(std::move(nome));
    }
  }
  ordem_tocados_.clear();
  tocados_.clear();
  return m;
}

std::string Registro::bytes() const {
  if (indice_.empty()) return "{}";
  std::size_t total = 4;
  for (const auto& s : slots_) {
    if (!s.vivo) continue;
    if (s.texto.empty()) s.texto = texto_da_entrada(s.nome, s.entrada.json());
    total += s.texto.size() + 2;
  }
  std::string r;
  r.reserve(total);
  r += "{\n";
  bool primeiro = true;
  for (const auto& s : slots_) {
    if (!s.vivo) continue;
    if (!primeiro) r += ",\n";
    primeiro = false;
    r += s.texto;
  }
  r += "\n}";
  return quebras_do_sistema(std::move(r));
}

Json Registro::json() const {
  Json j = Json::object();
  for (const auto& s : slots_) {
    if (!s.vivo) continue;
    std::optional<Json> lido;
    if (!s.texto.empty()) lido = parse_linear("{" + s.texto + "}");
    if (lido && lido->is_object() && lido->size() == 1) {
      j[s.nome] = std::move(lido->begin().value());
    } else {
      j[s.nome] = s.entrada.json();
    }
  }
  return j;
}

void Registro::substituir(Registro outro) {
  for (const auto& s : slots_) {
    if (s.vivo && !outro.contem(s.nome)) tocar(s.nome, true);
  }
  for (const auto& s : outro.slots_) {
    if (!s.vivo) continue;
    auto it = indice_.find(s.nome);
    if (it == indice_.end()) {
      tocar(s.nome, false);
      continue;
    }
    const Slot& antes = slots_[it->second];
    if (antes.texto.empty()) antes.texto = texto_da_entrada(antes.nome, antes.entrada.json());
    if (antes.texto != s.texto) tocar(s.nome, false);
  }
  slots_ = std::move(outro.slots_);
  indice_ = std::move(outro.indice_);
  mortos_ = outro.mortos_;
}

const std::vector<std::string>& IndiceRegistro::donos_de(const std::string& arquivo) const {
  static const std::vector<std::string> nenhum;
  auto it = donos.find(platform::chave_caminho(arquivo));
  return it == donos.end() ? nenhum : it->second;
}

std::filesystem::path RegistroVivo::arquivo_trava() const {
  std::filesystem::path t = config::registry_file();
  t += ".lock";
  return t;
}

void RegistroVivo::garantir() {
  {
    std::shared_lock g(mx_);
    if (lido_ && arquivo_ == config::registry_file() &&
        platform::identidade_arquivo(arquivo_) == id_)
      return;
  }
  bool relido = false;
  {
    std::unique_lock g(mx_);
    relido = garantir_travado();
  }
  if (relido && depois_de_mudar) depois_de_mudar();
}

bool RegistroVivo::garantir_travado() {
  const auto arquivo = config::registry_file();
  if (lido_ && arquivo_ == arquivo && platform::identidade_arquivo(arquivo) == id_) return false;
  arquivo_ = arquivo;
  recarregar();
  return true;
}

namespace detail {
std::atomic<int> leituras_do_registro{0};
}  // namespace detail

void RegistroVivo::recarregar() {
  ++detail::leituras_do_registro;
  id_ = platform::identidade_arquivo(arquivo_);
  std::optional<Json> lido = id_.existe ? ler_objeto_json(arquivo_) : std::nullopt;
  inutil_ = id_.existe && !lido;
  reg_ = lido ? Registro(*lido) : Registro();
  reg_.tomar_mudancas();
  indice_ = {};
  chaves_de_.clear();
  reg_.para_cada([&](const std::string& nome, const EntradaRegistro&) { indexar(nome, false); });
  lido_ = true;
  avisar({}, true);
}

int RegistroVivo::observar(Observador o) {
  std::unique_lock g(mx_);
  observadores_.emplace_back(++proximo_, std::move(o));
  return proximo_;
}

namespace {

// The registries that exist, by number. Never destroyed: a registry made
// static is destroyed after every other static.
struct Vivos {
  std::mutex mx;
  std::unordered_map<std::uint64_t, RegistroVivo*> por_serie;
  std::uint64_t ultima = 0;
};
Vivos& vivos() {
  static auto* v = new Vivos;  // NOLINT(cppcoreguidelines-owning-memory): see above
  return *v;
}

}  // namespace

RegistroVivo::RegistroVivo() {
  auto& v = vivos();
  std::lock_guard g(v.mx);
  serie_ = ++v.ultima;
  v.por_serie[serie_] = this;
}

RegistroVivo::~RegistroVivo() {
  auto& v = vivos();
  std::lock_guard g(v.mx);
  v.por_serie.erase(serie_);
}

void RegistroVivo::esquecer_em(std::uint64_t serie, int id) {
  // The list's lock is held: the registry cannot go meanwhile.
  auto& v = vivos();
  std::lock_guard g(v.mx);
  if (auto it = v.por_serie.find(serie); it != v.por_serie.end()) it->second->esquecer(id);
}

void RegistroVivo::esquecer(int id) {
  std::unique_lock g(mx_);
  std::erase_if(observadores_, [&](const auto& o) { return o.first == id; });
}

void RegistroVivo::avisar(const Registro::Mudancas& m, bool tudo) {
  ++geracao_;
  for (const auto& [id, o] : observadores_) o(reg_, indice_, m, tudo);
}

void RegistroVivo::indexar(const std::string& nome, bool saiu) {
  if (auto velhas = chaves_de_.find(nome); velhas != chaves_de_.end()) {
    for (const auto& k : velhas->second) {
      auto d = indice_.donos.find(k);
      if (d == indice_.donos.end()) continue;
      std::erase(d->second, nome);
      if (d->second.empty()) indice_.donos.erase(d);
    }
    chaves_de_.erase(velhas);
  }
  indice_.com_pasta.erase(nome);
  const std::string pasta = text::dobrar_caixa(text::nome_de_pasta(nome));
  if (auto p = indice_.pastas.find(pasta); p != indice_.pastas.end()) {
    std::erase(p->second, nome);
    if (p->second.empty()) indice_.pastas.erase(p);
  }
  const EntradaRegistro* e = saiu ? nullptr : reg_.achar(nome);
  if (!e) return;
  indice_.pastas[pasta].push_back(nome);
  auto& minhas = chaves_de_[nome];
  minhas.reserve(e->arquivos.size());
  for (const auto& a : e->arquivos) {
    std::string k = platform::chave_caminho(a);
    auto& d = indice_.donos[k];
    if (std::find(d.begin(), d.end(), nome) == d.end()) d.push_back(nome);
    minhas.push_back(std::move(k));
  }
  if (e->desativado || !e->pasta_desativada.empty()) indice_.com_pasta.insert(nome);
}

void RegistroVivo::concluir_mudanca() {
  Registro::Mudancas m = reg_.tomar_mudancas();
  if (m.vazias()) return;
  std::string bytes = reg_.bytes();
  // The player's history is never overwritten: an unusable file is set aside first.
  if (inutil_) {
    std::error_code ec;
    std::filesystem::path aside = arquivo_;
    aside += ".corrompido-" + platform::agora_local("%Y%m%d-%H%M%S");
    std::filesystem::rename(arquivo_, aside, ec);
  }
  gravar_atomico(arquivo_, bytes);
  inutil_ = false;
  id_ = platform::identidade_arquivo(arquivo_);
  for (const auto& n : m.mudaram) indexar(n, false);
  for (const auto& n : m.sairam) indexar(n, true);
  avisar(m, false);
}

namespace {
std::atomic<RegistroVivo*> g_registro{nullptr};
}  // namespace

RegistroVivo& registro() {
  if (RegistroVivo* r = g_registro.load()) return *r;
  // Destroyed after main returns, when the core has stopped every thread.
  static RegistroVivo proprio;
  return proprio;
}

void usar_registro(RegistroVivo* r) { g_registro = r; }

Json load_registry() {
  return registro().ler([](const Registro& r, const IndiceRegistro&) { return r.json(); });
}

void save_registry(const Json& registry) {
  registro().mudar([&](Registro& r) { r.substituir(Registro(registry)); });
}

void atualizar_registry(const std::function<void(Json&)>& mudar) {
  registro().mudar([&](Registro& r) {
    Json j = r.json();
    mudar(j);
    r.substituir(Registro(j));
  });
}

std::string data_br(const std::string& iso) {
  if (iso.size() != 10 || iso[4] != '-' || iso[7] != '-') return iso;
  return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
}

std::string hoje_iso() { return platform::agora_local("%Y-%m-%d"); }

}  // namespace lurvana::store
