// SPDX-License-Identifier: GPL-3.0-or-later
// What the player hands the window: pasted links, files from the command line
// or a later start, drops, and files chosen on the PC.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include "lurvana/app/app.h"
#include "lurvana/app/instancia.h"
#include "lurvana/archive/archive.h"
#include "lurvana/config/ambiente.h"
#include "lurvana/store/registro.h"
#include "lurvana/text/texto.h"

namespace lurvana::app {

std::vector<std::string> separar_links(const std::string& texto) {
  std::vector<std::string> out;
  std::size_t inicio = 0;
  while (inicio <= texto.size()) {
    std::size_t fim = texto.find_first_of("\r\n", inicio);
    if (fim == std::string::npos) fim = texto.size();
    std::string linha = text::trim_unicode(texto.substr(inicio, fim - inicio));
    inicio = fim + 1;
    if (linha.empty()) continue;
    // Several addresses on one line are split at white space.
    std::vector<std::string> partes;
    std::u32string u = text::utf8_to_u32(linha);
    std::u32string atual;
    for (char32_t c : u) {
      if (text::espaco_unicode(c)) {
        if (!atual.empty()) partes.push_back(text::u32_to_utf8(atual));
        atual.clear();
      } else {
        atual.push_back(c);
      }
    }
    if (!atual.empty()) partes.push_back(text::u32_to_utf8(atual));
    std::size_t enderecos = 0;
    for (const auto& p : partes) {
      enderecos += text::parece_endereco(p);
    }
    // Words between addresses ("e", "|") are no links.
    if (enderecos >= 2) {
      for (auto& p : partes) {
        if (text::parece_endereco(p)) out.push_back(std::move(p));
      }
    } else {
      out.push_back(linha);
    }
  }
  return out;
}

bool App::instalar_de_novo(const Job& job) {
  const std::string origem = origem_do_job(job);
  if (origem.empty()) return true;
  // The library in memory (a lookup, no file read).
  std::optional<std::pair<std::string, std::string>> ja;
  store::registro().ler([&](const store::Registro& reg, const store::IndiceRegistro&) {
    reg.para_cada([&](const std::string& nome, const store::EntradaRegistro& e) {
      if (!ja && e.origem == origem) ja.emplace(nome, e.data);
    });
  });
  if (!ja) return true;
  const std::string quando =
      ja->second.empty() ? "" : " (instalado em " + store::data_br(ja->second) + ")";
  return dialogos_.pergunta(this, QString::fromUtf8(TITULO),
                            QString::fromStdString("«" + ja->first + "» já está na sua biblioteca" +
                                                   quando + ".\n\nInstalar de novo?"));
}

bool App::enfileirar_texto(const std::string& texto) {
  auto links = separar_links(texto);
  std::vector<std::string> desconhecidos;
  std::size_t enfileirados = 0;
  for (const auto& l : links) {
    auto job = classificar_link(l);
    if (!job) {
      desconhecidos.push_back(l);
      continue;
    }
    if (!instalar_de_novo(job->first)) continue;
    enfileirar(std::move(job->first), job->second);
    ++enfileirados;
  }
  if (!desconhecidos.empty()) {
    std::string msg = sites::mensagem_link_desconhecido();
    if (links.size() > 1) {
      std::string lista;
      for (const auto& d : desconhecidos) lista += "\n• " + d;
      msg = (desconhecidos.size() == links.size()
                 ? "Não reconheci nenhum dos " + std::to_string(links.size()) + " links:"
                 : "Não reconheci " + std::to_string(desconhecidos.size()) + " dos " +
                       std::to_string(links.size()) + " links (os outros entraram na fila):") +
            lista + "\n\n" + msg;
    }
    dialogos_.aviso(this, QString::fromUtf8(TITULO), QString::fromStdString(msg));
  }
  return enfileirados > 0;
}

void App::baixar() {
  std::string texto = text::trim_unicode(entrada->text().toStdString());
  if (texto.empty()) {
    dialogos_.info(this, QString::fromUtf8(TITULO),
                   QString::fromUtf8("Cole o link do Sim, CC ou mod primeiro."));
    return;
  }
  if (enfileirar_texto(texto)) entrada->clear();
}

namespace {

// A path rather than a link or a word: absolute (as the command line's
// arguments are made), never a web address.
bool parece_arquivo(const QString& i) {
  const std::string t = i.trimmed().toStdString();
  if (t.empty() || text::parece_endereco(t)) return false;
  if (i.contains('\n')) return false;
  if (QDir::isAbsolutePath(i.trimmed())) return true;
  const std::string ext = text::extensao(t);
  return t.find(' ') == std::string::npos &&
         (archives::ARCHIVE_EXTS.count(ext) || config::MODS_EXTS.count(ext) ||
          config::TRAY_EXTS.count(ext));
}

}  // namespace

void App::receber(const QStringList& itens) {
  std::vector<std::string> arquivos;
  std::string textos;
  for (const QString& i : argumentos_absolutos(itens)) {
    QFileInfo f(i);
    if (f.isFile()) {
      // As the system writes paths (Qt gives "/" on Windows too).
      arquivos.push_back(text::path_to_utf8(caminho_de(QDir::toNativeSeparators(i))));
    } else if (parece_arquivo(i)) {
      // A file named on the command line or dropped that is not there (or is a folder).
      log((f.isDir() ? "Não instalei " + i.toStdString() + ": é uma pasta, não um arquivo."
                     : "Não encontrei o arquivo " + i.toStdString() +
                           ": ele não existe (foi movido ou apagado?)."));
    } else if (!i.trimmed().isEmpty()) {
      textos += i.toStdString() + "\n";
    }
  }
  if (!arquivos.empty()) {
    std::string desc = std::to_string(arquivos.size()) + " arquivo(s) do PC";
    enfileirar(Job{TrabalhoLocal{std::move(arquivos)}}, desc);
  }
  if (!textos.empty()) enfileirar_texto(textos);
}

void App::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls() || e->mimeData()->hasText()) e->acceptProposedAction();
}

void App::dropEvent(QDropEvent* e) {
  QStringList itens;
  if (e->mimeData()->hasUrls()) {
    for (const QUrl& u : e->mimeData()->urls())
      itens << (u.isLocalFile() ? u.toLocalFile() : u.toString());
  } else {
    itens << e->mimeData()->text();
  }
  e->acceptProposedAction();
  raise();
  activateWindow();
  receber(itens);
}

void App::instalar_local() {
  QStringList escolhidos = dialogos_.abrir_arquivos(
      this, QString::fromUtf8("Escolha os arquivos baixados (zip, rar, package, tray…)"),
      QString::fromUtf8("Arquivos do The Sims 4 (*.zip *.rar *.7z *.package *.ts4script "
                        "*.trayitem *.householdbinary *.hhi *.sgi *.bpi *.blueprint *.rmi "
                        "*.room *.midi);;Todos os arquivos (*.*)"));
  if (escolhidos.isEmpty()) return;
  log("Você escolheu " + std::to_string(escolhidos.size()) + " arquivo(s).");
  std::vector<std::string> caminhos;
  for (const auto& s : escolhidos) caminhos.push_back(QDir::toNativeSeparators(s).toStdString());
  std::string desc = std::to_string(caminhos.size()) + " arquivo(s) do PC";
  enfileirar(Job{TrabalhoLocal{std::move(caminhos)}}, desc);
}

}  // namespace lurvana::app
