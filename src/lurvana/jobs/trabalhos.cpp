/*
 * Turns pasted links, files on the PC, uninstall requests and browser downloads into Job values
 * and runs them one after another on a worker thread. _enfileirar adds to the queue and starts the
 * worker when it is idle; _processar_fila picks the body registered for the job's type and turns
 * what it throws into log and status text. Bodies download, install, then record the result in the
 * registry and, for keyed items, the manifest. When a site demands a browser check, the body
 * leaves a hand-off in entregas_, and a second thread watches the downloads folder and queues the
 * matching file. _lock guards the queue, vigia_mx_ the watcher.
 */
#include "lurvana/jobs/trabalhos.h"

#include <algorithm>
#include <exception>
#include <set>
#include <tuple>
#include <unordered_set>

#include "lurvana/config/config.h"
#include "lurvana/sites/curseforge.h"
#include "lurvana/sites/direto.h"
#include "lurvana/sites/galeria.h"
#include "lurvana/platform/plataforma.h"
#include "lurvana/text/texto.h"
#include "lurvana/text/web.h"
#include "lurvana/sites/tsr.h"

namespace lurvana {

// The leading newline sets the summary apart from the per-file lines in the log; log() skips it
// when it looks for an error prefix.
std::string linha_conclusao(const InstallStats& stats) {
  return "\nConcluído! " + std::to_string(contagem(stats.mods)) + " arquivo(s) em Mods, " +
         std::to_string(contagem(stats.tray)) + " arquivo(s) em Tray.";
}

// Sites are tried from the most specific to the plain download, and nullopt means the link is not
// recognised. Domains are compared in a lower-case copy, but the parsers and the job get the text
// as typed, since the case of a path can matter.
std::optional<std::pair<Job, std::string>> classificar_link(const std::string& texto) {
  const auto& amb = config::ambiente();
  std::string baixo = text::lower_ascii(texto);
  if (baixo.find(amb.tsr_domain) != std::string::npos) {
    auto id = tsr::parse_item_id(texto);
    if (!id) return std::nullopt;  // never tried as any other kind
    return std::make_pair(Job{"tsr", *id, texto}, "item " + *id + " do TSR");
  }
  // Here the parser decides and not the domain, so a link that gives no Gallery slug goes on to
  // the tests below.
  if (auto slug = galeria::parse_gallery_slug(texto)) {
    return std::make_pair(Job{"galeria", *slug, texto}, std::string("item da Galeria"));
  }
  if (baixo.find(amb.cf_domain) != std::string::npos) {
    auto ref = curseforge::parse_url(texto);
    if (!ref) return std::nullopt;
    return std::make_pair(Job{"curseforge", CurseForgeRef{ref->first, ref->second}, texto},
                          std::string("mod do CurseForge"));
  }
  // rfind with position 0 is a prefix test: it looks at the start of the text and nowhere else.
  if (baixo.rfind("http://", 0) == 0 || baixo.rfind("https://", 0) == 0 ||
      baixo.rfind("www.", 0) == 0) {
    std::string url = baixo.rfind("http", 0) == 0 ? texto : "https://" + texto;
    return std::make_pair(Job{"direto", url}, std::string("download direto"));
  }
  return std::nullopt;
}

// Drops the query and trailing slashes before asking for the extension: "mod.package/?dl=1" is cut
// to "mod.package/" and then to "mod.package". Without a "?", find returns npos and substr keeps
// the whole link.
std::string extensao_do_link(const std::string& link) {
  std::string t = link.substr(0, link.find('?'));
  while (!t.empty() && (t.back() == '/' || t.back() == '\\')) t.pop_back();
  return text::extensao(t);
}

std::string mensagem_link_desconhecido() {
  const auto& amb = config::ambiente();
  return "Não reconheci esse link.\n\nFunciona com: página de item do " + amb.tsr_domain +
         ", item da Galeria em " + amb.ea_domain + ", mod do " + amb.cf_domain +
         ", ou qualquer link que baixe um arquivo direto.";
}

// Binds each job type to the method that runs it. The type text and the alternative held in valor
// must agree: std::get throws on a mismatch, and _processar_fila then reports that job as failed.
Trabalhos::Trabalhos(Ui& ui) : ui_(ui) {
  definir_trabalho("tsr",
                   [this](const Job& j) { _trabalho_tsr(std::get<std::string>(j.valor), j.link); });
  definir_trabalho("galeria",
                   [this](const Job& j) { _trabalho_galeria(std::get<std::string>(j.valor)); });
  definir_trabalho("curseforge", [this](const Job& j) {
    _trabalho_curseforge(std::get<CurseForgeRef>(j.valor));
  });
  definir_trabalho("direto",
                   [this](const Job& j) { _trabalho_direto(std::get<std::string>(j.valor)); });
  definir_trabalho("local", [this](const Job& j) {
    _trabalho_local(std::get<std::vector<std::string>>(j.valor));
  });
  definir_trabalho("desinstalar", [this](const Job& j) {
    _trabalho_desinstalar(std::get<std::vector<std::string>>(j.valor));
  });
  definir_trabalho("baixado",
                   [this](const Job& j) { _trabalho_baixado(std::get<ArquivoBaixado>(j.valor)); });
  // Pending hand-offs are kept on disk: a restart resumes them.
  entregas_.ao_mudar = [this](const std::vector<navegador::Entrega>&) {
    // The list passed in is ignored and read again under the mutex. If two threads change the
    // hand-offs at nearly the same time, the later save cannot put an older list back on disk.
    std::lock_guard g(salvar_entregas_mx_);  // the latest list, saved one at a time
    try {
      store::salvar_store(config::ENTREGAS_FILE(), navegador::para_json(entregas_.pendentes()));
    } catch (const std::exception& e) {
      // Goes straight to ui_.log, because log() would see the "ERRO" prefix and mark the running
      // job as failed for something it did not do.
      ui_.log("ERRO: não consegui guardar os downloads que espero do navegador: " + mensagem_de(e));
    }
  };
}

// The order matters. The watch thread stops first because it can still queue jobs; then the queue
// is left to drain, so waiting jobs run to their end; last, the worker is joined, since destroying
// a joinable std::thread ends the program.
Trabalhos::~Trabalhos() {
  {
    std::lock_guard g(vigia_mx_);
    vigia_parar_ = true;
  }
  vigia_cv_.notify_all();
  if (vigia_thread_.joinable()) vigia_thread_.join();
  esperar_ocioso();
  std::lock_guard t(thread_mx_);
  if (worker_.joinable()) worker_.join();
}

// A second body for the same type replaces the first. The worker reads this map without a lock, so
// bodies have to be set before jobs are queued.
void Trabalhos::definir_trabalho(const std::string& tipo, Corpo corpo) {
  corpos_[tipo] = std::move(corpo);
}

// Lets the installers and downloaders write through log(), so an error line of theirs also counts
// against the current job. It captures this and must not outlive the object.
Log Trabalhos::log_fn() {
  return [this](const std::string& l) { log(l); };
}

// An error is recognised by its text: after leading spaces and newlines the line must begin with
// "ERRO". "    ERRO ao instalar: x" sets houve_erro_ (i is 4), while "AVISO: x" or a line that has
// ERRO further on does not. Changing that prefix in a message changes the final status of the job.
void Trabalhos::log(const std::string& linha) {
  std::size_t i = linha.find_first_not_of(" \n");
  if (i != std::string::npos && linha.compare(i, 4, "ERRO") == 0) houve_erro_ = true;
  ui_.log(linha);
}

// Picks the final status by priority: an error logged during the job wins, then an install that
// placed nothing, then the success text. Jobs for which zero files is a normal result pass
// deve_instalar as false.
void Trabalhos::concluir(const InstallStats& st, const std::string& pronto, bool deve_instalar) {
  if (houve_erro_) {
    ui_.set_status("Concluído com erros — veja o registro abaixo.", COR_AVISO);
  } else if (deve_instalar && contagem(st.mods) + contagem(st.tray) == 0) {
    log("Nenhum arquivo do jogo foi instalado.");
    ui_.set_status("Pronto, mas nada foi instalado — veja o registro abaixo.", COR_AVISO);
  } else {
    ui_.set_status(pronto);
  }
}

// Can be called from any thread, including the worker itself, as the Gallery job does. In that
// case trabalhando is already true, so the call returns before the join below and the worker never
// waits for itself.
void Trabalhos::_enfileirar(Job job, const std::string& descricao) {
  bool ja_ocupado = false;
  std::size_t n = 0;
  {
    std::lock_guard g(_lock);
    // The push and the change of trabalhando share one lock. Two callers cannot both start a
    // worker, and the worker cannot decide to stop between the two steps and leave the job behind.
    fila_trabalho.push_back(std::move(job));
    n = fila_trabalho.size();
    ja_ocupado = trabalhando;
    trabalhando = true;
  }
  if (ja_ocupado) {
    log("Adicionado à fila: " + descricao + " (" + std::to_string(n) + " aguardando).");
    return;
  }
  // Guards worker_ itself, which the destructor also joins. _lock is already released here, as the
  // new worker needs it for its first step.
  std::lock_guard t(thread_mx_);
  // The previous worker, if any, has already decided to end.
  if (worker_.joinable()) worker_.join();
  // Assigning over a std::thread that is still joinable would end the program, hence the join just
  // above.
  worker_ = std::thread([this] { _processar_fila(); });
}

// Runs jobs until the queue is empty, then lets the thread end. What a job throws is handled
// inside the loop, so a failed or cancelled job does not stop the ones behind it.
void Trabalhos::_processar_fila() {
  for (;;) {
    Job job;
    std::size_t r = 0;
    {
      std::lock_guard g(_lock);
      if (fila_trabalho.empty()) {
        // Cleared under the same lock that saw the queue empty; a job pushed after this finds
        // trabalhando false and starts a new worker.
        trabalhando = false;
        ocioso_.notify_all();
        // Whatever the last job said, the player still waits on the browser.
        if (entregas_.quantas() > 0) mostrar_espera();
        return;
      }
      job = std::move(fila_trabalho.front());
      fila_trabalho.pop_front();
      // Counts the jobs waiting behind this one at the moment it is taken: with three queued, the
      // first gets r = 2.
      r = fila_trabalho.size();
    }
    // State left by the previous job is cleared here. An old error would spoil this job's status,
    // an old origin would be recorded for the wrong item, and a cancel asked for while nothing ran
    // would stop this job at once.
    houve_erro_ = false;
    origem_.clear();
    andamento_.cancelar = false;
    andamento_.relatar = [this](const std::string& t, std::optional<double> f) {
      ui_.progresso(t, f);
    };
    definir_andamento(&andamento_);
    try {
      auto it = corpos_.find(job.tipo);
      if (it == corpos_.end())
        throw std::runtime_error("tipo de trabalho desconhecido: " + job.tipo);
      // Runs before each job's body, uninstalls included. It warns and does not hold the job back.
      avisar_jogo_aberto();
      it->second(job);
    } catch (const CanceladoError&) {
      // What was placed is recorded by the job on its way out.
      log("Cancelado. Os arquivos já instalados por este item ficaram registrados e podem ser "
          "desinstalados.");
      ui_.set_status("Cancelado.", COR_AVISO);
    } catch (const std::exception& e) {
      log("ERRO: " + mensagem_de(e));
      ui_.set_status("Deu erro — veja o registro abaixo.", COR_ERRO);
    } catch (...) {
      // Catches what does not derive from std::exception; letting it leave the thread function
      // would end the whole program.
      log("ERRO: erro inesperado.");
      ui_.set_status("Deu erro — veja o registro abaixo.", COR_ERRO);
    }
    // Reached on success, cancel and error alike, because the handlers above let nothing through.
    // Progress is thereby detached from andamento_ before the next job resets it.
    definir_andamento(nullptr);
    ui_.fim_progresso();
    bool restam = false;
    {
      std::lock_guard g(_lock);
      restam = !fila_trabalho.empty();  // "Limpar fila" may have emptied it meanwhile
    }
    if (r > 0 && restam) log("\n— próximo da fila (" + std::to_string(r) + " restante(s)) —");
  }
}

// Raises a flag and returns at once. The job ends when CanceladoError reaches _processar_fila;
// jobs still in the queue are kept and run afterwards.
void Trabalhos::cancelar_atual() { andamento_.cancelar = true; }

// The running job has already left the queue, so it is not touched. Returns how many waiting jobs
// were dropped.
std::size_t Trabalhos::limpar_fila() {
  std::size_t n = 0;
  {
    std::lock_guard g(_lock);
    n = fila_trabalho.size();
    fila_trabalho.clear();
  }
  if (n > 0) ui_.log("Tirei " + std::to_string(n) + " item(ns) da fila.");
  return n;
}

// Waits until the queue is empty and the last job is over. Calling it from a job would block for
// good, since trabalhando stays true while that job runs.
void Trabalhos::esperar_ocioso() {
  std::unique_lock g(_lock);
  ocioso_.wait(g, [this] { return !trabalhando; });
}

bool Trabalhos::ocupado() {
  std::lock_guard g(_lock);
  return trabalhando;
}

// Adds one result to a running total and keeps "no value" apart from zero: none plus 2 is 2, 3
// plus none is 3, and none plus none stays none. File lists are appended with their duplicates,
// which the set in _registrar_instalacao removes later.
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
  if (mais.substituidos) {
    if (!total.substituidos) total.substituidos.emplace();
    total.substituidos->insert(total.substituidos->end(), mais.substituidos->begin(),
                               mais.substituidos->end());
  }
}

