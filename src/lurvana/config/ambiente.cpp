// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/config/ambiente.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

#include "lurvana/andamento.h"
#include "lurvana/limites.h"
#include "lurvana/platform/plataforma.h"

namespace lurvana::config {

namespace fs = std::filesystem;

fs::path pasta_dos_registros(const fs::path& programa, const fs::path& dados) {
  std::error_code ec;
  if (std::FILE* f = platform::abrir_leitura(programa / "config.json", ec)) {
    std::fclose(f);
    return programa;
  }
  const std::string p = programa.generic_string();
  const bool de_pacote = p == "/usr" || p.rfind("/usr/", 0) == 0;
  if (dados.empty() || (!de_pacote && platform::pasta_gravavel(programa))) return programa;
  fs::create_directories(dados, ec);
  return dados;
}

Ambiente ambiente_padrao() {
  Ambiente a;
  a.app_dir =
      pasta_dos_registros(platform::executavel_dir(), platform::pasta_de_dados_do_usuario());
  a.documents_dir = [] { return platform::documents_dir(); };
  a.temp_dir = platform::pasta_temporaria_sistema();
  a.sevenzip_candidates = platform::candidatos_7zip();
  a.winrar_candidates = platform::candidatos_winrar();
  a.espera_extrator = limites::ESPERA_EXTRATOR;
  // The site's waits: a countdown on the status line, and a cancel stops them.
  a.dormir = [](std::chrono::milliseconds ms) {
    auto fim = std::chrono::steady_clock::now() + ms;
    for (;;) {
      verificar_cancelamento();
      auto falta = fim - std::chrono::steady_clock::now();
      if (falta <= std::chrono::milliseconds(0)) return;
      auto s =
          std::chrono::duration_cast<std::chrono::seconds>(falta + std::chrono::milliseconds(999));
      relatar("Esperando o site liberar o download… " + std::to_string(s.count()) + " s");
      std::this_thread::sleep_for(
          std::min<std::chrono::steady_clock::duration>(falta, std::chrono::milliseconds(250)));
    }
  };
  return a;
}

void dormir(std::chrono::milliseconds ms) {
  if (ambiente().dormir) ambiente().dormir(ms);
}

Ambiente& ambiente() {
  static Ambiente a = ambiente_padrao();
  return a;
}

fs::path app_dir() { return ambiente().app_dir; }
fs::path config_file() { return app_dir() / "config.json"; }
fs::path downloads_dir() { return app_dir() / "downloads"; }
fs::path manifest_file() { return app_dir() / "itens_baixados.json"; }
fs::path registry_file() { return app_dir() / "instalados.json"; }
fs::path preferencias_file() { return app_dir() / "preferencias.json"; }
fs::path entregas_file() { return app_dir() / "downloads_pendentes.json"; }
fs::path diarios_dir() { return app_dir() / "diarios"; }
fs::path movimentos_file() { return app_dir() / "movimentos.json"; }
fs::path diario_instalacao_file() { return app_dir() / "instalando.jsonl"; }
fs::path atualizacoes_file() { return app_dir() / "atualizacoes.json"; }
fs::path atualizando_file() { return app_dir() / "atualizando.json"; }
fs::path colecao_file() { return app_dir() / "colecao.bin"; }
fs::path saude_file() { return app_dir() / "saude.json"; }
fs::path miniaturas_dir() { return app_dir() / "miniaturas"; }

fs::path _documents_dir() {
  const auto& f = ambiente().documents_dir;
  return f ? f() : platform::documents_dir();
}

}  // namespace lurvana::config
