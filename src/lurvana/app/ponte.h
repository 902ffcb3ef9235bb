// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way from the job layer to the window. Log lines, status changes,
// progress and requests for windows come from any thread into one ordered
// queue; the UI thread takes them out in time slices (no turn holds the
// window for more than about 40 ms) and applies them in the order they were
// posted, so the last word on the status line is always the last one said.
#include <QObject>
#include <QString>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lurvana/browser/entregas.h"
#include "lurvana/jobs/resultado.h"
#include "lurvana/sites/links.h"

namespace lurvana::app {

class Ponte : public QObject {
  Q_OBJECT
 public:
  // What the UI thread does with each kind of event.
  class Destino {
   public:
    virtual ~Destino() = default;
    virtual void mostrar_linhas(const QString& texto) = 0;  // several lines, each ending "\n"
    virtual void mostrar_status(const QString& texto, const QString& cor) = 0;
    // Nothing: the job ended and the bar goes away.
    virtual void mostrar_progresso(const std::optional<QString>& texto,
                                   std::optional<double> fracao) = 0;
    virtual void abrir_externos(const std::vector<ExternalLink>& links) = 0;
    virtual void abrir_url(const QString& url) = 0;
    virtual void abrir_pergunta(const std::string& arquivo,
                                const std::vector<navegador::Entrega>& opcoes) = 0;
    virtual void pedir_atencao() = 0;
    virtual void oferecer_ativar_mods() = 0;
    virtual void job_terminou(const Resultado& r) = 0;
  };

  Ponte(Destino& destino, QObject* pai);

  // Any thread; never blocks for long.
  void linha(std::string texto);
  void status(std::string texto, std::string cor);
  void progresso(std::string texto, std::optional<double> fracao);
  void fim_progresso();
  void externos(std::vector<ExternalLink> links);
  void abrir(std::string url);
  void perguntar(std::string arquivo, std::vector<navegador::Entrega> opcoes);
  void atencao();
  void mods_desligados();
  void terminou(Resultado r);

  // UI thread: applies one time slice of what is queued; true when more waits.
  bool despejar();
  // The longest single turn so far, in milliseconds (benchmarks).
  double maior_turno_ms = 0;

 private:
  struct Linha {
    std::string texto;
  };
  struct Status {
    std::string texto, cor;
  };
  struct Progresso {
    std::optional<std::string> texto;  // nothing: ended
    std::optional<double> fracao;
  };
  struct Externos {
    std::vector<ExternalLink> links;
  };
  struct Abrir {
    std::string url;
  };
  struct Pergunta {
    std::string arquivo;
    std::vector<navegador::Entrega> opcoes;
  };
  struct Atencao {};
  struct ModsDesligados {};
  struct Terminou {
    Resultado r;
  };
  using Evento = std::variant<Linha, Status, Progresso, Externos, Abrir, Pergunta, Atencao,
                              ModsDesligados, Terminou>;

  // Anything but a log line is applied soon, not at the next turn of 150 ms.
  void por(Evento e, bool logo);
  void turno();
  void aplicar(Evento& e);

  Destino& destino_;
  std::mutex mx_;
  std::deque<Evento> fila_;
  bool agendado_ = false;  // a prompt turn is already on its way
};

}  // namespace lurvana::app