void Trabalhos::_registrar_instalacao(const std::string& nome, const InstallStats& stats) {
  // The empty origin keeps the one already recorded, and the list of installations left without
  // files is dropped here.
  _registrar_instalacao(nome, stats, "");
}

// Merges an install into the registry entry of that name and returns the names of other
// installations that lost their last file. With no placed files the registry is not touched, so a
// failed install creates no empty entry.
std::vector<std::string> Trabalhos::_registrar_instalacao(const std::string& nome,
                                                          const InstallStats& stats,
                                                          const std::string& origem) {
  std::vector<std::string> vazias;
  if (!stats.arquivos || stats.arquivos->empty()) return vazias;
  store::atualizar_registry([&](config::Json& reg) {
    std::set<std::string> todos;  // std::string compares bytes: UTF-8 keeps code-point order
    std::string origem_antes;
    if (auto it = reg.find(nome); it != reg.end() && it->is_object()) {
      // Files recorded earlier under this name are joined with the new ones, so uninstalling
      // removes both. If "Casa" had a.package and now places a.package and b.package, the set
      // holds each of them once.
      for (auto& p : store::arquivos_da_entrada(*it)) todos.insert(std::move(p));
      if (auto o = it->find("origem"); o != it->end() && o->is_string())
        origem_antes = o->get<std::string>();
    }
    todos.insert(stats.arquivos->begin(), stats.arquivos->end());
    config::Json entrada = config::Json::object();
    // The date becomes today's also when the entry already existed.
    entrada["data"] = store::hoje_iso();
    entrada["arquivos"] = config::Json::array();
    for (const auto& p : todos) entrada["arquivos"].push_back(p);
    // An unknown origin does not erase a known one: the earlier value is used when the new one is
    // empty.
    const std::string o = origem.empty() ? origem_antes : origem;
    if (!o.empty()) entrada["origem"] = o;
    reg[nome] = std::move(entrada);
    // A file placed over another installation's file now belongs to this one;
    // an installation left with no file leaves the list.
    if (!stats.substituidos) return;
    // If this install placed x.package over a file of "Sofá", x.package leaves the "Sofá" list.
    // Otherwise uninstalling "Sofá" later would delete a file that now belongs to this entry.
    for (const auto& [caminho, dono] : *stats.substituidos) {
      auto it = reg.find(dono);
      // Replacing one's own file is skipped, or a reinstall would strike out the paths just
      // recorded above. Owners no longer in the registry are skipped too.
      if (dono == nome || it == reg.end() || !it->is_object()) continue;
      auto a = it->find("arquivos");
      if (a == it->end() || !a->is_array()) continue;
      // The paths to keep are moved into a new array and assigned after the loop, as the array
      // cannot be changed while it is being walked.
      config::Json resto = config::Json::array();
      for (auto& p : *a) {
        if (!(p.is_string() && p.get_ref<const std::string&>() == caminho))
          resto.push_back(std::move(p));
      }
      *a = std::move(resto);
      if (a->empty()) {
        // This invalidates both it and a, so nothing may use them afterwards. dono comes from
        // stats and stays valid for the next line.
        reg.erase(dono);
        vazias.push_back(dono);
      }
    }
  });
  return vazias;
}

