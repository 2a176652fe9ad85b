// Finding multisnips in templates: authoring seed cards and generated loops.
#include <re2/re2.h>

#include <algorithm>

#include "html/tokenizer.h"
#include "sitescan/error_kind.h"
#include "sitescan/markup.h"
#include "sitescan/multisnips.h"
#include "sitescan/regions.h"

namespace plim::sitescan {
namespace {

// Whether multisnips may live in this template: page templates outside admin/.
bool page_local(std::string_view file) {
  // snip_scope is empty for layout files and for paths with a segment starting with '_', so those
  // are refused, as is anything under admin/.
  return !snip_scope(file).empty() && !file.starts_with("admin/");
}

// Prefixes a plain error with the file path. nesting_error does the same and tags it as a snip
// nesting error.
Error file_error(std::string_view file, std::string_view message) {
  return Error(std::string(file) + ": " + std::string(message));
}

Error nesting_error(std::string_view file, std::string_view message) {
  return kind_error(ErrorKind::kSnipNesting, std::string(file) + ": " + std::string(message));
}

}  // namespace

// One token pass with a stack of open elements. A seed card opens on a tag with exactly one
// multisnip attribute, whose value is a valid field name, on an element that takes an end tag,
// while no card is open, in a page-local file. block_depth is the stack size before that element
// is pushed, that is, its own position.
Result<std::vector<tmpl::MultiBlock>> author_multisnips(std::string_view file,
                                                        std::string_view text) {
  std::vector<tmpl::MultiBlock> blocks;
  if (!markup::may_mention(text, "multisnip")) return blocks;
  markup::OpenElements<markup::NamedFrame> stack;
  bool open = false;
  size_t block_depth = 0;  // stack position of the open block's element
  html::Tokenizer tok(text, markup::scan_options());
  for (html::Token t = tok.next();; t = tok.next()) {
    switch (t.kind) {
      case html::TokenKind::end_of_input:
        if (open) return fail(nesting_error(file, "unclosed multisnip"));
        return blocks;
      case html::TokenKind::start_tag:
      case html::TokenKind::self_closing_tag: {
        bool self_closing = t.kind == html::TokenKind::self_closing_tag;
        bool pushes = !self_closing && !markup::is_void(t.name);
        int count = 0;
        std::string_view value;
        for (const html::Attribute& a : t.attributes) {
          if (a.name != "multisnip") continue;
          if (++count == 1) value = a.value;
        }
        if (count > 0) {
          if (count != 1 || open || !markup::valid_field_name(value) || !pushes ||
              !page_local(file)) {
            return fail(nesting_error(file, "invalid, nested or non-page multisnip"));
          }
          open = true;
          block_depth = stack.size();
          // The two closing positions stay zero until the card's end tag fills body_end and end.
          blocks.push_back({std::string(value), t.offset, t.end(), 0, 0});
        }
        if (pushes) stack.push({std::string(t.name)});
        break;
      }
      case html::TokenKind::end_tag: {
        size_t i = stack.find(t.name);
        // While a card is open, every end tag must match an open element and close the innermost
        // one. No implicit closing is allowed inside a card.
        if (open && (i == 0 || i != stack.size())) {
          return fail(nesting_error(file, "multisnip HTML requires balanced closing tags"));
        }
        if (i == 0) break;
        stack.close_from(i);
        // Because find returns one plus the position, i - 1 == block_depth means the card's own
        // element just closed. For example, a card on an article opened at stack size 2 closes at
        // </article> with i = 3.
        if (open && i - 1 == block_depth) {
          blocks.back().body_end = t.offset;
          blocks.back().end = t.end();
          open = false;
        }
        break;
      }
      default:
        break;
    }
  }
}

// Finds generated loops in text tokens. Start tags are pushed and end tags close leniently, so
// each directive's element context is known; self-closing tags are never pushed. Names must be
// unique in the file and loops cannot nest. The closing directive must come at the same stack
// depth as the opening one, so the body holds only complete elements.
Result<std::vector<tmpl::MultiBlock>> multisnip_blocks(std::string_view file,
                                                       std::string_view text) {
  // Group one is the whole directive and group two the name of an opening one: lowercase, starting
  // with a letter, at most 40 characters.
  static const RE2 kDirective(R"((\{(?:#multisnip\s+([a-z][a-z0-9_]{0,39})|/multisnip)\}))");
  std::vector<tmpl::MultiBlock> blocks;
  if (!markup::may_mention(text, "multisnip")) return blocks;
  markup::OpenElements<markup::NamedFrame> stack;
  std::vector<std::string> names;
  bool open = false;
  size_t open_depth = 0;
  html::Tokenizer tok(text);
  for (html::Token t = tok.next();; t = tok.next()) {
    if (t.kind == html::TokenKind::end_of_input) {
      if (open) return fail(nesting_error(file, "unclosed multisnip"));
      return blocks;
    }
    if (t.kind == html::TokenKind::start_tag) {
      if (!markup::is_void(t.name)) stack.push({std::string(t.name)});
      continue;
    }
    if (t.kind == html::TokenKind::end_tag) {
      if (size_t i = stack.find(t.name); i != 0) stack.close_from(i);
      continue;
    }
    if (t.kind != html::TokenKind::text || t.raw.find('{') == std::string_view::npos) continue;
    if (!stack.empty() && (stack.back().tag == "script" || stack.back().tag == "style")) continue;
    re2::StringPiece input(t.raw.data(), t.raw.size());
    re2::StringPiece match;
    std::string n;
    while (RE2::FindAndConsume(&input, kDirective, &match, &n)) {
      std::string_view directive(match.data(), match.size());
      // The match points into t.raw, so its distance from t.raw.data() plus the token offset gives
      // its position in the whole text.
      size_t offset = t.offset + static_cast<size_t>(match.data() - t.raw.data());
      if (directive.starts_with("{#")) {
        const std::initializer_list<std::string_view> kRefusing = {
            "nav",    "button", "a",     "form",   "textarea", "title",
            "select", "option", "head",  "script", "style",    "table",
            "tr",     "tbody",  "thead", "tfoot",  "template", "noscript"};
        // stack.any is the quick test; the frames loop only runs to name the first refusing
        // element in stack order.
        if (stack.any(kRefusing)) {
          for (const markup::NamedFrame& el : stack.frames()) {
            if (markup::one_of(el.tag, kRefusing)) {
              return fail("multisnips are not supported inside <" + el.tag + ">");
            }
          }
        }
        if (open || std::find(names.begin(), names.end(), n) != names.end() || !page_local(file)) {
          return fail(nesting_error(file, "multisnips must be unique, nonnested and page-local"));
        }
        names.push_back(n);
        open = true;
        open_depth = stack.size();
        blocks.push_back({n, offset, offset + directive.size(), 0, 0});
      } else {
        if (!open) return fail(file_error(file, "unmatched /multisnip"));
        if (stack.size() != open_depth)
          return fail("multisnip must contain complete balanced elements");
        blocks.back().body_end = offset;
        blocks.back().end = offset + directive.size();
        open = false;
      }
    }
  }
}

}  // namespace plim::sitescan
