#include "lurvana/trabalhos.h"

#include <algorithm>
#include <exception>
#include <set>

#include "lurvana/config.h"
#include "lurvana/text/texto.h"

namespace lurvana {

std::string linha_conclusao(const InstallStats& stats) {
  return "\nConcluído! " + std::to_string(contagem(stats.mods)) + " arquivo(s) em Mods, " +
         std::to_string(contagem(stats.tray)) + " arquivo(s) em Tray.";
}

Trabalhos::Trabalhos(Ui& ui) : ui_(ui) {
  definir_trabalho("local", [this](const Job& j) {
    _trabalho_local(std::get<std::vector<std::string>>(j.valor));
  });
  definir_trabalho("desinstalar", [this](const Job& j) {
    _trabalho_desinstalar(std::get<std::vector<std::string>>(j.valor));
  });
}

Trabalhos::~Trabalhos() {
  esperar_ocioso();
  std::lock_guard t(thread_mx_);
  if (worker_.joinable()) worker_.join();
}

void Trabalhos::definir_trabalho(const std::string& tipo, Corpo corpo) {
  corpos_[tipo] = std::move(corpo);
}

Log Trabalhos::log_fn() {
  return [this](const std::string& l) { ui_.log(l); };
}

void Trabalhos::_enfileirar(Job job, const std::string& descricao) {
  bool ja_ocupado = false;
  std::size_t n = 0;
  {
    std::lock_guard g(_lock);
    fila_trabalho.push_back(std::move(job));
    n = fila_trabalho.size();
    ja_ocupado = trabalhando;
    trabalhando = true;
  }
  if (ja_ocupado) {
    ui_.log("Adicionado à fila: " + descricao + " (" + std::to_string(n) + " aguardando).");
    return;
  }
  std::lock_guard t(thread_mx_);
  // The previous worker, if any, has already decided to end.
  if (worker_.joinable()) worker_.join();
  worker_ = std::thread([this] { _processar_fila(); });
}

void Trabalhos::_processar_fila() {
  for (;;) {
    Job job;
    std::size_t r = 0;
    {
      std::lock_guard g(_lock);
      if (fila_trabalho.empty()) {
        trabalhando = false;
        ocioso_.notify_all();
        return;
      }
      job = std::move(fila_trabalho.front());
      fila_trabalho.pop_front();
      r = fila_trabalho.size();
    }
    try {
      auto it = corpos_.find(job.tipo);
      if (it == corpos_.end()) throw std::runtime_error("tipo de trabalho desconhecido: " + job.tipo);
      it->second(job);
    } catch (const std::exception& e) {
      ui_.log(std::string("ERRO: ") + e.what());
      ui_.set_status("Deu erro — veja o registro acima.", COR_ERRO);
    } catch (...) {
      ui_.log("ERRO: ");
      ui_.set_status("Deu erro — veja o registro acima.", COR_ERRO);
    }
    if (r > 0) ui_.log("\n— próximo da fila (" + std::to_string(r) + " restante(s)) —");
  }
}

void Trabalhos::esperar_ocioso() {
  std::unique_lock g(_lock);
  ocioso_.wait(g, [this] { return !trabalhando; });
}

bool Trabalhos::ocupado() {
  std::lock_guard g(_lock);
  return trabalhando;
}

void Trabalhos::_somar_stats(InstallStats& total, const InstallStats& mais) {
  auto soma = [](std::optional<long long>& t, const std::optional<long long>& m) {
    if (m) t = t.value_or(0) + *m;
  };
  soma(total.mods, mais.mods);
  soma(total.tray, mais.tray);
  soma(total.ignorados, mais.ignorados);
  if (mais.arquivos) {
    if (!total.arquivos) total.arquivos.emplace();
    total.arquivos->insert(total.arquivos->end(), mais.arquivos->begin(), mais.arquivos->end());
  }
}

void Trabalhos::_registrar_instalacao(const std::string& nome, const InstallStats& stats) {
  if (!stats.arquivos || stats.arquivos->empty()) return;
  config::Json reg = config::load_registry();
  std::set<std::string> todos;  // std::string compares bytes: UTF-8 keeps code-point order
  if (auto it = reg.find(nome); it != reg.end() && it->is_object()) {
    if (auto a = it->find("arquivos"); a != it->end() && a->is_array()) {
      for (const auto& p : *a) {
        if (p.is_string()) todos.insert(p.get<std::string>());
      }
    }
  }
  todos.insert(stats.arquivos->begin(), stats.arquivos->end());
  config::Json entrada = config::Json::object();
  entrada["data"] = config::hoje_iso();
  entrada["arquivos"] = config::Json::array();
  for (const auto& p : todos) entrada["arquivos"].push_back(p);
  reg[nome] = std::move(entrada);
  config::save_registry(reg);
}

void Trabalhos::_trabalho_local(const std::vector<std::string>& caminhos) {
  InstallStats total;
  Log log = log_fn();
  for (const auto& caminho : caminhos) {
    std::string nome = text::nome_arquivo(caminho);
    std::string stem = text::sem_extensao(nome);
    ui_.log("\nInstalando " + nome + "…");
    ui_.set_status("Instalando " + nome + "…", COR_TRABALHANDO);
    try {
      InstallStats st = installer::install_path(text::to_path(caminho), stem, log);
      _somar_stats(total, st);
      _registrar_instalacao(stem, st);
    } catch (const InstallError& e) {
      ui_.log(std::string("    ERRO: ") + e.what());
    }
  }
  ui_.log(linha_conclusao(total));
  ui_.set_status("Pronto. Instalação concluída!");
}

void Trabalhos::_trabalho_desinstalar(const std::vector<std::string>& nomes) {
  ui_.set_status("Desinstalando…", COR_TRABALHANDO);
  UninstallStats st = installer::uninstall(nomes, log_fn());
  std::string linha = "\nDesinstalação concluída: " + std::to_string(st.removidos) +
                      " arquivo(s) removido(s).";
  if (st.faltando > 0) linha += " (" + std::to_string(st.faltando) + " já não existiam.)";
  ui_.log(linha);
  ui_.set_status("Pronto. Desinstalação concluída!");
}

}  // namespace lurvana