// Records the install and tells the player which other installations disappeared from the list
// because of it.
void Trabalhos::registrar(const std::string& nome, const InstallStats& stats,
                          const std::string& origem) {
  for (const auto& n : _registrar_instalacao(nome, stats, origem)) {
    log("    " + n +
        " ficou sem arquivos (todos foram substituídos) e saiu da lista de "
        "instalados.");
  }
}

void Trabalhos::avisar_jogo_aberto() {
  if (platform::processo_rodando(config::ambiente().processos_jogo)) {
    log("ATENÇÃO: o The Sims 4 está aberto. Ele só lê mods e itens novos depois de reiniciado.");
  }
}

// Installs the files one by one, each under its own registry name. An ordinary failure ends that
// file, while a cancel ends the batch.
void Trabalhos::_trabalho_local(const std::vector<std::string>& caminhos) {
  InstallStats total;
  Log log = log_fn();
  long long falhas = 0;
  for (const auto& caminho : caminhos) {
    // Named as it will be placed: a name with control characters never
    // reaches the log, the registry or the game folder.
    std::string nome = text::nome_de_download(text::nome_arquivo(caminho), "Sem nome");
    // The registry name is the file name without its extension, so two files with the same stem
    // are merged into one entry.
    std::string stem = text::sem_extensao(nome);
    log("\nInstalando " + nome + "…");
    ui_.set_status("Instalando " + nome + "…", COR_TRABALHANDO);
    InstallStats st;
    // The player's own file may be reached through a link: its real place is
    // read (links are never followed when a file is opened).
    std::filesystem::path arquivo = text::to_path(caminho);
    // With an error code, canonical does not throw. If the path cannot be resolved, the one given
    // is kept and install_path deals with it.
    std::error_code ec;
    if (auto real = std::filesystem::canonical(arquivo, ec); !ec) arquivo = real;
    try {
      installer::install_path(arquivo, stem, log, st);
    } catch (const CanceladoError&) {
      // The player stopped the batch: what was placed stays recorded.
      _somar_stats(total, st);
      registrar(stem, st, caminho);
      // Passed on so that _processar_fila reports a cancel; the files left in the batch are not
      // tried.
      throw;
    } catch (const std::exception& e) {
      // One bad file ends only itself; the rest of the batch goes on.
      log("    ERRO: " + mensagem_de(e));
      // The "ERRO" line above already marks the job, so it ends as finished with errors even if
      // the other files were installed.
      ++falhas;
    }
    _somar_stats(total, st);
    // Whatever was placed is recorded, also when the file then failed.
    registrar(stem, st, caminho);
  }
  std::string fim = linha_conclusao(total);
  if (falhas > 0)
    fim += " " + std::to_string(falhas) + " arquivo(s) com erro — veja as linhas de ERRO acima.";
  log(fim);
  concluir(total);
}

// Reports removed and already missing files separately. Empty stats and deve_instalar false go to
// concluir, because an uninstall that places nothing is no reason for a warning.
void Trabalhos::_trabalho_desinstalar(const std::vector<std::string>& nomes) {
  ui_.set_status("Desinstalando…", COR_TRABALHANDO);
  UninstallStats st = installer::uninstall(nomes, log_fn());
  std::string linha =
      "\nDesinstalação concluída: " + std::to_string(st.removidos) + " arquivo(s) removido(s).";
  if (st.faltando > 0) linha += " (" + std::to_string(st.faltando) + " já não existiam.)";
  log(linha);
  concluir({}, "Pronto. Desinstalação concluída!", false);
}

