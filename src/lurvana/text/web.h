#pragma once
// Percent-coding, HTML form encoding and HTML character references.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lurvana::text {

// Every byte but A-Z a-z 0-9 _ . - ~ (and "/" when `manter_barra`) as %XX.
std::string percent_encode(std::string_view s, bool manter_barra = false);
// "%XX" runs read as UTF-8; one U+FFFD per maximal invalid subsequence;
// a "%" without two hex digits and "+" stay as they are.
std::string percent_decode(std::string_view s);
// HTML form data: the unreserved set kept, a space as "+", the rest %XX.
std::string form_encode(std::string_view s);
std::string query_string(const std::vector<std::pair<std::string, std::string>>& pares);

// Decodes named and numeric character references as HTML5 does in text.
std::string decode_html_references(std::string_view s);

}  // namespace lurvana::text
