// SPDX-License-Identifier: GPL-3.0-or-later
#include "lurvana/andamento.h"

#include <cmath>
#include <cstdio>

#include "lurvana/limites.h"

namespace lurvana {

namespace {
thread_local Andamento* atual = nullptr;

std::string com_virgula(double v, int casas) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", casas, v);
  std::string s = buf;
  for (char& c : s) {
    if (c == '.') c = ',';
  }
  return s;
}
}  // namespace

Andamento* andamento_atual() { return atual; }
void definir_andamento(Andamento* a) { atual = a; }

bool cancelamento_pedido() { return atual && atual->cancelar.load(); }

void verificar_cancelamento() {
  if (cancelamento_pedido()) throw CanceladoError();
}

void relatar(const std::string& texto, std::optional<double> fracao) {
  if (atual && atual->relatar) atual->relatar(texto, fracao);
}

std::string tamanho_legivel(long long bytes) {
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  if (bytes < 1000LL * 1000) return com_virgula(static_cast<double>(bytes) / 1e3, 0) + " KB";
  if (bytes < 1000LL * 1000 * 1000) return com_virgula(static_cast<double>(bytes) / 1e6, 1) + " MB";
  return com_virgula(static_cast<double>(bytes) / 1e9, 2) + " GB";
}

std::optional<std::pair<std::string, std::optional<double>>> MedidorDownload::amostra(
    Relogio::time_point agora, long long recebidos, long long total, bool fim) {
  if (!inicio_) {
    inicio_ = agora;
    ultima_amostra_ = agora;
  }
  // Smoothed speed: an exponential average over samples at least 200 ms apart.
  const double dt = std::chrono::duration<double>(agora - *ultima_amostra_).count();
  if (dt >= 0.2) {
    const double v = static_cast<double>(recebidos - bytes_anteriores_) / dt;
    velocidade_ = velocidade_ == 0 ? v : 0.7 * velocidade_ + 0.3 * v;
    bytes_anteriores_ = recebidos;
    ultima_amostra_ = agora;
  }
  if (!fim && ultimo_texto_ && agora - *ultimo_texto_ < limites::PROGRESSO_INTERVALO)
    return std::nullopt;
  ultimo_texto_ = agora;
  std::string t = "Baixando " + nome_ + " — ";
  std::optional<double> fracao;
  if (total > 0) {
    double f = std::min(1.0, static_cast<double>(recebidos) / static_cast<double>(total));
    fracao = f;
    t += tamanho_legivel(recebidos) + " de " + tamanho_legivel(total) + " (" +
         std::to_string(static_cast<int>(std::floor(f * 100))) + "%)";
  } else {
    t += tamanho_legivel(recebidos);
  }
  if (velocidade_ > 0) {
    t += " · " + tamanho_legivel(static_cast<long long>(velocidade_)) + "/s";
    if (total > 0 && recebidos < total) {
      long long faltam =
          static_cast<long long>(std::ceil(static_cast<double>(total - recebidos) / velocidade_));
      t += faltam >= 60 ? " · faltam " + std::to_string(faltam / 60) + " min " +
                              std::to_string(faltam % 60) + " s"
                        : " · faltam " + std::to_string(faltam) + " s";
    }
  }
  return std::make_pair(t, fracao);
}

}  // namespace lurvana