namespace {

// What a file's name may have of a TSR item: its id and the slug of its link
// ("…/title/casa-da-praia/id/1000001/").
std::vector<std::string> palavras_tsr(const std::string& item_id, const std::string& link) {
  std::vector<std::string> p{item_id};
  const std::string baixo = text::lower_ascii(link);
  // The position is found in the lower-case copy but used on the original, which relies on both
  // having the same length. The 7 is the length of "/title/": for the link above, the cut gives
  // "casa-da-praia". Without a closing slash the rest of the link is taken.
  if (auto t = baixo.find("/title/"); t != std::string::npos) {
    const auto fim = baixo.find('/', t + 7);
    for (auto& w : navegador::palavras_de(
             link.substr(t + 7, fim == std::string::npos ? std::string::npos : fim - t - 7)))
      p.push_back(std::move(w));
  }
  return p;
}

// The words of a link's path (a shop's page often names the item there).
std::vector<std::string> palavras_do_caminho(const std::string& url) {
  std::string t = url.substr(0, url.find_first_of("?#"));
  const auto esquema = t.find("://");
  const auto barra = t.find('/', esquema == std::string::npos ? 0 : esquema + 3);
  if (barra == std::string::npos) return {};
  std::string caminho = text::percent_decode(t.substr(barra));
  caminho.resize(caminho.size() - text::extensao(text::nome_arquivo(caminho)).size());
  return navegador::palavras_de(caminho);
}

// The name of the file a link points at, when it names a game file.
std::string arquivo_do_link(const std::string& url) {
  std::string t = url.substr(0, url.find_first_of("?#"));
  const std::string nome = text::nome_arquivo(t);
  return direto::EXTS_CONHECIDAS.count(text::extensao(nome)) ? text::percent_decode(nome)
                                                             : std::string();
}

}  // namespace

// Reads the item's page, then downloads the item and, if the player wants them, its required items
// under one registry name. If the page itself asks for a browser check, the item is handed over
// and the job ends without an error.
void Trabalhos::_trabalho_tsr(const std::string& item_id, const std::string& link) {
  ui_.set_status("Conectando ao The Sims Resource…", COR_TRABALHANDO);
  // Built from the id and not from the pasted link, so different links to the same item record the
  // same origin.
  origem_ = tsr::pagina_do_item(item_id);
  std::unique_ptr<net::Sessao> s;
  tsr::ItemInfo info;
  try {
    s = tsr::new_session();
    info = tsr::fetch_item_info(*s, item_id);
  } catch (const net::TransporteError& e) {
    // A browser can get past the check but not past other transport errors, which go up to
    // _processar_fila.
    if (e.tipo != net::TransporteError::Tipo::desafio) throw;
    entregar_ao_navegador({.tipo = "tsr",
                           .chave = item_id,
                           .nome = "Item " + item_id,
                           .pagina = tsr::pagina_do_item(item_id),
                           .palavras = palavras_tsr(item_id, link)},
                          "O The Sims Resource pediu uma verificação anti-robô que só o seu "
                          "navegador consegue fazer.");
    // The page could not be read, so neither could its list of required items.
    log("Este item pode precisar de outros itens: veja “Itens necessários” na página que abri e "
        "baixe-os por lá também. O que você baixar pelo navegador enquanto eu espero, eu "
        "instalo; com a opção “Instalar o que eu baixar no navegador”, instalo tudo o que "
        "chegar.");
    return;
  }
  std::string nome = info.title.empty() ? "Item " + item_id : info.title;
  log("\n=== " + nome + " ===");
  // The main item goes first and is left out of the required ones below; this avoids a second
  // download and keeps the numbering in _baixar_ids_tsr right.
  std::vector<std::string> ids{item_id};
  // Read once, after the page: the player may change it while the page loads.
  if (ui_.baixar_requeridos() && !info.required_ids.empty()) {
    log("Este item precisa de " + std::to_string(info.required_ids.size()) + " itens de CC.");
    for (const auto& r : info.required_ids) {
      if (r != item_id) ids.push_back(r);
    }
  }
  InstallStats st = _baixar_ids_tsr(*s, ids, nome, item_id);
  // Reached on a normal return; when _baixar_ids_tsr throws, it has already recorded what was
  // placed.
  registrar(nome, st, origem_);
  log(linha_conclusao(st));
  if (!info.external_links.empty()) {
    log("\nATENÇÃO: " + std::to_string(info.external_links.size()) +
        " item(ns) são de OUTROS sites e precisam ser baixados manualmente:");
    for (const auto& l : info.external_links) log("  - " + l.title + ": " + l.url);
    ui_.mostrar_externos(info.external_links);
  }
  concluir(st);
}

// Downloads and installs a list of ids as one installation and returns the sum. Trouble with one
// item usually ends just that item; other exceptions end the list after recording what was placed.
// The Gallery passes no main item, so there any id may be skipped.
InstallStats Trabalhos::_baixar_ids_tsr(net::Sessao& s, const std::vector<std::string>& ids,
                                        const std::string& nome,
                                        const std::optional<std::string>& item_principal) {
  InstallStats total;
  std::unordered_set<std::string> ja_baixados;
  {
    const config::Json manifesto = store::load_manifest();
    // The manifest's keys are what matters here: TSR items use the bare id, while CurseForge files
    // carry a "cf:" prefix and so do not collide.
    for (const auto& [k, v] : manifesto.items()) ja_baixados.insert(k);
  }
  const std::string tot = std::to_string(ids.size());
  Log log = log_fn();
  try {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const std::string& iid = ids[i];
      const std::size_t n = i + 1;
      const bool principal = item_principal && iid == *item_principal;
      // With a main item in first place the count of required ones starts after it: the second id
      // (n = 2) is "CC necessário 1". Without one, the first id is already number 1.
      std::string rotulo = principal
                               ? "item principal"
                               : "CC necessário " + std::to_string(item_principal ? n - 1 : n);
      ui_.set_status("Baixando " + std::to_string(n) + " de " + tot + " (" + rotulo + ")…",
                     COR_TRABALHANDO);
      log("[" + std::to_string(n) + "/" + tot + "] Baixando item " + iid + "…");
      // The main item is downloaded even if the manifest has it; the skip is for the others.
      if (!principal && ja_baixados.count(iid)) {
        log("    já foi baixado antes — pulando.");
        continue;
      }
      std::filesystem::path arquivo;
      try {
        arquivo = tsr::download_item(s, iid, config::DOWNLOADS_DIR(), log);
      } catch (const tsr::TsrError& e) {
        log("    ERRO: " + mensagem_de(e));
        continue;
      } catch (const net::TransporteError& e) {
        if (e.tipo != net::TransporteError::Tipo::desafio) throw;
        // One item going to the browser does not stop the list. The hand-off carries the name of
        // the whole installation, so _trabalho_baixado later adds the file to the same registry
        // entry, and its key leads to the same manifest record.
        entregar_ao_navegador(
            {.tipo = "tsr",
             .chave = iid,
             .nome = nome,
             .pagina = tsr::pagina_do_item(iid),
             .palavras = {iid}},
            "    O The Sims Resource pediu uma verificação anti-robô para o item " + iid + ".");
        continue;
      }
      InstallStats st;
      try {
        installer::install_path(arquivo, nome, log, st);
      } catch (const InstallError& e) {
        // st is filled through a reference, so it holds what was placed before the failure and has
        // to be added on this path too.
        _somar_stats(total, st);
        log("    ERRO ao instalar: " + mensagem_de(e));
        continue;
      } catch (...) {
        // Must come before the rethrow, because the outer handler records total and would
        // otherwise miss this item's files.
        _somar_stats(total, st);
        throw;
      }
      _somar_stats(total, st);
      const std::string salvo = text::path_to_utf8(arquivo.filename());
      // Written after a successful install and not after the download: an item that failed to
      // install is tried again next time.
      store::atualizar_manifest([&](config::Json& m) { m[iid] = salvo; });
      // A repeat of this id later in the same list is skipped.
      ja_baixados.insert(iid);
    }
  } catch (...) {
    // The job ends here, but what was placed so far can still be uninstalled.
    registrar(nome, total, origem_);
    throw;
  }
  return total;
}

