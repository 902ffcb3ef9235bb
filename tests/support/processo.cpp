// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/processo.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>
#include <thread>

namespace apoio {

Programa::Programa(const std::filesystem::path& exe, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, const std::filesystem::path& saida) {
  std::vector<std::string> todos{exe.string()};
  todos.insert(todos.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : todos) argv.push_back(a.data());
  argv.push_back(nullptr);
  env_ = env;
  std::vector<char*> envp;
  for (auto& e : env_) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_addopen(&acoes, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&acoes, 1, saida.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&acoes, 1, 2);
  int rc = ::posix_spawnp(&pid_, argv[0], &acoes, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&acoes);
  if (rc != 0) throw std::runtime_error("posix_spawn");
}

Programa::~Programa() {
  if (pid_ > 0 && !terminou_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

int Programa::esperar(std::chrono::milliseconds limite) {
  auto fim = std::chrono::steady_clock::now() + limite;
  for (;;) {
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      terminou_ = true;
      return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    if (std::chrono::steady_clock::now() >= fim) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Programa::sinal(int numero) {
  if (pid_ > 0 && !terminou_) ::kill(pid_, numero);
}

bool Programa::vivo() { return !terminou_ && esperar(std::chrono::milliseconds(0)) == -1; }

}  // namespace apoio
