// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way work is spread over threads: the calling thread takes part,
// helpers take the next item until none is left, and an exception thrown
// by any of them reaches the caller once all have stopped.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace lurvana {

// How many threads `itens` pieces of work get: one per processor, at most
// `teto`, none beyond the items, and one when there are fewer than `minimo`.
inline unsigned threads_para(std::size_t itens, unsigned teto, std::size_t minimo = 2) {
  if (itens < std::max<std::size_t>(minimo, 2)) return 1;
  const unsigned nucleos = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<std::size_t>({nucleos, teto, itens}));
}

// f(k, t) for every k in [0, n), on `threads` threads in all: t is the
// thread's number, 0 for the calling one (it may report progress; helpers
// are 1…), so each thread can keep buffers of its own in a vector of
// `threads`. After an exception, no new item is started.
template <class F>
void em_paralelo(std::size_t n, unsigned threads, F&& f) {
  std::atomic<std::size_t> proximo{0};
  std::atomic<bool> parar{false};
  std::exception_ptr erro;
  std::mutex erro_mx;
  auto trabalhar = [&](unsigned t) {
    try {
      for (std::size_t k; !parar && (k = proximo++) < n;) f(k, t);
    } catch (...) {
      std::lock_guard g(erro_mx);
      if (!erro) erro = std::current_exception();
      parar = true;
    }
  };
  std::vector<std::thread> ajudantes;
  for (unsigned i = 1; i < threads; ++i) ajudantes.emplace_back(trabalhar, i);
  trabalhar(0);
  for (auto& t : ajudantes) t.join();
  if (erro) std::rethrow_exception(erro);
}

}  // namespace lurvana
