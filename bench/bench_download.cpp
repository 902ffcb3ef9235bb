// SPDX-License-Identifier: GPL-3.0-or-later
// Downloads 1 GiB from a local server through the browser-like session into a
// file, and the same file with `curl -o` in the same run. Prints both
// throughputs, their ratio and this process's memory growth (the server runs
// in a child process of its own).
//
//   bench_download [MiB] [rodadas]
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "lurvana/net/http.h"
#include "lurvana/platform/plataforma.h"
#include "rodadas.h"

namespace fs = std::filesystem;

static long memoria_kib(const char* campo) {
  std::ifstream in("/proc/self/status");
  std::string l;
  while (std::getline(in, l)) {
    if (l.rfind(campo, 0) == 0) return std::atol(l.c_str() + std::strlen(campo));
  }
  return 0;
}

int main(int argc, char** argv) {
  std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  std::size_t total = mib << 20;
  int canal[2];
  if (pipe(canal) != 0) return 1;
  pid_t servidor = fork();
  if (servidor == 0) {
    httplib::Server s;
    auto bloco = std::make_shared<std::string>(1 << 20, 'x');
    for (std::size_t i = 0; i < bloco->size(); ++i) (*bloco)[i] = static_cast<char>(i * 131 % 251);
    s.Get("/arquivo.zip", [&](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Disposition", "attachment; filename=\"arquivo.zip\"");
      res.set_content_provider(total, "application/zip",
                               [bloco](size_t off, size_t len, httplib::DataSink& sink) {
                                 std::size_t n = std::min(len, bloco->size() - off % bloco->size());
                                 sink.write(bloco->data() + off % bloco->size(), n);
                                 return true;
                               });
    });
    int porta = s.bind_to_any_port("127.0.0.1");
    if (write(canal[1], &porta, sizeof porta) != sizeof porta) _exit(1);
    s.listen_after_bind();
    _exit(0);
  }
  int porta = 0;
  if (read(canal[0], &porta, sizeof porta) != sizeof porta) return 1;
  const std::string url = "http://127.0.0.1:" + std::to_string(porta) + "/arquivo.zip";
  fs::path pasta = lurvana::platform::criar_pasta_unica(
      lurvana::platform::pasta_temporaria_sistema(), "bench_dl_");

  // Both write a file into the same folder; the server makes the bytes on the fly.
  auto curl = [&] {
    auto c0 = std::chrono::steady_clock::now();
    std::string cmd = "curl -s -o '" + (pasta / "curl.zip").string() + "' '" + url + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "curl falhou\n");
    auto c1 = std::chrono::steady_clock::now();
    fs::remove(pasta / "curl.zip");
    return std::chrono::duration<double>(c1 - c0).count();
  };
  long antes = memoria_kib("VmRSS:");
  auto nosso = [&] {
    auto n0 = std::chrono::steady_clock::now();
    {
      lurvana::net::Sessao s(true);
      auto r = s.baixar({url, {}, {}, std::chrono::seconds(60)},
                        [&](const lurvana::net::Resposta&) { return pasta / "nosso.zip"; });
      if (r.status != 200 || fs::file_size(pasta / "nosso.zip") != total)
        std::fprintf(stderr, "download errado\n");
    }
    auto n1 = std::chrono::steady_clock::now();
    fs::remove(pasta / "nosso.zip");
    return std::chrono::duration<double>(n1 - n0).count();
  };
  const int rodadas = argc > 2 ? std::atoi(argv[2]) : 5;
  auto r = bench::alternar(rodadas, nosso, curl);
  long pico = memoria_kib("VmHWM:");
  bench::imprimir("download", "Sessao", "curl -o", r, "s");
  std::printf("crescimento de memória: %.1f MiB\n", static_cast<double>(pico - antes) / 1024.0);
  kill(servidor, SIGTERM);
  waitpid(servidor, nullptr, 0);
  fs::remove_all(pasta);
}
