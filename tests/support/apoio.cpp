// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/apoio.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#endif

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "lurvana/platform/plataforma.h"

namespace apoio {

#ifdef _WIN32
LimiteDeTamanho::LimiteDeTamanho(unsigned long long) {}
LimiteDeTamanho::~LimiteDeTamanho() = default;
#else
LimiteDeTamanho::LimiteDeTamanho(unsigned long long bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit r{};
  ::getrlimit(RLIMIT_FSIZE, &r);
  antigo_ = r.rlim_cur;
  r.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &r);
}

LimiteDeTamanho::~LimiteDeTamanho() {
  rlimit r{};
  ::getrlimit(RLIMIT_FSIZE, &r);
  r.rlim_cur = antigo_;
  ::setrlimit(RLIMIT_FSIZE, &r);
}
#endif

PastaTemp::PastaTemp() {
  p_ =
      lurvana::platform::criar_pasta_unica(lurvana::platform::pasta_temporaria_sistema(), "teste_");
}

PastaTemp::~PastaTemp() {
  std::error_code ec;
  fs::permissions(p_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(p_, ec);
}

void escrever(const fs::path& p, const std::string& conteudo) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << conteudo;
}

std::string quebras_do_sistema(const std::string& texto) {
#ifdef _WIN32
  std::string s;
  for (char c : texto) {
    if (c == '\n') s += '\r';
    s += c;
  }
  return s;
#else
  return texto;
#endif
}

bool esperar_ate(const std::function<bool()>& cond, std::chrono::milliseconds limite,
                 std::chrono::milliseconds intervalo) {
  const auto fim = std::chrono::steady_clock::now() + limite;
  while (std::chrono::steady_clock::now() < fim) {
    if (cond()) return true;
    std::this_thread::sleep_for(intervalo);
  }
  return cond();
}

std::string ler(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Ambiente::Ambiente(bool com_jogo) : antigo(lurvana::config::ambiente()) {
  app_dir = raiz.path() / "app";
  documentos = raiz.path() / "Documentos";
  temp = raiz.path() / "tmp";
  jogo = documentos / "Electronic Arts" / "The Sims 4";
  fs::create_directories(app_dir);
  fs::create_directories(temp);
  if (com_jogo) {
    fs::create_directories(jogo / "Mods");
    fs::create_directories(jogo / "Tray");
  }
  auto& a = lurvana::config::ambiente();
  a.app_dir = app_dir;
  fs::path docs = documentos;
  a.documents_dir = [docs] { return docs; };
  a.temp_dir = temp;
}

Ambiente::~Ambiente() { lurvana::config::ambiente() = antigo; }

std::vector<fs::path> Ambiente::temporarias() const {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(temp)) {
    if (e.path().filename().string().rfind("lurvana_", 0) == 0) out.push_back(e.path());
  }
  return out;
}

void UiGravador::log(const std::string& l) {
  std::lock_guard g(mx_);
  linhas_.push_back(l);
}

void UiGravador::set_status(const std::string& t, lurvana::Tom tom) {
  std::lock_guard g(mx_);
  status_.push_back({t, tom});
}

void UiGravador::terminou(const lurvana::Resultado& r) {
  std::lock_guard g(mx_);
  resultados_.push_back(r);
}

std::vector<lurvana::Resultado> UiGravador::resultados() {
  std::lock_guard g(mx_);
  return resultados_;
}

void UiGravador::mostrar_externos(const std::vector<lurvana::ExternalLink>& links) {
  std::lock_guard g(mx_);
  externos_.push_back(links);
}

void UiGravador::abrir_no_navegador(const std::string& url) {
  std::function<void(const std::string&)> f;
  {
    std::lock_guard g(mx_);
    paginas_.push_back(url);
    f = navegador;
  }
  if (f) f(url);
}

void UiGravador::perguntar_item(const std::string& arquivo,
                                const std::vector<lurvana::navegador::Entrega>& opcoes) {
  std::lock_guard g(mx_);
  perguntas_.push_back({arquivo, opcoes});
}

