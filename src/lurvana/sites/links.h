// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which site a link belongs to, read once for every caller: a pasted link
// (the window) and a link in a gallery description (the gallery job).
#include <optional>
#include <string>

namespace lurvana {

// A link that must be downloaded by hand (shown in "Itens de outros sites").
struct ExternalLink {
  std::string url;
  std::string title;
  bool operator==(const ExternalLink&) const = default;
};

// A CurseForge project path as typed ("sims4/mods/nome") and its file id.
struct CurseForgeRef {
  std::string projeto;
  std::optional<std::string> file_id;
  bool operator==(const CurseForgeRef&) const = default;
};

}  // namespace lurvana

namespace lurvana::sites {

struct LinkLido {
  enum class Site { tsr, galeria, curseforge, outro } site = Site::outro;
  std::optional<std::string> tsr_id;        // a TSR item page's id
  std::optional<std::string> slug_galeria;  // a gallery item's slug
  std::optional<CurseForgeRef> curseforge;  // a CurseForge project (and file)
  bool endereco = false;                    // http://, https:// or www. at the start
};
// What a link is. A link of TSR's or CurseForge's domain that is not an item
// or project page has site tsr or curseforge and nothing else.
LinkLido ler_link(const std::string& texto);

// The extension of a link found in a description (no decoding; "#" kept).
std::string extensao_do_link(const std::string& link);
// The warning for a refused link.
std::string mensagem_link_desconhecido();

}  // namespace lurvana::sites
