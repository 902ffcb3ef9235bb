#include "lurvana/config/ambiente.h"

#include <algorithm>
#include <string>
#include <thread>

#include "lurvana/andamento.h"
#include "lurvana/limites.h"
#include "lurvana/platform/plataforma.h"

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
fs::path movimentos_file() { return app_dir() / "movimentos.json"; }
fs::path diario_instalacao_file() { return app_dir() / "instalando.jsonl"; }

fs::path _documents_dir() {
  const auto& f = ambiente().documents_dir;
  return f ? f() : platform::documents_dir();
}

}  // namespace lurvana::config
