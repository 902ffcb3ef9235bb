// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// XXH64 (xxHash's 64-bit hash, as its reference computes it): the exam's
// duplicate search and the installer's same-bytes check hash with it.
#include <cstddef>
#include <cstdint>

namespace lurvana::text {

std::uint64_t xxh64(const void* dados, std::size_t n, std::uint64_t semente);

}  // namespace lurvana::text
