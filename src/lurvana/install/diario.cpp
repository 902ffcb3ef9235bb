// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/install/diario.h"

#include <cstdio>
#include <fstream>

#include "lurvana/config/ambiente.h"
#include "lurvana/config/pasta_jogo.h"
#include "lurvana/erros.h"
#include "lurvana/install/lugares.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/store/store.h"
#include "lurvana/text/json.h"
#include "lurvana/text/texto.h"

namespace lurvana::diario {

namespace fs = std::filesystem;
using store::Json;
using text::path_to_utf8;
using text::to_path;

namespace detail {
std::function<void(const char*)> apos_passo;
}  // namespace detail

void passo(const char* qual) {
  if (detail::apos_passo) detail::apos_passo(qual);
}

const char* nome_de(Tipo t) {
  switch (t) {
    case Tipo::desativar:
      return "desativar";
    case Tipo::ativar:
      return "ativar";
    case Tipo::atualizar:
      return "atualizar";
    case Tipo::saude:
      return "saude";
    case Tipo::instalar:
      return "instalar";
  }
  return "?";
}

namespace {

// One file per kind: operations of one kind never overlap (one worker).
fs::path arquivo_de(Tipo t) { return config::diarios_dir() / (std::string(nome_de(t)) + ".jsonl"); }

Json json_de(const Passo& p) {
  Json j = Json::array({p.de, p.para, p.lixeira});
  if (!p.info.empty()) j.push_back(p.info);
  return j;
}

std::optional<Passo> passo_de(const Json& j) {
  if (!j.is_array() || j.size() < 3 || !j[0].is_string() || !j[1].is_string() || !j[2].is_boolean())
    return std::nullopt;
  Passo p{j[0].get<std::string>(), j[1].get<std::string>(), j[2].get<bool>(), false,
          Json::object()};
  if (j.size() > 3 && j[3].is_object()) p.info = j[3];
  return p;
}

bool existe(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// No component from below the game folder down to `p` is a link.
bool sem_atalhos(const std::optional<fs::path>& jogo, const fs::path& p) {
  fs::path rel = jogo ? p.lexically_relative(*jogo) : fs::path();
  fs::path atual = jogo ? *jogo : fs::path();
  if (rel.empty() || *rel.begin() == "..") {
    rel = p.filename();
    atual = p.parent_path();
  }
  for (const auto& parte : rel) {
    atual /= parte;
    std::error_code ec;
    const auto st = fs::symlink_status(atual, ec);
    if (ec || !fs::exists(st)) return true;  // nothing below to follow
    if (fs::is_symlink(st)) return false;
  }
  return true;
}

}  // namespace

Diario Diario::abrir(Tipo tipo, Json dados, std::vector<Passo> passos) {
  Diario d;
  d.tipo_ = tipo;
  d.dados_ = std::move(dados);
  d.passos_ = std::move(passos);
  d.arquivo_ = arquivo_de(tipo);
  Json todos = Json::array();
  for (const auto& p : d.passos_) todos.push_back(json_de(p));
  const Json cabecalho{{"tipo", nome_de(tipo)}, {"dados", d.dados_}, {"passos", todos}};
  std::error_code ec;
  fs::create_directories(d.arquivo_.parent_path(), ec);
  // Whole or not at all, and on the disk before the first file moves.
  store::gravar_atomico(d.arquivo_,
                        cabecalho.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
  return d;
}

void Diario::anexar(const Json& linha) {
  std::FILE* f = platform::abrir_arquivo(arquivo_, "ab");
  if (!f) {
    throw erro_arquivo("gravar", arquivo_, std::error_code(errno, std::generic_category()));
  }
  const std::string t = linha.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  const bool ok = std::fwrite(t.data(), 1, t.size(), f) == t.size();
  // In the system's hands once closed: a kill of the program no longer loses it.
  if (std::fclose(f) != 0 || !ok)
    throw erro_arquivo("gravar", arquivo_, std::make_error_code(std::errc::io_error));
}

std::size_t Diario::acrescentar(Passo p) {
  anexar(Json{{"passo", json_de(p)}});
  passos_.push_back(std::move(p));
  return passos_.size() - 1;
}

void Diario::feito(std::size_t i, const std::string& para, const Json& info) {
  Json linha{{"feito", i}};
  if (!para.empty()) linha["para"] = para;
  if (!info.empty()) linha["info"] = info;
  anexar(linha);
  if (i < passos_.size()) {
    passos_[i].feito = true;
    if (!para.empty()) passos_[i].para = para;
    if (!info.empty()) passos_[i].info.update(info);
  }
}

void Diario::fechar() {
  std::error_code ec;
  fs::remove(arquivo_, ec);
}

Diario Diario::antigo(Tipo tipo, Json dados, std::vector<Passo> passos, fs::path arquivo) {
  Diario d;
  d.tipo_ = tipo;
  d.dados_ = std::move(dados);
  d.passos_ = std::move(passos);
  d.arquivo_ = std::move(arquivo);
  return d;
}

std::optional<Diario> Diario::deixado(Tipo tipo) {
  const fs::path arquivo = arquivo_de(tipo);
  std::ifstream in(arquivo, std::ios::binary);
  if (!in) return std::nullopt;
  Diario d;
  d.tipo_ = tipo;
  d.arquivo_ = arquivo;
  bool cabecalho = false;
  for (std::string l; std::getline(in, l);) {
    const auto j = store::parse_linear(l);
    if (!j || !j->is_object()) continue;  // a line cut by the kill: never acted on
    if (!cabecalho) {
      if (text::texto_de(*j, "tipo") != nome_de(tipo)) return std::nullopt;
      if (auto it = j->find("dados"); it != j->end() && it->is_object()) d.dados_ = *it;
      if (auto it = j->find("passos"); it != j->end() && it->is_array()) {
        for (const auto& x : *it) {
          if (auto p = passo_de(x)) d.passos_.push_back(std::move(*p));
        }
      }
      cabecalho = true;
      continue;
    }
    if (auto it = j->find("passo"); it != j->end()) {
      if (auto p = passo_de(*it)) d.passos_.push_back(std::move(*p));
      continue;
    }
    auto f = j->find("feito");
    if (f == j->end() || !f->is_number_unsigned() || f->get<std::size_t>() >= d.passos_.size())
      continue;
    Passo& p = d.passos_[f->get<std::size_t>()];
    p.feito = true;
    if (const std::string para = text::texto_de(*j, "para"); !para.empty()) p.para = para;
    if (auto i = j->find("info"); i != j->end() && i->is_object()) p.info.update(*i);
  }
  if (!cabecalho) {
    // Nothing usable: a journal whose plan was never written whole moved nothing.
    std::error_code ec;
    fs::remove(arquivo, ec);
    return std::nullopt;
  }
  return d;
}

void esquecer(Tipo tipo) {
  std::error_code ec;
  fs::remove(arquivo_de(tipo), ec);
}

std::string mover(const fs::path& de, const fs::path& para) {
  const auto jogo = config::ts4_dir();
  std::error_code ec;
  const auto st = fs::symlink_status(de, ec);
  if (!sem_atalhos(jogo, de.parent_path()) || !sem_atalhos(jogo, para.parent_path()))
    return "uma das pastas no caminho é um atalho (link), que eu não sigo";
  if (fs::is_symlink(st) || (fs::exists(st) && !fs::is_regular_file(st)))
    return "não é um arquivo comum (é um atalho ou um dispositivo)";
  fs::create_directories(para.parent_path(), ec);
  if (ec) return causa_sistema(ec);
  if (auto e = platform::mover_sem_substituir(de, para)) {
    if (e == std::errc::file_exists) return "já existe um arquivo em " + path_to_utf8(para);
    return causa_sistema(e);
  }
  return {};
}

bool permitido(const Passo& p) {
  return installer::lugar_permitido(to_path(p.de)) &&
         (p.para.empty() || installer::lugar_permitido(to_path(p.para)));
}

Contas refazer(const std::vector<Passo>& passos, const Log& log) {
  Contas c;
  for (const auto& p : passos) {
    if (p.lixeira || p.para.empty()) continue;  // the bin's moves are the kind's own
    if (!permitido(p)) {
      ++c.fora;
      continue;
    }
    const fs::path de = to_path(p.de), para = to_path(p.para);
    if (!existe(de) || existe(para)) continue;
    if (auto erro = mover(de, para); !erro.empty()) {
      ++c.falhas;
      log_linha(log,
                "ERRO ao mover " + text::para_log(path_to_utf8(de.filename())) + ": " + erro + ".");
      continue;
    }
    ++c.refeitos;
  }
  return c;
}

Contas desfazer(const std::vector<Passo>& passos, const Log& log) {
  Contas c;
  for (auto it = passos.rbegin(); it != passos.rend(); ++it) {
    const Passo& p = *it;
    if (p.lixeira || p.para.empty()) continue;
    if (!permitido(p)) {
      ++c.fora;
      continue;
    }
    const fs::path de = to_path(p.de), para = to_path(p.para);
    if (!existe(para) || existe(de)) continue;
    if (auto erro = mover(para, de); !erro.empty()) {
      ++c.falhas;
      log_linha(log, "ERRO ao mover " + text::para_log(path_to_utf8(de.filename())) +
                         " de volta: " + erro + ".");
      continue;
    }
    ++c.desfeitos;
  }
  return c;
}

}  // namespace lurvana::diario
