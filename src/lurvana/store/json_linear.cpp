// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/store/json_linear.h"

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "lurvana/limites.h"
#include "lurvana/platform/plataforma.h"

namespace lurvana::store {

namespace fs = std::filesystem;

namespace {

// A SAX reader that builds the ordered map in linear time: the library's own
// reader looks every key up in the ordered list before adding it (quadratic
// in the number of keys). Each open object keeps a hash index of its keys; a
// repeated key keeps its first place and its last value, as the library does.
// The JSON library's values may throw while they are destroyed (by its own
// declarations); they do not in practice.
class LeitorLinear : public nlohmann::json_sax<Json> {  // NOLINT(bugprone-exception-escape)
 public:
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
  bool key(string_t& k) override {
    Aberto& a = pilha_.back();
    auto& obj = a.valor->get_ref<Json::object_t&>();
    auto [it, novo] = a.indice.try_emplace(k, obj.size());
    if (novo) {
      static_cast<Json::object_t::Container&>(obj).emplace_back(k, nullptr);
      destino_ = &obj.back().second;
    } else {
      destino_ = &(obj.begin() + static_cast<std::ptrdiff_t>(it->second))->second;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  struct Aberto {
    Json* valor;
    std::unordered_map<std::string, std::size_t> indice;
  };
  std::vector<Aberto> pilha_;
  Json* destino_ = nullptr;

  // Where the next value goes; only the innermost open value grows, so the
  // pointers kept for the outer ones stay valid.
  Json* colocar(Json&& v) {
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
    if (static_cast<int>(pilha_.size()) >= limites::PROFUNDIDADE_STORE) {
      fundo_demais = true;
      return false;  // stops the reader: the file is unusable
    }
    pilha_.push_back({colocar(std::move(v)), {}});
    return true;
  }
  bool fechar() {
    pilha_.pop_back();
    return true;
  }
};

}  // namespace

std::optional<Json> parse_linear(std::string_view dados) {
  LeitorLinear leitor;
  if (!Json::sax_parse(dados, &leitor) || leitor.fundo_demais) return std::nullopt;
  return std::move(leitor.raiz);
}

std::optional<std::string> ler_inicio(const fs::path& arquivo, std::size_t maximo) {
  std::error_code ec;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(platform::abrir_leitura(arquivo, ec),
                                                    &std::fclose);
  if (!f) return std::nullopt;
  std::string b(maximo, '\0');
  b.resize(std::fread(b.data(), 1, maximo, f.get()));
  return b;
}

std::optional<std::string> ler_bytes(const fs::path& arquivo, std::error_code* ec) {
  std::error_code e;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(platform::abrir_leitura(arquivo, e),
                                                    &std::fclose);
  if (!f) {
    if (ec) *ec = e;
    return std::nullopt;
  }
  // Read straight into the string, sized by the file (a store of megabytes
  // is read in one piece, not copied through a buffer as it grows).
  std::setvbuf(f.get(), nullptr, _IONBF, 0);
  const auto id = platform::identidade_arquivo(arquivo);
  std::string dados(static_cast<std::size_t>(id.tamanho) + 1, '\0');
  std::size_t usado = 0;
  for (;;) {
    if (usado == dados.size()) dados.resize(dados.size() * 2 + 65536);
    const std::size_t n = std::fread(dados.data() + usado, 1, dados.size() - usado, f.get());
    if (n == 0) break;
    usado += n;
  }
  dados.resize(usado);
  if (std::ferror(f.get())) {
    if (ec) *ec = std::make_error_code(std::errc::io_error);
    return std::nullopt;
  }
  return dados;
}

std::optional<Json> ler_objeto_json(const fs::path& arquivo) {
  auto lido = ler_bytes(arquivo);
  if (!lido) return std::nullopt;
  const std::string& dados = *lido;
  // A byte-order mark makes the file unusable, as for any strict UTF-8 reader.
  if (dados.rfind("\xEF\xBB\xBF", 0) == 0) return std::nullopt;
  auto j = parse_linear(dados);
  if (!j || !j->is_object()) return std::nullopt;
  return j;
}

}  // namespace lurvana::store
