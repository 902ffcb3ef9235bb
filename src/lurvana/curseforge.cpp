#include "lurvana/curseforge.h"

#include <re2/re2.h>

#include "lurvana/config.h"

namespace lurvana::curseforge {

std::optional<std::pair<std::string, std::optional<std::string>>> parse_url(const std::string& link) {
  const RE2 re("(?i)" + RE2::QuoteMeta(config::ambiente().cf_domain) +
               "/(sims4/[^/?#]+/[^/?#]+)(?:/(?:files|download)(?:/([0-9]+))?)?/?(?:[?#]|$)");
  // A line break that ends the text is not part of the link.
  std::string t = link;
  if (!t.empty() && t.back() == '\n') t.pop_back();
  std::string projeto, arquivo;
  const RE2::Arg a1(&projeto), a2(&arquivo);
  const RE2::Arg* args[] = {&a1, &a2};
  re2::StringPiece sp(t);
  if (!RE2::PartialMatchN(sp, re, args, 2)) return std::nullopt;
  std::optional<std::string> id;
  if (!arquivo.empty()) id = arquivo;
  return std::make_pair(projeto, id);
}

}  // namespace lurvana::curseforge
