// SPDX-License-Identifier: GPL-3.0-or-later
// The exam's findings: the same bytes twice, damaged packages and scripts,
// conflicts (by the one conflict engine), files too deep, archives left
// unextracted, tray files and mods in each other's folder, Resource.cfg.
#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>

#include "lurvana/config/arquivos_jogo.h"
#include "lurvana/erros.h"
#include "lurvana/install/colecao_interno.h"
#include "lurvana/install/conflitos.h"
#include "lurvana/store/json_linear.h"
#include "lurvana/store/registro.h"
#include "lurvana/text/texto.h"

namespace lurvana::colecao::interno {

namespace fs = std::filesystem;
using text::path_to_utf8;
using text::to_path;

namespace {

std::string lista(const std::vector<std::string>& arquivos) {
  std::string s;
  for (const auto& a : arquivos) s += (s.empty() ? "" : ", ") + a;
  return s;
}

constexpr const char* RESOURCE_CFG =
    "Priority 500\n"
    "PackedFile *.package\n"
    "PackedFile */*.package\n"
    "PackedFile */*/*.package\n"
    "PackedFile */*/*/*.package\n"
    "PackedFile */*/*/*/*.package\n"
    "PackedFile */*/*/*/*/*.package\n";

std::string normalizar_cfg(const std::string& s) {
  std::string r, linha;
  auto fechar = [&] {
    const auto a = linha.find_first_not_of(" \t\r");
    if (a != std::string::npos) {
      const auto b = linha.find_last_not_of(" \t\r");
      r += text::lower_ascii(linha.substr(a, b - a + 1)) + "\n";
    }
    linha.clear();
  };
  for (char c : s) {
    if (c == '\n') {
      fechar();
    } else {
      linha += c;
    }
  }
  fechar();
  return r;
}

// "0x00000000!0x00ab….trayitem" → "!0x00ab…" (the instance the files share).
std::optional<std::string> instancia_tray(const std::string& nome) {
  const auto b = nome.find('!');
  if (b == std::string::npos) return std::nullopt;
  return text::sem_extensao(nome.substr(b));
}

}  // namespace

namespace {

using Adicionar = std::function<void(Problema, std::string, std::vector<std::string>)>;

// The same bytes twice.
void achar_iguais(std::vector<Visto>& vistos, Exame& ex, const Adicionar& add) {
  for (const auto& set : iguais(vistos, ex)) {
    std::vector<std::string> arqs;
    for (auto i : set) arqs.push_back(vistos[i].rel);
    std::sort(arqs.begin(), arqs.end());
    const auto tam = static_cast<long long>(vistos[set.front()].info.tamanho);
    add(Problema::duplicado,
        std::to_string(set.size()) + " cópias iguais de " + text::nome_arquivo(arqs.front()) +
            " (ocupam " + tamanho_legivel(tam * static_cast<long long>(set.size())) + ")",
        arqs);
  }
}

// Damaged packages and scripts, and the conflicts between the items that
// own the packages (an entry of the library, or the group a file not listed
// would join).
void achar_defeitos_e_conflitos(const std::vector<Visto>& vistos, const Adicionar& add) {
  const PastasComJogo com_jogo = pastas_com_jogo(vistos);
  std::vector<std::string> donos(vistos.size());
  store::registro().ler([&](const store::Registro& reg, const store::IndiceRegistro& ind) {
    for (std::size_t i = 0; i < vistos.size(); ++i) {
      if (vistos[i].info.chaves.empty()) continue;
      for (const auto& d : ind.donos_de(vistos[i].utf8())) {
        const auto* e = reg.achar(d);
        if (e && !e->desativado) {
          donos[i] = d;
          break;
        }
      }
    }
  });
  std::vector<conflitos::Pacote> pacotes;
  for (std::size_t i = 0; i < vistos.size(); ++i) {
    const Visto& v = vistos[i];
    if (!v.info.defeito.empty()) {
      const bool script = config::tipo_de_arquivo(v.rel) == config::TipoArquivo::script;
      add(Problema::defeituoso,
          std::string(script ? "Script com defeito: " : "Pacote com defeito: ") + v.rel + " — " +
              v.info.defeito,
          {v.rel});
      continue;
    }
    if (v.info.chaves.empty()) continue;
    pacotes.push_back(
        {donos[i].empty() ? *grupo_de(v.rel, &com_jogo) : donos[i], v.rel, &v.info.chaves});
  }
  const conflitos::Resultado conf = conflitos::calcular(pacotes);
  for (const auto& p : conf.pares) {
    add(Problema::conflito,
        "“" + conf.donos[p.a] + "” e “" + conf.donos[p.b] + "” substituem " +
            (p.n == 1 ? std::string("o mesmo recurso")
                      : "os mesmos " + std::to_string(p.n) + " recursos"),
        {conf.arquivos[p.arquivo_a], conf.arquivos[p.arquivo_b]});
  }
  for (const auto& c : conf.comuns) {
    std::string nomes;
    for (std::size_t k = 0; k < c.donos.size() && k < 3; ++k)
      nomes += (k ? ", “" : "“") + conf.donos[c.donos[k]] + "”";
    if (c.donos.size() > 3) nomes += " e mais " + std::to_string(c.donos.size() - 3);
    std::vector<std::string> arqs;
    for (auto f : c.arquivos) arqs.push_back(conf.arquivos[f]);
    std::sort(arqs.begin(), arqs.end());
    const std::string itens = std::to_string(c.donos.size()) + " itens";
    add(Problema::conflito,
        (c.n == 1 ? "Um recurso é substituído por " + itens
                  : std::to_string(c.n) + " recursos são substituídos pelos mesmos " + itens) +
            " (o jogo usa só um): " + nomes,
        std::move(arqs));
  }
}

// Places: too deep, archives, tray files and mods in each other's folder.
void achar_lugares(const std::vector<Visto>& vistos, const Adicionar& add) {
  using T = config::TipoArquivo;
  std::map<std::string, std::vector<std::string>> tray_em_mods;
  for (const auto& v : vistos) {
    const T tipo = config::tipo_de_arquivo(v.rel);
    const bool mods = raiz_de(v.rel) == "mods";
    // Folders between Mods or Tray and the file.
    const auto fundo = static_cast<std::size_t>(std::count(v.rel.begin(), v.rel.end(), '/')) - 1;
    const auto lidas = config::pastas_lidas(tipo);
    if (mods && lidas && fundo > *lidas) {
      add(Problema::fundo_demais,
          tipo == T::script
              ? "Script fundo demais (o jogo só lê scripts até uma pasta abaixo de Mods): " + v.rel
              : "Pacote fundo demais (o jogo só lê pacotes até cinco pastas abaixo de Mods): " +
                    v.rel,
          {v.rel});
    } else if (mods && tipo == T::compactado) {
      add(Problema::compactado, "Compactado não extraído em Mods (o jogo não lê): " + v.rel,
          {v.rel});
    } else if (mods && tipo == T::tray) {
      const auto ultima = v.rel.rfind('/');
      const std::string nome = v.rel.substr(ultima + 1);
      const auto i = instancia_tray(nome);
      tray_em_mods[v.rel.substr(0, ultima) + "/" + (i ? *i : nome)].push_back(v.rel);
    } else if (!mods && (tipo == T::pacote || tipo == T::script)) {
      add(Problema::pacote_em_tray, "Mod em Tray (o jogo só lê mods em Mods): " + v.rel, {v.rel});
    }
  }
  for (auto& [g, arqs] : tray_em_mods) {
    std::sort(arqs.begin(), arqs.end());
    std::string texto = "Sims e casas em Mods (o jogo só os lê em Tray): " + lista(arqs);
    add(Problema::tray_em_mods, std::move(texto), std::move(arqs));
  }
}

// Resource.cfg, which tells the game where to look.
void achar_resource_cfg(const fs::path& jogo, const Adicionar& add) {
  std::error_code ec;
  if (!fs::is_directory(jogo / "Mods", ec)) return;
  const auto cfg = store::ler_bytes(jogo / "Mods" / "Resource.cfg");
  if (!cfg) {
    add(Problema::resource_cfg,
        "Mods/Resource.cfg não existe (o jogo cria um novo na próxima vez que abrir)", {});
  } else if (normalizar_cfg(*cfg) != normalizar_cfg(RESOURCE_CFG)) {
    add(Problema::resource_cfg,
        "Mods/Resource.cfg foi mudado: o jogo pode não ler todas as pastas de Mods",
        {"Mods/Resource.cfg"});
  }
}

}  // namespace

void achar(const fs::path& jogo, std::vector<Visto>& vistos, bool pacotes, Exame& ex,
           bool miniaturas) {
  const Adicionar add = [&](Problema p, std::string texto, std::vector<std::string> arquivos) {
    ex.achados.push_back({p, std::move(texto), std::move(arquivos), acao_de(p)});
  };
  // Package indexes first: their first bytes also serve the duplicate search.
  if (pacotes) ler_pacotes(vistos, ex, miniaturas);
  achar_iguais(vistos, ex, add);
  if (pacotes) achar_defeitos_e_conflitos(vistos, add);
  achar_lugares(vistos, add);
  achar_resource_cfg(jogo, add);
}

}  // namespace lurvana::colecao::interno
