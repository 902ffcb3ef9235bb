// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Percent-coding, HTML form encoding and HTML character references.
#include <optional>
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
// An address as a browser sends it: after the host, white space, control
// characters, bytes above 0x7E and " < > ` { } become %XX; the rest stays.
std::string escapar_url(std::string_view url);

// Windows-1252's characters for the bytes 0x80-0x9F (others unchanged).
char32_t cp1252(char32_t c);

// The raw file name of a Content-Disposition value: the first "filename" or
// "filename*" parameter (an "UTF-8''" prefix dropped), cut at '"', ';' or a
// line feed; nothing when there is none.
std::optional<std::string> nome_content_disposition(const std::string& valor);

// Decodes named and numeric character references as HTML5 does in text.
std::string decode_html_references(std::string_view s);

}  // namespace lurvana::text
