// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a downloaded file's name may have of the item a hand-off waits for.
#include <string>
#include <vector>

namespace lurvana::dicas {

// A TSR item's id and the slug of its link ("…/title/casa-da-praia/id/1000001/").
std::vector<std::string> palavras_tsr(const std::string& item_id, const std::string& link);
// The words of a link's path (a shop's page often names the item there).
std::vector<std::string> palavras_do_caminho(const std::string& url);
// The name of the file a link points at, when it names a game file.
std::string arquivo_do_link(const std::string& url);

}  // namespace lurvana::dicas
