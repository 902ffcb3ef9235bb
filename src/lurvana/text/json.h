// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading members of JSON answers the way the sites mean them.
#include <string>

namespace lurvana::text {

// A value that is "set": not null, not zero, not false, not an empty text,
// list or object. (The JSON library's empty() is false for every text and
// number, so it cannot tell this alone.)
template <typename J>
bool valor_definido(const J& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.template get<bool>();
  if (v.is_number_integer()) return v.template get<long long>() != 0;
  if (v.is_number_unsigned()) return v.template get<unsigned long long>() != 0;
  if (v.is_number_float()) return v.template get<double>() != 0;
  if (v.is_string()) return !v.template get_ref<const std::string&>().empty();
  return !v.empty();  // arrays, objects, binary
}

// A member that is present and set.
template <typename J>
bool definido(const J& o, const char* chave) {
  if (!o.is_object()) return false;
  auto it = o.find(chave);
  return it != o.end() && valor_definido(*it);
}

// A member's text: "" when the member is missing or holds no text.
template <typename J>
std::string texto_de(const J& o, const char* chave) {
  if (!o.is_object()) return {};
  auto it = o.find(chave);
  return it != o.end() && it->is_string() ? it->template get<std::string>() : std::string();
}

}  // namespace lurvana::text
