// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/sites/atualizacoes.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "lurvana/andamento.h"
#include "lurvana/sites/curseforge.h"
#include "lurvana/sites/direto.h"
#include "lurvana/sites/links.h"
#include "lurvana/store/manifesto.h"
#include "lurvana/text/texto.h"

namespace lurvana::atualizacoes {

namespace {

using Situacao = store::Novidade::Situacao;

// "2026-03-01" -> "01/03".
std::string dia_mes(const std::string& iso) {
  if (iso.size() < 10) return iso;
  return iso.substr(8, 2) + "/" + iso.substr(5, 2);
}

// "Tue, 03 Mar 2026 10:00:00 GMT" -> "03/03" (an HTTP date; else "").
std::string dia_mes_http(const std::string& data) {
  static const char* const meses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto virgula = data.find(", ");
  if (virgula == std::string::npos || data.size() < virgula + 8) return {};
  const std::string dia = data.substr(virgula + 2, 2);
  const std::string mes = data.substr(virgula + 5, 3);
  for (int i = 0; i < 12; ++i) {
    if (mes == meses[i] && std::isdigit(static_cast<unsigned char>(dia[0])) &&
        std::isdigit(static_cast<unsigned char>(dia[1]))) {
      return dia + "/" + (i < 9 ? "0" : "") + std::to_string(i + 1);
    }
  }
  return {};
}

store::Novidade falhou(const std::string& motivo) {
  store::Novidade n;
  n.situacao = Situacao::falhou;
  n.texto = "não consegui verificar (" + motivo + ")";
  return n;
}

// The reason, short, for the column: a site's own message without its end.
std::string motivo_de(const SiteError& e) {
  if (e.codigo == CodigoSite::desafio) return "o site pediu uma verificação anti-robô";
  if (e.codigo == CodigoSite::conexao) return "sem conexão com o site";
  std::string m = e.what();
  while (!m.empty() && (m.back() == '.' || m.back() == ' ')) m.pop_back();
  if (!m.empty()) m[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(m[0])));
  return m;
}

// An entry recorded before file ids were: up to date when the manifest
// already has the current file, by id or by name.
bool ja_baixado(const curseforge::Versao& v) {
  const store::Json m = store::load_manifest();
  if (m.contains(store::chave_arquivo_curseforge(v.file_id))) return true;
  return std::any_of(m.begin(), m.end(), [&](const store::Json& valor) {
    return valor.is_string() && valor.get_ref<const std::string&>() == v.nome;
  });
}

store::Novidade do_curseforge(const Alvo& a, const std::optional<std::string>& chave) {
  const curseforge::Versao v = curseforge::versao_atual(a.projeto, chave);
  store::Novidade n;
  if (a.arquivo ? v.file_id == a.arquivo : ja_baixado(v)) return n;
  n.situacao = Situacao::nova_versao;
  n.cf_arquivo = v.file_id;
  n.arquivo = v.nome;
  n.url = v.url;
  n.versao = v.exibicao.empty() ? v.nome : v.exibicao;
  n.texto =
      "Nova versão: " + n.versao + " de " + dia_mes(v.data.empty() ? store::hoje_iso() : v.data);
  return n;
}

}  // namespace

Alvo alvo_de(const store::EntradaRegistro& e) {
  Alvo a;
  const store::Procedencia& p = e.procedencia;
  if (!p.cf_projeto.empty()) {
    a.tipo = Alvo::Tipo::curseforge;
    a.projeto = p.cf_projeto;
    a.arquivo = p.cf_arquivo;
    return a;
  }
  if (e.origem.empty()) return a;
  const sites::LinkLido l = sites::ler_link(e.origem);
  if (l.site == sites::LinkLido::Site::curseforge && l.curseforge) {
    a.tipo = Alvo::Tipo::curseforge;
    a.projeto = l.curseforge->projeto;
    return a;
  }
  const std::string inicio = text::lower_ascii(e.origem.substr(0, 8));
  if (l.site == sites::LinkLido::Site::outro &&
      (inicio.starts_with("http://") || inicio.starts_with("https://"))) {
    a.tipo = Alvo::Tipo::direto;
    a.url = e.origem;
  }
  return a;
}

