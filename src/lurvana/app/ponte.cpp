// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/app/ponte.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "lurvana/limites.h"
#include "lurvana/visitante.h"

namespace lurvana::app {

namespace {

constexpr int INTERVALO_MS = static_cast<int>(limites::PONTE_INTERVALO.count());

}  // namespace

Ponte::Ponte(Destino& destino, QObject* pai) : QObject(pai), destino_(destino) {
  QTimer::singleShot(INTERVALO_MS, this, [this] { turno(); });
}

void Ponte::por(Evento e, bool logo) {
  bool agendar = false;
  {
    std::lock_guard g(mx_);
    // Only the latest progress matters: a newer one replaces one not yet shown.
    if (std::holds_alternative<Progresso>(e) && !fila_.empty() &&
        std::holds_alternative<Progresso>(fila_.back()))
      fila_.back() = std::move(e);
    else
      fila_.push_back(std::move(e));
    if (logo && !agendado_) agendado_ = agendar = true;
  }
  if (agendar) {
    QPointer<Ponte> eu(this);
    QMetaObject::invokeMethod(
        this,
        [eu] {
          if (!eu) return;
          {
            std::lock_guard g(eu->mx_);
            eu->agendado_ = false;
          }
          while (eu->despejar()) {
          }
        },
        Qt::QueuedConnection);
  }
}

void Ponte::linha(std::string texto) { por(Linha{std::move(texto)}, false); }
void Ponte::status(std::string texto, std::string cor) {
  por(Status{std::move(texto), std::move(cor)}, true);
}
void Ponte::progresso(std::string texto, std::optional<double> fracao) {
  por(Progresso{std::move(texto), fracao}, false);
}
void Ponte::fim_progresso() { por(Progresso{std::nullopt, std::nullopt}, true); }
void Ponte::externos(std::vector<ExternalLink> links) { por(Externos{std::move(links)}, true); }
void Ponte::abrir(std::string url) { por(Abrir{std::move(url)}, true); }
void Ponte::perguntar(std::string arquivo, std::vector<navegador::Entrega> opcoes) {
  por(Pergunta{std::move(arquivo), std::move(opcoes)}, true);
}
void Ponte::atencao() { por(Atencao{}, true); }
void Ponte::mods_desligados() { por(ModsDesligados{}, true); }
void Ponte::terminou(Resultado r) { por(Terminou{std::move(r)}, true); }

void Ponte::turno() {
  const bool resta = despejar();
  QTimer::singleShot(resta ? 0 : INTERVALO_MS, this, [this] { turno(); });
}

bool Ponte::despejar() {
  const auto inicio = std::chrono::steady_clock::now();
  bool resta = false;
  for (;;) {
    // Consecutive log lines go in one piece; any other event alone.
    std::vector<Evento> lote;
    {
      std::lock_guard g(mx_);
      while (!fila_.empty() && lote.size() < limites::PONTE_LOTE_LINHAS) {
        const bool eh_linha = std::holds_alternative<Linha>(fila_.front());
        if (!lote.empty() && (!eh_linha || !std::holds_alternative<Linha>(lote.back()))) break;
        lote.push_back(std::move(fila_.front()));
        fila_.pop_front();
        if (!eh_linha) break;
      }
      resta = !fila_.empty();
    }
    if (lote.empty()) break;
    if (std::holds_alternative<Linha>(lote.front())) {
      QString texto;
      for (const auto& e : lote) texto += QString::fromStdString(std::get<Linha>(e).texto) + "\n";
      destino_.mostrar_linhas(texto);
    } else {
      aplicar(lote.front());
    }
    if (!resta || std::chrono::steady_clock::now() - inicio >= limites::PONTE_TURNO) break;
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count();
  maior_turno_ms = std::max(maior_turno_ms, ms);
  return resta;
}

void Ponte::aplicar(Evento& e) {
  std::visit(Visitante{
                 [](Linha&) {},
                 [this](Status& s) {
                   destino_.mostrar_status(QString::fromStdString(s.texto),
                                           QString::fromStdString(s.cor));
                 },
                 [this](Progresso& p) {
                   std::optional<QString> t;
                   if (p.texto) t = QString::fromStdString(*p.texto);
                   destino_.mostrar_progresso(t, p.fracao);
                 },
                 [this](Externos& x) { destino_.abrir_externos(x.links); },
                 [this](Abrir& a) { destino_.abrir_url(QString::fromStdString(a.url)); },
                 [this](Pergunta& p) { destino_.abrir_pergunta(p.arquivo, p.opcoes); },
                 [this](Atencao&) { destino_.pedir_atencao(); },
                 [this](ModsDesligados&) { destino_.oferecer_ativar_mods(); },
                 [this](Terminou& t) { destino_.job_terminou(t.r); },
             },
             e);
}

}  // namespace lurvana::app
