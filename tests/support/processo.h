// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A program started by an end-to-end test (POSIX): its own environment, its
// output appended to a file, killed at the end unless it ended by itself.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace apoio {

class Programa {
 public:
  Programa(const std::filesystem::path& exe, const std::vector<std::string>& args,
           const std::vector<std::string>& env, const std::filesystem::path& saida);
  ~Programa();
  Programa(const Programa&) = delete;
  Programa& operator=(const Programa&) = delete;
  // The exit status once it ended by itself within `limite`; -1 otherwise.
  int esperar(std::chrono::milliseconds limite);
  bool vivo();
  // Sends a signal (SIGTERM: the session ends, or a `kill`).
  void sinal(int numero);

 private:
  pid_t pid_ = -1;
  bool terminou_ = false;
  std::vector<std::string> env_;
};

}  // namespace apoio