Verificada verificar(const store::EntradaRegistro& e, const std::optional<std::string>& chave_cf) {
  Verificada r;
  const Alvo a = alvo_de(e);
  try {
    switch (a.tipo) {
      case Alvo::Tipo::nenhum:
        r.novidade.situacao = Situacao::nao_verificavel;
        r.novidade.texto = "não verificável";
        break;
      case Alvo::Tipo::curseforge:
        r.novidade = do_curseforge(a, chave_cf);
        break;
      case Alvo::Tipo::direto: {
        const store::Procedencia& p = e.procedencia;
        const direto::Conferencia c = direto::conferir(a.url, p.etag, p.last_modified);
        if (c.mudou) {
          r.novidade.situacao = Situacao::nova_versao;
          r.novidade.url = a.url;
          r.novidade.versao = text::nome_arquivo(c.url_final);
          std::string quando = dia_mes_http(c.last_modified);
          if (quando.empty()) quando = dia_mes(store::hoje_iso());
          r.novidade.texto = "o arquivo mudou no site em " + quando;
        } else if (p.etag.empty() && p.last_modified.empty()) {
          store::Procedencia nova = p;
          nova.url_final = c.url_final;
          nova.etag = c.etag;
          nova.last_modified = c.last_modified;
          if (!nova.etag.empty() || !nova.last_modified.empty()) r.procedencia = nova;
        }
        break;
      }
    }
  } catch (const CanceladoError&) {
    throw;
  } catch (const SiteError& ex) {
    r.novidade = falhou(motivo_de(ex));
  } catch (const std::exception& ex) {
    r.novidade = falhou(std::string("resposta inesperada: ") + ex.what());
  }
  r.novidade.verificado = store::hoje_iso();
  return r;
}

std::map<std::string, Verificada> verificar_todas(const Entradas& entradas,
                                                  const std::optional<std::string>& chave_cf,
                                                  std::size_t simultaneas) {
  std::map<std::string, Verificada> feitas;
  const std::size_t total = entradas.size();
  const std::size_t n_threads = std::max<std::size_t>(1, std::min(simultaneas, total));
  std::mutex mx;
  std::condition_variable cv;
  std::atomic<std::size_t> proxima{0};
  std::size_t terminadas = 0, vivas = n_threads;
  // Each thread has its cancel flag: the net layer reads the running job's,
  // and these threads are not the worker.
  std::vector<Andamento> andamentos(n_threads);
  std::vector<std::thread> threads;
  relatar("Procurando atualizações: 0 de " + std::to_string(total) + "…");
  for (std::size_t t = 0; t < n_threads; ++t) {
    threads.emplace_back([&, t] {
      definir_andamento(&andamentos[t]);
      for (;;) {
        const std::size_t i = proxima.fetch_add(1);
        if (i >= total || andamentos[t].cancelar.load()) break;
        try {
          Verificada v = verificar(entradas[i].second, chave_cf);
          std::lock_guard g(mx);
          feitas.emplace(entradas[i].first, std::move(v));
          ++terminadas;
        } catch (const CanceladoError&) {
          break;
        }
        cv.notify_all();
      }
      definir_andamento(nullptr);
      std::lock_guard g(mx);
      --vivas;
      cv.notify_all();
    });
  }
  bool cancelado = false;
  {
    std::unique_lock g(mx);
    std::size_t mostradas = 0;
    while (vivas > 0) {
      cv.wait_for(g, std::chrono::milliseconds(50));
      if (!cancelado && cancelamento_pedido()) {
        cancelado = true;
        for (auto& a : andamentos) a.cancelar = true;
      }
      if (terminadas != mostradas) {
        mostradas = terminadas;
        const std::string texto = "Procurando atualizações: " + std::to_string(terminadas) +
                                  " de " + std::to_string(total) + "…";
        g.unlock();
        relatar(texto, static_cast<double>(mostradas) / static_cast<double>(total));
        g.lock();
      }
    }
  }
  for (auto& t : threads) t.join();
  if (cancelado) throw CanceladoError();
  return feitas;
}

}  // namespace lurvana::atualizacoes