namespace {

const char* const INESPERADA_GALERIA = "Resposta inesperada da Galeria.";

// A member that is text, or nothing when missing or null; anything else is an
// answer we do not understand.
std::optional<std::string> texto_opcional(const nlohmann::json& o, const char* k,
                                          const char* erro) {
  auto it = o.find(k);
  if (it == o.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw galeria::GaleriaError(erro);
  return it->get<std::string>();
}

}  // namespace

// Reads the creator's description and sorts its links three ways: TSR items are installed by this
// job, CurseForge mods and direct files are queued as jobs of their own, and the rest is shown for
// manual download.
void Trabalhos::_trabalho_galeria(const std::string& slug) {
  ui_.set_status("Consultando a Galeria…", COR_TRABALHANDO);
  origem_ = "https://www." + config::ambiente().ea_domain +
            "/games/the-sims/the-sims-4/gallery/item/" + slug;
  nlohmann::json item = galeria::fetch_item(slug);
  // A missing, null or empty name ends up the same here and gets the general name on the next
  // line.
  std::string nome = texto_opcional(item, "name", INESPERADA_GALERIA).value_or("");
  if (nome.empty()) nome = "Item da Galeria";
  std::string criador;
  if (auto c = item.find("creator"); c != item.end() && !c->is_null()) {
    if (!c->is_object()) throw galeria::GaleriaError(INESPERADA_GALERIA);
    criador = texto_opcional(*c, "username", INESPERADA_GALERIA).value_or("");
  }
  if (criador.empty()) criador = "?";
  log("\n=== Galeria: " + nome + " (por " + criador + ") ===");
  if (auto p = item.find("requiredPacks"); p != item.end() && !p->is_null()) {
    if (!p->is_array()) throw galeria::GaleriaError(INESPERADA_GALERIA);
    std::string linha;
    bool primeiro = true;
    for (const auto& pack : *p) {
      if (!pack.is_object()) throw galeria::GaleriaError(INESPERADA_GALERIA);
      // Stays "?" when the pack has neither a display name nor a code. A display name that is
      // present but null gives an empty text and does not fall back to the code.
      std::string mostra = "?";
      if (pack.contains("displayName"))
        mostra = texto_opcional(pack, "displayName", INESPERADA_GALERIA).value_or("");
      else if (pack.contains("packCode"))
        mostra = texto_opcional(pack, "packCode", INESPERADA_GALERIA).value_or("");
      // An empty name keeps its place in the list.
      linha += (primeiro ? "" : ", ") + mostra;
      primeiro = false;
    }
    if (!p->empty()) log("Pacotes necessários: " + linha);
  }
  log("Lembrete: o Sim/lote em si você baixa DENTRO do jogo, na Galeria. Aqui eu procuro na "
      "descrição "
      "do criador os links de CC citados.");
  // Trimmed first, so a description made of blanks counts as empty.
  std::string desc =
      text::trim_unicode(texto_opcional(item, "description", INESPERADA_GALERIA).value_or(""));
  if (desc.empty()) {
    log("Este item não tem descrição — nada de CC para buscar.");
    ui_.set_status("Pronto.");
    return;
  }
  log("\nDescrição do criador:\n" + desc + "\n");
  auto links = galeria::extract_links(desc);
  if (links.empty()) {
    log("Nenhum link encontrado na descrição. Se o criador citou nomes de CC (sem link), "
        "procure-os "
        "manualmente no Google/TSR.");
    ui_.set_status("Pronto.");
    return;
  }
  const auto& amb = config::ambiente();
  std::vector<std::string> ids;
  std::size_t autos = 0;
  std::vector<ExternalLink> externos;
  for (const auto& link : links) {
    std::string baixo = text::lower_ascii(link);
    if (baixo.find(amb.tsr_domain) != std::string::npos) {
      auto id = tsr::parse_item_id(link);
      // Repeated ids are dropped while the order of the description is kept.
      if (id && std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
      continue;
    }
    if (baixo.find(amb.cf_domain) != std::string::npos) {
      // A CurseForge link that cannot be parsed falls through to the extension test and, failing
      // that, to the manual list.
      if (auto ref = curseforge::parse_url(link)) {
        // This runs on the worker thread, so the job is just appended and starts after the Gallery
        // job is over.
        _enfileirar(Job{"curseforge", CurseForgeRef{ref->first, ref->second}},
                    "mod do CurseForge (da descrição)");
        ++autos;
        continue;
      }
    }
    if (direto::EXTS_CONHECIDAS.count(extensao_do_link(link))) {
      _enfileirar(Job{"direto", link}, "arquivo direto (da descrição)");
      ++autos;
      continue;
    }
    // No title is known for such a link, so the address serves as both title and url.
    externos.push_back({link, link});
  }
  log("Encontrei " + std::to_string(links.size()) + " link(s): " + std::to_string(ids.size()) +
      " do TSR, " + std::to_string(autos) + " de download automático (entraram na fila) e " +
      std::to_string(externos.size()) + " que precisam de download manual.");
  InstallStats st;
  const std::string instalacao = "Galeria - " + nome;
  if (!ids.empty()) {
    ui_.set_status("Conectando ao The Sims Resource…", COR_TRABALHANDO);
    auto s = tsr::new_session();
    st = _baixar_ids_tsr(*s, ids, instalacao);
    registrar(instalacao, st, origem_);
  }
  log(linha_conclusao(st));
  if (!externos.empty()) {
    log("\nATENÇÃO: " + std::to_string(externos.size()) +
        " link(s) são de OUTROS sites e precisam ser baixados manualmente:");
    for (const auto& l : externos) log("  - " + l.url);
    ui_.mostrar_externos(externos);
  }
  // If no TSR item was found, the real installs are in other jobs or left to the player, so zero
  // files here is not worth a warning.
  concluir(st, "Pronto. Instalação concluída!", !ids.empty());
}

// Looks for the file in three ways: the project data first, the official API if that asks for a
// browser check and the player has a key, and the browser otherwise. The download itself can still
// end in the browser when the file host refuses.
void Trabalhos::_trabalho_curseforge(const CurseForgeRef& dados) {
  ui_.set_status("Consultando o CurseForge…", COR_TRABALHANDO);
  origem_ = config::ambiente().cf_site + "/" + dados.projeto;
  const std::optional<std::string> chave_api = config::chave_curseforge();
  // Takes the last part of the project path: "sims4/mods/exemplo" gives "exemplo". Without a
  // slash, rfind returns npos, npos + 1 wraps to 0, and the whole text is kept.
  const std::string slug = dados.projeto.substr(dados.projeto.rfind('/') + 1);
  std::string nome;
  long long file_id = 0;
  std::string arquivo, versao, url_oficial;
  // The file's page in the browser, once the file is known.
  auto entregar_arquivo = [&](const std::string& motivo) {
    // Captures by reference, so name, id and file name are those known when it is called; calling
    // it before they are set would send the player to file 0.
    entregar_ao_navegador(
        {.tipo = "curseforge",
         .chave = "cf:" + std::to_string(file_id),
         .nome = nome,
         .pagina = curseforge::pagina_do_projeto(dados.projeto, std::to_string(file_id)),
         .arquivo_esperado = arquivo,
         .palavras = navegador::palavras_de(slug)},
        motivo);
  };
  try {
    nlohmann::json proj = curseforge::fetch_project(dados.projeto);
    if (auto t = proj.find("title"); t != proj.end() && t->is_string())
      nome = t->get<std::string>();
    if (nome.empty()) nome = slug;
    log("\n=== CurseForge: " + nome + " ===");
    std::tie(file_id, arquivo) = curseforge::pick_file(proj, dados.file_id);
    if (auto d = proj.find("download"); d != proj.end() && d->is_object()) {
      if (auto v = d->find("display"); v != d->end() && v->is_string())
        versao = v->get<std::string>();
    }
  } catch (const net::TransporteError& e) {
    if (e.tipo != net::TransporteError::Tipo::desafio) throw;
    if (!chave_api) {
      // The file is not known yet, so the name is the slug and the key exists only if the link
      // carried a file id. With an empty key, _trabalho_baixado writes nothing to the manifest.
      entregar_ao_navegador(
          {.tipo = "curseforge",
           .chave = dados.file_id ? "cf:" + *dados.file_id : "",
           .nome = slug,
           .pagina = curseforge::pagina_do_projeto(dados.projeto, dados.file_id),
           .palavras = navegador::palavras_de(slug)},
          "O CurseForge pediu uma verificação anti-robô que só o seu navegador consegue fazer.");
      return;
    }
    // With the player's key, the official API says the same.
    auto oficial = curseforge::via_api_oficial(dados.projeto, dados.file_id, *chave_api);
    nome = oficial.titulo.empty() ? slug : oficial.titulo;
    log("\n=== CurseForge: " + nome + " ===");
    file_id = oficial.file_id;
    arquivo = oficial.nome;
    url_oficial = oficial.url;
    // Without a download address from the API, the file's page is opened in the browser.
    if (url_oficial.empty()) {
      entregar_arquivo("O criador deste mod só permite baixar pelo site do CurseForge.");
      return;
    }
  }
  // The version shown falls back to the file name, as on the API route, which sets no version.
  if (versao.empty()) versao = arquivo;
  log("Versão: " + versao);
  ui_.set_status("Baixando " + nome + "…", COR_TRABALHANDO);
  std::filesystem::path salvo;
  try {
    salvo = curseforge::download(file_id, arquivo, config::DOWNLOADS_DIR(), log_fn(), chave_api,
                                 url_oficial);
  } catch (const curseforge::CdnError& e) {
    // Just these two refusals are taken to the browser; another status is an error of the job.
    if (e.status != 401 && e.status != 403) throw;
    // The file host serves only through CurseForge's own site: the browser fetches it.
    entregar_arquivo(std::string("    ") + e.what());
    return;
  } catch (const net::TransporteError& e) {
    if (e.tipo != net::TransporteError::Tipo::desafio) throw;
    entregar_arquivo("    O CurseForge pediu uma verificação anti-robô para entregar o arquivo.");
    return;
  }
  // Records the install itself only when it throws; on success the registry is written below,
  // after the manifest.
  const InstallStats st = instalar_registrando(salvo, nome);
  const std::string chave = "cf:" + std::to_string(file_id);
  const std::string arquivo_salvo = text::path_to_utf8(salvo.filename());
  store::atualizar_manifest([&](config::Json& m) { m[chave] = arquivo_salvo; });
  registrar(nome, st, origem_);
  log(linha_conclusao(st));
  concluir(st);
}

// Installs one file and, if that fails or is cancelled, records what was already placed before
// passing the exception on. On a normal return the caller must call registrar itself.
InstallStats Trabalhos::instalar_registrando(const std::filesystem::path& arquivo,
                                             const std::string& nome) {
  InstallStats st;
  try {
    installer::install_path(arquivo, nome, log_fn(), st);
  } catch (...) {
    registrar(nome, st, origem_);  // what was placed before the failure
    throw;
  }
  return st;
}

// Downloads the link and installs the file under its saved name. A link that opens a page goes to
// the browser; another DiretoError ends with an "AVISO" line and a manual-download status, not as
// an error.
void Trabalhos::_trabalho_direto(const std::string& url) {
  ui_.set_status("Baixando do link…", COR_TRABALHANDO);
  origem_ = url;
  log("\n=== Download direto ===\n" + url);
  std::filesystem::path salvo;
  try {
    salvo = direto::download(url, config::DOWNLOADS_DIR(), log_fn());
  } catch (const direto::DiretoError& e) {
    if (e.pagina) {
      // Neither a name nor a key is known: messages show the page address instead, and the
      // installation is later named after the file that arrives.
      entregar_ao_navegador({.tipo = "direto",
                             .pagina = url,
                             .arquivo_esperado = arquivo_do_link(url),
                             .palavras = palavras_do_caminho(url)},
                            "AVISO: Esse link abre uma página, não um arquivo.");
      return;
    }
    log(std::string("AVISO: ") + e.what());
    ui_.set_status("Esse link precisa de download manual.", COR_AVISO);
    return;
  }
  std::string nome = text::sem_extensao(text::path_to_utf8(salvo.filename()));
  const InstallStats st = instalar_registrando(salvo, nome);
  registrar(nome, st, origem_);
  log(linha_conclusao(st));
  concluir(st);
}

// ---------------------------------------------------------------- the browser

namespace {

// Hand-offs made from a plain link have no name, so messages show their page.
std::string nome_da_entrega(const navegador::Entrega& e) {
  return e.nome.empty() ? e.pagina : e.nome;
}

}  // namespace

// Opens the page and adds the item to the waiting list. The calling job then returns without
// concluir, so the waiting status is not replaced by a success text.
void Trabalhos::entregar_ao_navegador(navegador::Entrega e, const std::string& motivo) {
  log(motivo);
  log("Abri a página no seu navegador. Clique em Download lá; quando o arquivo terminar de "
      "baixar, eu instalo sozinho.");
  log("    " + e.pagina);
  ui_.abrir_no_navegador(e.pagina);
  // e is moved away here, so its page has to be logged and opened before this line.
  entregas_.adicionar(std::move(e));
  mostrar_espera();
}

// Waits for a download without opening a page. Words from both the name and the link's path are
// kept for recognising the file. With no key set, nothing goes to the manifest when it arrives.
void Trabalhos::esperar_download_externo(const std::string& url, const std::string& nome) {
  std::vector<std::string> palavras = navegador::palavras_de(nome);
  for (auto& w : palavras_do_caminho(url)) palavras.push_back(std::move(w));
  entregas_.adicionar({.tipo = "externo",
                       .nome = nome,
                       .pagina = url,
                       .arquivo_esperado = arquivo_do_link(url),
                       .palavras = std::move(palavras)});
  ui_.log("Quando o download de " + (nome.empty() ? url : nome) +
          " terminar no navegador, eu instalo sozinho.");
  mostrar_espera();
}

// With nothing pending it leaves the status as it is, so callers that need "Pronto." set it
// themselves.
void Trabalhos::mostrar_espera() {
  std::size_t n = entregas_.quantas();
  if (n == 0) return;
  ui_.set_status("Aguardando o download no navegador… (" + std::to_string(n) +
                     (n == 1 ? " pendente)" : " pendentes)"),
                 COR_AVISO);
}

void Trabalhos::cancelar_entregas() {
  for (const auto& e : entregas_.cancelar_todas()) {
    ui_.log("Parei de esperar o download de " + nome_da_entrega(e) + ".");
  }
  // The status is reset only when idle, so the text of a running job is not overwritten.
  if (!ocupado()) ui_.set_status("Pronto.");
}

void Trabalhos::cancelar_entrega(int id) {
  // An id that is no longer waiting gives no message, but the status is still brought up to date
  // below.
  if (auto e = entregas_.cancelar(id)) {
    ui_.log("Parei de esperar o download de " + nome_da_entrega(*e) + ".");
  }
  if (entregas_.quantas() > 0)
    mostrar_espera();
  else if (!ocupado())
    ui_.set_status("Pronto.");
}

// Loads the hand-offs saved on disk and returns the moment from which downloads should count: the
// oldest page still waiting, or now if there is none. At 12:00, with pages opened at 11:50 and
// 11:40, it returns 11:40, the start time then given to the folder watcher.
navegador::Relogio::time_point Trabalhos::retomar_entregas(navegador::Relogio::time_point agora) {
  auto salvas =
      navegador::de_json(store::ler_objeto_json(config::ENTREGAS_FILE()).value_or(config::Json()));
  auto desde = agora;
  if (salvas.empty()) return desde;
  // Expired ones are restored as well, so that expirar_entregas below drops them and tells the
  // player.
  entregas_.restaurar(salvas);
  for (const auto& e : salvas) {
    if (agora - e.quando >= navegador::ESPERA_ENTREGA) continue;  // expired below
    const auto min = std::chrono::duration_cast<std::chrono::minutes>(agora - e.quando).count();
    // If the clock was set back, the age would be negative; it is shown as 0.
    ui_.log("Ainda espero o download de " + nome_da_entrega(e) + " (página aberta há " +
            std::to_string(std::max<long long>(0, min)) + " min).");
    desde = std::min(desde, e.quando);
  }
  expirar_entregas(agora);
  mostrar_espera();
  return desde;
}

// The watch thread calls this on each turn, about once a second. The status changes only when
// something expired; otherwise it would keep overwriting other texts.
void Trabalhos::expirar_entregas(navegador::Relogio::time_point agora) {
  auto velhas = entregas_.expirar(agora);
  for (const auto& e : velhas) {
    ui_.log("Desisti de esperar o download de " + nome_da_entrega(e) +
            " (30 minutos sem o arquivo). Se ainda quiser, baixe pelo navegador e use o botão "
            "“Instalar arquivos do PC…”.");
  }
  if (!velhas.empty()) {
    if (entregas_.quantas() > 0)
      mostrar_espera();
    else if (!ocupado())
      ui_.set_status("Pronto.");
  }
}

// Replaces and destroys the previous watcher, so it must not run while verificar_downloads is
// using one. The new one is built before the lock is taken, which keeps the lock short.
void Trabalhos::vigiar_downloads(const std::filesystem::path& pasta,
                                 navegador::Relogio::time_point inicio) {
  auto novo = std::make_unique<navegador::VigiaDownloads>(pasta, inicio);
  std::lock_guard g(vigia_mx_);
  vigia_ = std::move(novo);
}

bool Trabalhos::vigiando() {
  std::lock_guard g(vigia_mx_);
  return vigia_ != nullptr;
}

// Call it once: assigning to vigia_thread_ while it is still running would end the program. Saved
// hand-offs are restored before the thread starts, so its first look at the folder already has
// them to match.
void Trabalhos::iniciar_vigia(std::function<bool()> tudo) {
  vigia_desde_ = retomar_entregas(navegador::Relogio::now());
  vigia_thread_ = std::thread([this, tudo = std::move(tudo)] {
    for (;;) {
      const auto agora = navegador::Relogio::now();
      // The folder may not exist yet, so it is tried again on each turn. vigia_desde_ keeps the
      // first start time, however late the folder appears.
      if (!vigiando()) {
        const std::filesystem::path pasta = config::pasta_downloads();
        std::error_code ec;
        if (std::filesystem::is_directory(pasta, ec)) vigiar_downloads(pasta, vigia_desde_);
      }
      // The option is asked again on each turn, so a change takes effect without a restart; an
      // empty function counts as off.
      verificar_downloads(agora, tudo && tudo());
      // Comes after the folder check, so a file that arrives just as its wait runs out is matched
      // before the hand-off is dropped.
      expirar_entregas(agora);
      std::unique_lock g(vigia_mx_);
      // Sleeps up to a second, less when woken or stopped. Both flags are tested under the mutex,
      // so a wake sent while the folder was being checked ends this wait at once and is not lost.
      vigia_cv_.wait_for(g, std::chrono::seconds(1),
                         [this] { return vigia_parar_ || vigia_acordar_; });
      if (vigia_parar_) return;
      vigia_acordar_ = false;
    }
  });
}

// Asks for a check of the folder now instead of at the end of the one-second wait.
void Trabalhos::acordar_vigia() {
  {
    std::lock_guard g(vigia_mx_);
    vigia_acordar_ = true;
  }
  vigia_cv_.notify_all();
}

// Passes the new files to arquivo_baixado and explains the ones it leaves alone. The lock covers
// just the reading of the pointer, so vigiando() is not held up while the folder is checked.
void Trabalhos::verificar_downloads(navegador::Relogio::time_point agora, bool tudo) {
  navegador::VigiaDownloads* vigia = nullptr;
  {
    std::lock_guard g(vigia_mx_);
    vigia = vigia_.get();  // replaced only before the watch thread starts
  }
  if (!vigia) return;
  for (const auto& p : vigia->verificar(agora)) arquivo_baixado(p.caminho, tudo, p.escrito);
  // If nothing is awaited and the install-everything option is off, the player's other downloads
  // are passed over without a word.
  const bool avisar = tudo || entregas_.quantas() > 0;
  auto nome = [](const std::filesystem::path& p) {
    return text::para_log(text::path_to_utf8(p.filename()));
  };
  for (const auto& p : vigia->ignorados()) {
    if (avisar) ui_.log("Deixei " + nome(p) + " na pasta de downloads: não é arquivo do jogo.");
  }
  for (const auto& p : vigia->nao_regulares()) {
    if (avisar) {
      ui_.log("Deixei " + nome(p) +
              " na pasta de downloads: não é um arquivo comum (é um atalho, uma pasta ou um "
              "dispositivo).");
    }
  }
  for (const auto& p : vigia->danificados()) {
    if (avisar) {
      ui_.log("O arquivo " + nome(p) +
              " na pasta de downloads está danificado ou incompleto; se o navegador terminar ou "
              "baixar de novo, eu olho outra vez.");
    }
  }
}

// Decides what happens to a finished download: queue it, ask the player, or leave it. Returns true
// when it was queued or a question was asked.
bool Trabalhos::arquivo_baixado(const std::filesystem::path& arquivo, bool tudo,
                                navegador::Relogio::time_point chegou) {
  const std::string nome = text::path_to_utf8(arquivo.filename());
  if (!tudo && entregas_.quantas() == 0) return false;
  auto a = entregas_.atribuir(nome, platform::origem_download(arquivo), chegou);
  using Como = navegador::Atribuicao::Como;
  if (a.como == Como::ambigua) {
    // Never a guess: the player says which item it is.
    ui_.log("O arquivo " + text::para_log(nome) +
            " chegou e pode ser de mais de um item que estou esperando; escolha na janela que "
            "abri.");
    // The full path goes along because the answer comes back through escolher_item, which needs it
    // to queue the file.
    ui_.perguntar_item(text::path_to_utf8(arquivo), a.candidatas);
    return true;
  }
  if (a.como == Como::nenhuma && !tudo) {
    ui_.log("Deixei " + text::para_log(nome) +
            " na pasta de downloads: não parece ser de nenhum item que estou esperando. (Para "
            "instalar tudo o que baixar, marque “Instalar o que eu baixar no navegador”.)");
    return false;
  }
  // With the install-everything option on, a file that matched no item gets here too and is
  // installed under its own name.
  ArquivoBaixado b{text::path_to_utf8(arquivo), a.entrega};
  _enfileirar(Job{"baixado", b}, "arquivo baixado pelo navegador (" + text::para_log(nome) + ")");
  return true;
}

// Takes the player's answer: a negative id leaves the file, 0 installs it under its own name, and
// a positive id is the hand-off it belongs to.
void Trabalhos::escolher_item(const std::string& arquivo, int id) {
  const std::string nome = text::para_log(text::nome_arquivo(arquivo));
  if (id < 0) {
    ui_.log("Deixei " + nome + " na pasta de downloads, como você pediu.");
    return;
  }
  std::optional<navegador::Entrega> e;
  if (id > 0) {
    // The item may have expired or been cancelled while the window was open. The file is then
    // still installed, without a hand-off.
    e = entregas_.reservar(id);
    if (!e) {
      ui_.log("O item escolhido para " + nome +
              " já não está sendo esperado; instalo com o "
              "próprio nome.");
    }
  }
  _enfileirar(Job{"baixado", ArquivoBaixado{arquivo, e}},
              "arquivo baixado pelo navegador (" + nome + ")");
}

// Installs a file fetched by the browser and closes its hand-off, if it has one. The hand-off ends
// only after the install was recorded; a failure puts it back to waiting.
void Trabalhos::_trabalho_baixado(const ArquivoBaixado& dados) {
  const std::filesystem::path arquivo = text::to_path(dados.caminho);
  const std::string nome_arquivo = text::path_to_utf8(arquivo.filename());
  const auto& e = dados.entrega;
  // The hand-off's name is preferred, so the file joins the registry entry the original job would
  // have used. Otherwise the file's own name is used, passed through nome_de_download.
  const std::string nome =
      e && !e->nome.empty() ? e->nome
                            : text::sem_extensao(text::nome_de_download(nome_arquivo, "Sem nome"));
  // Without a hand-off the origin is the file's path on disk.
  origem_ = e ? e->pagina : dados.caminho;
  log("\n=== Baixado pelo navegador: " + text::para_log(nome_arquivo) + " ===");
  if (e) log("É o download que eu estava esperando: " + nome_da_entrega(*e) + ".");
  ui_.set_status("Instalando " + text::para_log(nome_arquivo) + "…", COR_TRABALHANDO);
  InstallStats st;
  try {
    // The player's file stays where the browser put it: it is copied.
    st = instalar_registrando(arquivo, nome);
  } catch (...) {
    // The hand-off waits for a good file again.
    if (e) entregas_.liberar(e->id);
    throw;
  }
  // The key is the one a direct download would have written, so a TSR item that came through the
  // browser is also skipped when a later list needs it.
  if (e && !e->chave.empty()) {
    const std::string chave = e->chave;
    store::atualizar_manifest([&](config::Json& m) { m[chave] = nome_arquivo; });
  }
  registrar(nome, st, origem_);
  // Installed: that hand-off ends, whichever way its file was recognised.
  if (e) entregas_.concluir(e->id);
  log(linha_conclusao(st));
  concluir(st);
  // Reached only after a successful install, as failures leave through the rethrow above.
  ui_.instalado_do_navegador();
}

}  // namespace lurvana