std::vector<UiGravador::Pergunta> UiGravador::perguntas() {
  std::lock_guard g(mx_);
  return perguntas_;
}

void UiGravador::instalado_do_navegador() {
  std::lock_guard g(mx_);
  ++alertas;
}

std::vector<std::string> UiGravador::paginas() {
  std::lock_guard g(mx_);
  return paginas_;
}

std::vector<std::string> UiGravador::linhas() {
  std::lock_guard g(mx_);
  return linhas_;
}

std::string UiGravador::texto() {
  std::lock_guard g(mx_);
  std::string s;
  for (const auto& l : linhas_) s += l + "\n";
  return s;
}

std::vector<StatusGravado> UiGravador::status() {
  std::lock_guard g(mx_);
  return status_;
}

std::vector<std::vector<lurvana::ExternalLink>> UiGravador::externos() {
  std::lock_guard g(mx_);
  return externos_;
}

int abrir_para_gravar(::archive* a, const fs::path& arquivo) {
#ifdef _WIN32
  return archive_write_open_filename_w(a, arquivo.c_str());
#else
  return archive_write_open_filename(a, arquivo.c_str());
#endif
}

void escrever_zip(const fs::path& zip,
                  const std::vector<std::pair<std::string, std::string>>& membros) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  // Names are given as UTF-8 and written so, flagged, on every platform.
  archive_write_set_options(a, "hdrcharset=UTF-8");
  if (abrir_para_gravar(a, zip) != ARCHIVE_OK) {
    archive_write_free(a);
    throw std::runtime_error("zip");
  }
  for (const auto& [nome, dados] : membros) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname_utf8(e, nome.c_str());
    if (!nome.empty() && nome.back() == '/') {
      archive_entry_set_filetype(e, AE_IFDIR);
      archive_entry_set_perm(e, 0755);
    } else {
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0644);
      archive_entry_set_size(e, static_cast<la_int64_t>(dados.size()));
    }
    archive_entry_set_mtime(e, 1600000000, 0);
    archive_write_header(a, e);
    if (!dados.empty()) archive_write_data(a, dados.data(), dados.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

namespace {

std::uint32_t crc32(const std::string& d) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : d) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void le16(std::string& s, unsigned v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void le32(std::string& s, std::uint32_t v) {
  le16(s, v & 0xFFFF);
  le16(s, v >> 16);
}

}  // namespace

std::string pacote_bruto(const std::string& corpo, const std::vector<EntradaDbpf>& entradas,
                         std::uint32_t posicao_indice,
                         const std::vector<std::pair<std::size_t, std::uint32_t>>& cabecalho) {
  std::string indice;
  le32(indice, 0);  // every field written in every entry
  for (const auto& e : entradas) {
    le32(indice, e.chave.tipo);
    le32(indice, e.chave.grupo);
    le32(indice, static_cast<std::uint32_t>(e.chave.instancia >> 32));
    le32(indice, static_cast<std::uint32_t>(e.chave.instancia & 0xFFFFFFFFu));
    le32(indice, e.posicao);
    le32(indice, e.tamanho | 0x80000000u);
    le32(indice, e.memoria ? e.memoria : e.tamanho);
    le16(indice, e.compressao);
    le16(indice, 1);
  }
  const std::uint32_t onde =
      posicao_indice ? posicao_indice : static_cast<std::uint32_t>(96 + corpo.size());
  std::string cab;
  cab += "DBPF";
  le32(cab, 2);
  le32(cab, 1);
  while (cab.size() < 36) cab.push_back('\0');
  le32(cab, static_cast<std::uint32_t>(entradas.size()));
  le32(cab, 0);
  le32(cab, static_cast<std::uint32_t>(indice.size()));
  while (cab.size() < 60) cab.push_back('\0');
  le32(cab, 3);
  le32(cab, onde);
  while (cab.size() < 96) cab.push_back('\0');
  for (const auto& [pos, v] : cabecalho) {
    std::string w;
    le32(w, v);
    cab.replace(pos, 4, w);
  }
  std::string r = cab + corpo;
  if (r.size() < onde + indice.size()) r.resize(onde + indice.size(), '\0');
  r.replace(onde, indice.size(), indice);
  return r;
}

std::string pacote(const std::string& corpo, const std::vector<ChaveDbpf>& chaves) {
  // The index: a flags word, the shared values, then each entry.
  bool tipo_comum = !chaves.empty(), grupo_comum = !chaves.empty();
  for (const auto& c : chaves) {
    tipo_comum = tipo_comum && c.tipo == chaves.front().tipo;
    grupo_comum = grupo_comum && c.grupo == chaves.front().grupo;
  }
  std::string indice;
  le32(indice, (tipo_comum ? 1u : 0u) | (grupo_comum ? 2u : 0u));
  if (tipo_comum) le32(indice, chaves.front().tipo);
  if (grupo_comum) le32(indice, chaves.front().grupo);
  for (const auto& c : chaves) {
    if (!tipo_comum) le32(indice, c.tipo);
    if (!grupo_comum) le32(indice, c.grupo);
    le32(indice, static_cast<std::uint32_t>(c.instancia >> 32));
    le32(indice, static_cast<std::uint32_t>(c.instancia & 0xFFFFFFFFu));
    le32(indice, 96);  // every entry points at the same bytes
    le32(indice, static_cast<std::uint32_t>(corpo.size()) | 0x80000000u);
    le32(indice, static_cast<std::uint32_t>(corpo.size()));
    le16(indice, 0);  // not compressed
    le16(indice, 1);
  }
  std::string cab;
  cab += "DBPF";
  le32(cab, 2);  // version 2.1
  le32(cab, 1);
  while (cab.size() < 36) cab.push_back('\0');
  le32(cab, static_cast<std::uint32_t>(chaves.size()));  // 36: index entries
  le32(cab, 0);
  le32(cab, static_cast<std::uint32_t>(indice.size()));  // 44: index size
  while (cab.size() < 60) cab.push_back('\0');
  le32(cab, 3);                                              // 60: index version
  le32(cab, static_cast<std::uint32_t>(96 + corpo.size()));  // 64: index position
  while (cab.size() < 96) cab.push_back('\0');
  return cab + corpo + indice;
}

namespace {

// Raw deflate (no header), as ZIP members carry it.
std::string deflate_cru(const std::string& dados) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(dados.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.data()));
  z.avail_in = static_cast<uInt>(dados.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

void escrever_zip_bruto(const fs::path& zip, const std::vector<MembroBruto>& membros, bool zip64) {
  std::string saida, central;
  auto le64 = [](std::string& s, std::uint64_t v) {
    le32(s, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
    le32(s, static_cast<std::uint32_t>(v >> 32));
  };
  for (const auto& m : membros) {
    const std::uint32_t crc = crc32(m.dados) ^ (m.crc_errado ? 1u : 0u);
    const unsigned flags = (m.utf8 ? 0x0800 : 0) | (m.cifra != MembroBruto::nenhuma ? 1 : 0);
    const unsigned metodo =
        m.cifra == MembroBruto::aes ? 99 : (m.deflate ? 8 : 0);  // 99: WinZip AES
    const std::string dados = m.deflate ? deflate_cru(m.dados) : m.dados;
    const std::uint64_t descomprimido = m.declarado ? m.declarado : m.dados.size();
    const bool grande = descomprimido >= 0xFFFFFFFFu;
    std::string extra;
    if (grande) {  // ZIP64: both sizes in the extra field
      le16(extra, 0x0001);
      le16(extra, 16);
      le64(extra, descomprimido);
      le64(extra, dados.size());
    }
    if (m.cifra == MembroBruto::aes) {
      le16(extra, 0x9901);
      le16(extra, 7);
      le16(extra, 2);  // AE-2
      extra += "AE";
      extra.push_back(3);  // AES-256
      le16(extra, 0);      // stored underneath
    }
    const auto tam_c = grande ? 0xFFFFFFFFu : static_cast<std::uint32_t>(dados.size());
    const auto tam_d = grande ? 0xFFFFFFFFu : static_cast<std::uint32_t>(descomprimido);
    std::string local;
    le32(local, 0x04034b50);
    le16(local, grande ? 45 : 20);
    le16(local, flags);
    le16(local, metodo);
    le16(local, 0);       // time
    le16(local, 0x5021);  // date: 2020-01-01
    le32(local, crc);
    le32(local, tam_c);
    le32(local, tam_d);
    le16(local, static_cast<unsigned>(m.nome.size()));
    le16(local, static_cast<unsigned>(extra.size()));
    const auto deslocamento = static_cast<std::uint32_t>(saida.size());
    saida += local + m.nome + extra + dados;
    le32(central, 0x02014b50);
    le16(central, 0x031E);  // made by Unix
    le16(central, grande ? 45 : 20);
    le16(central, flags);
    le16(central, metodo);
    le16(central, 0);
    le16(central, 0x5021);
    le32(central, crc);
    le32(central, tam_c);
    le32(central, tam_d);
    le16(central, static_cast<unsigned>(m.nome.size()));
    le16(central, static_cast<unsigned>(extra.size()));
    le16(central, 0);
    le16(central, 0);
    le16(central, 0);
    le32(central, 0x81A40000u);  // regular file, 0644
    le32(central, deslocamento);
    central += m.nome + extra;
  }
  const auto inicio_central = static_cast<std::uint32_t>(saida.size());
  saida += central;
  if (zip64) {
    const auto inicio_registro = static_cast<std::uint64_t>(saida.size());
    le32(saida, 0x06064b50);
    le64(saida, 44);  // the record's size after this field
    le16(saida, 45);
    le16(saida, 45);
    le32(saida, 0);
    le32(saida, 0);
    le64(saida, membros.size());
    le64(saida, membros.size());
    le64(saida, central.size());
    le64(saida, inicio_central);
    le32(saida, 0x07064b50);  // the locator
    le32(saida, 0);
    le64(saida, inicio_registro);
    le32(saida, 1);
  }
  le32(saida, 0x06054b50);
  le16(saida, 0);
  le16(saida, 0);
  le16(saida, zip64 ? 0xFFFF : static_cast<unsigned>(membros.size()));
  le16(saida, zip64 ? 0xFFFF : static_cast<unsigned>(membros.size()));
  le32(saida, zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(central.size()));
  le32(saida, zip64 ? 0xFFFFFFFFu : inicio_central);
  le16(saida, 0);
  escrever(zip, saida);
}

namespace {

// Header CRC: low 16 bits of CRC-32 from the type byte to the header's end.
std::string bloco(const std::string& corpo) {
  std::string s;
  le16(s, crc32(corpo) & 0xFFFF);
  return s + corpo;
}

}  // namespace

void escrever_rar4(const fs::path& rar,
                   const std::vector<std::pair<std::string, std::string>>& membros) {
  std::string out("Rar!\x1A\x07\x00", 7);
  std::string arq;
  arq.push_back(0x73);
  le16(arq, 0);
  le16(arq, 13);
  le16(arq, 0);
  le32(arq, 0);
  out += bloco(arq);
  for (const auto& [nome, dados] : membros) {
    std::string h;
    h.push_back(0x74);
    le16(h, 0x8000);
    le16(h, static_cast<unsigned>(32 + nome.size()));
    le32(h, static_cast<std::uint32_t>(dados.size()));
    le32(h, static_cast<std::uint32_t>(dados.size()));
    h.push_back(0);  // MS-DOS
    le32(h, crc32(dados));
    le32(h, (46u << 25) | (1u << 21) | (1u << 16));  // 2026-01-01
    h.push_back(20);
    h.push_back(0x30);  // stored
    le16(h, static_cast<unsigned>(nome.size()));
    le32(h, 0x20);
    h += nome;
    out += bloco(h) + dados;
  }
  std::string fim;
  fim.push_back(0x7B);
  le16(fim, 0x4000);
  le16(fim, 7);
  out += bloco(fim);
  escrever(rar, out);
}

fs::path programa_substituto(const fs::path& caminho, const Substituto& o) {
  if (caminho.has_parent_path()) fs::create_directories(caminho.parent_path());
  fs::copy_file(LURVANA_SUBSTITUTO, caminho, fs::copy_options::overwrite_existing);
  std::string cfg;
  if (!o.registro.empty()) cfg += "registro=" + lurvana::text::path_to_utf8(o.registro) + "\n";
  if (!o.recusa_se_existe.empty()) cfg += "recusa_se_existe=" + o.recusa_se_existe + "\n";
  if (!o.cria.empty()) cfg += "cria=" + o.cria + "\nconteudo=" + o.conteudo + "\n";
  if (!o.saida.empty()) cfg += "saida=" + o.saida + "\n";
  if (o.espera) cfg += "espera=" + std::to_string(o.espera) + "\n";
  cfg += "status=" + std::to_string(o.status) + "\n";
  fs::path arquivo_cfg = caminho;
  arquivo_cfg += ".cfg";
  escrever(arquivo_cfg, cfg);
  // Before its first run the record is empty, as the program leaves it.
  if (!o.registro.empty()) escrever(o.registro, "");
  return caminho;
}

fs::path programa_substituto(const fs::path& caminho, const fs::path& registro, int status,
                             int espera) {
  Substituto o;
  o.registro = registro;
  o.status = status;
  o.espera = espera;
  return programa_substituto(caminho, o);
}

#ifdef _WIN32
VariavelDeAmbiente::VariavelDeAmbiente(const std::string& nome, const std::string& valor)
    : nome_(nome) {
  SetEnvironmentVariableW(lurvana::text::to_path(nome).c_str(),
                          lurvana::text::to_path(valor).c_str());
  _putenv_s(nome.c_str(), valor.c_str());
}
VariavelDeAmbiente::~VariavelDeAmbiente() {
  SetEnvironmentVariableW(lurvana::text::to_path(nome_).c_str(), nullptr);
  _putenv_s(nome_.c_str(), "");
}
fs::path este_programa() {
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  buf.resize(n);
  return fs::path(buf);
}
#else
VariavelDeAmbiente::VariavelDeAmbiente(const std::string& nome, const std::string& valor)
    : nome_(nome) {
  ::setenv(nome.c_str(), valor.c_str(), 1);
}
VariavelDeAmbiente::~VariavelDeAmbiente() { ::unsetenv(nome_.c_str()); }
fs::path este_programa() { return fs::read_symlink("/proc/self/exe"); }
#endif

bool marcar_origem(const fs::path& arquivo, const std::string& url, const std::string& referrer) {
#ifdef _WIN32
  std::ofstream out(fs::path(arquivo.wstring() + L":Zone.Identifier"), std::ios::binary);
  out << "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=" << referrer << "\r\nHostUrl=" << url
      << "\r\n";
  out.close();
  // Without streams, the name with a colon may have become a file of its own.
  return out.good() && fs::exists(arquivo) &&
         lurvana::platform::origem_download(arquivo).size() == 2;
#elif defined(__linux__)
  if (::setxattr(arquivo.c_str(), "user.xdg.origin.url", url.data(), url.size(), 0) != 0)
    return false;
  return ::setxattr(arquivo.c_str(), "user.xdg.referrer.url", referrer.data(), referrer.size(),
                    0) == 0;
#else
  (void)arquivo, (void)url, (void)referrer;
  return false;  // macOS keeps a binary plist there; the tests do not write one
#endif
}

std::optional<fs::path> sete_zip_real() {
#ifdef _WIN32
  for (const auto& p : lurvana::platform::candidatos_7zip())
    if (fs::exists(p)) return p;
#else
  if (fs::exists("/usr/bin/7z")) return fs::path("/usr/bin/7z");
#endif
  return std::nullopt;
}

std::string gzip(const std::string& dados) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(dados.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.data()));
  z.avail_in = static_cast<uInt>(dados.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::vector<std::string> linhas_de(const fs::path& arquivo) {
  std::vector<std::string> out;
  std::istringstream in(ler(arquivo));
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

}  // namespace apoio
