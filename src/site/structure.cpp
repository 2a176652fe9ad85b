/*
 * Rejects rich snips whose block content would be placed inside inline or paragraph markup.
 * check_content_structure classifies each rich snip once as block or not. It then has check_file
 * tokenise each template that mentions "snip", tracking the stack of open non-void elements. The
 * check looks for {snip ID} directives in text that lies under a wrapper from kWrappers but not
 * inside script or style.
 */
#include "site/structure.h"

#include <re2/re2.h>

#include <array>
#include <vector>

#include "base/source_error.h"
#include "html/tokenizer.h"
#include "sitescan/markup.h"
#include "snips/sanitize.h"

namespace plim::site {
namespace {

constexpr std::array<std::string_view, 16> kWrappers = {"p",  "h1",   "h2", "h3",   "h4",     "h5",
                                                        "h6", "span", "a",  "b",    "strong", "em",
                                                        "i",  "u",    "s",  "small"};

Status check_file(const std::string& path, std::string_view text,
                  const std::map<std::string, bool>& blocky) {
  // A directive allows optional spaces and needs exactly ten ASCII letters or digits. For example,
  // "{ snip Ab12Cd34Ef }" captures Ab12Cd34Ef.
  static const RE2 kSnip("\\{\\s*snip\\s+([A-Za-z0-9]{10})\\s*\\}");
  std::vector<std::string> open;  // names are copied: token views die at the next token
  html::Tokenizer tok(text);
  for (html::Token t = tok.next(); t.kind != html::TokenKind::end_of_input; t = tok.next()) {
    if (t.kind == html::TokenKind::start_tag) {
      if (!sitescan::markup::is_void(t.name)) open.emplace_back(t.name);
      continue;
    }
    if (t.kind == html::TokenKind::end_tag) {
      // An end tag closes the nearest open element with its name, along with everything opened
      // after it. An end tag with no match changes nothing.
      for (size_t i = open.size(); i-- > 0;) {
        if (open[i] == t.name) {
          open.resize(i);
          break;
        }
      }
      continue;
    }
    if (t.kind != html::TokenKind::text) continue;
    bool wrapped = false, raw = false;
    for (std::string_view name : open) {
      wrapped = wrapped || sitescan::markup::one_of(name, kWrappers);
      raw = raw || name == "script" || name == "style";
    }
    // Any wrapper anywhere in the open stack counts, not only the innermost element.
    if (!wrapped || raw) continue;
    re2::StringPiece input(t.text.data(), t.text.size());
    std::string id;
    while (RE2::FindAndConsume(&input, kSnip, &id)) {
      auto it = blocky.find(id);
      // IDs not in p.rich are ignored. The first directive naming a block snip fails, positioned
      // at the offset of its text token.
      if (it != blocky.end() && it->second) {
        return fail(source_error_at(
            path, text, t.offset,
            Error("snip " + id + " contains block content that cannot fit its template wrapper")));
      }
    }
  }
  return {};
}

}  // namespace

Status check_content_structure(const Project& p) {
  std::map<std::string, bool> blocky;
  for (const auto& [id, html] : p.rich) blocky[id] = snips::has_block_content(html);
  for (const auto& [path, text] : p.files) {
    // A file without the substring "snip" cannot hold a directive, so it is not tokenised.
    if (text.find("snip") == std::string::npos) continue;
    if (auto st = check_file(path, text, blocky); !st) return st;
  }
  return {};
}

}  // namespace plim::site
