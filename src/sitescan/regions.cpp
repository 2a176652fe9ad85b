// The region scan: elements tagged with a snip attribute, and the rich-snip directives a
// template references.
#include "sitescan/regions.h"

#include <re2/re2.h>

#include <algorithm>

#include "base/source_error.h"
#include "base/text.h"
#include "html/tokenizer.h"
#include "sitescan/error_kind.h"
#include "sitescan/markup.h"
#include "sitescan/media_bindings.h"
#include "sitescan/multisnips.h"
#include "sitescan/routes.h"

namespace plim::sitescan {
namespace {

// The whitespace characters that separate names and attributes inside a raw tag.
bool tag_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// One open element. region is the index its snip region will have in out_.regions, or -1 when it
// opened none.
struct Frame {
  std::string tag;
  uint8_t flags = 0;
  int region = -1;  // index into the scan's regions, or none
};

// Runs the media binding scan and the seed card scan first, then its own token pass. Elements with
// a snip attribute become regions, except media bindings and photo fields in seed cards, and rich
// directives in text become references. Only one region can be open at a time; pending_ holds it
// until its end tag.
class RegionScanner {
 public:
  template <class S>
  friend Status markup::scan_tokens(std::string_view text, S& s);

  RegionScanner(std::string_view file, std::string_view text, const std::set<std::string>& legacy)
      : file_(file), text_(text), legacy_(legacy) {}

  // Binding starts arrive in document order, which is_binding relies on for binary search.
  // Bindings that came from a snip attribute alone have an empty id and add no reference.
  Result<RegionScan> run() {
    auto bindings = scan_media_bindings(file_, text_);
    if (!bindings) return std::unexpected(bindings.error());
    for (const tmpl::MediaBinding& b : *bindings) {
      binding_starts_.push_back(b.start);
      if (!b.id.empty()) out_.referenced.push_back(b.id);
    }
    auto multis = author_multisnips(file_, text_);
    if (!multis) return std::unexpected(multis.error());
    for (const tmpl::MultiBlock& m : *multis) bodies_.emplace_back(m.body_start, m.body_end);

    if (auto st = markup::scan_tokens(text_, *this); !st) return std::unexpected(st.error());
    // A region still open at the end is reported at its snip attribute instead of at the end of
    // the text.
    if (open_ >= 0)
      return fail(
          error_at(pending_.attribute_start, ErrorKind::kSnipNesting, "unclosed snip region"));
    return std::move(out_);
  }

 private:
  Error error_at(size_t offset, std::string message) const {
    return source_error_at(file_, text_, offset, Error(std::move(message)));
  }
  Error error_at(size_t offset, ErrorKind kind, std::string message) const {
    return source_error_at(file_, text_, offset, kind_error(kind, std::move(message)));
  }

  // The quick any test spares the frame walk in the common case. When which is given, it receives
  // the first matching tag in stack order.
  bool in(std::initializer_list<std::string_view> names, std::string* which = nullptr) const {
    if (!stack_.any(names)) return false;
    for (const Frame& f : stack_.frames()) {
      if (markup::one_of(f.tag, names)) {
        if (which) *which = f.tag;
        return true;
      }
    }
    return false;
  }

  // Text in script or style is ignored. Elsewhere, each non-legacy rich directive must sit inside
  // some element other than the listed text-only ones, and its id is recorded as referenced.
  Status text(const html::Token& t) {
    if (in({"script", "style"})) return {};
    std::vector<SnipDirective> found = rich_directives(t.raw, legacy_);
    if (found.empty()) return {};
    if (stack_.empty())
      return fail(error_at(t.offset, "rich snips must be inside an HTML element"));
    std::string which;
    if (in({"script", "style", "textarea", "title", "select", "option", "head"}, &which)) {
      return fail(error_at(t.offset, "rich snips are not allowed in <" + which + ">"));
    }
    for (SnipDirective& d : found) out_.referenced.push_back(std::move(d.id));
    return {};
  }

  // Refuses the plim attribute, rich directives in attribute values, and a second snip attribute.
  // A snip attribute opens a region only when the tag is neither a media binding start nor a photo
  // field. Void, self-closing, and the listed text-only or table elements cannot hold one.
  Status tag(const html::Token& t) {
    bool has_snip = false;
    std::string label;
    for (const html::Attribute& a : t.attributes) {
      if (a.name == "plim")
        return fail(error_at(t.offset, "the plim attribute is unsupported; use snip"));
      if (a.value.find('{') != std::string_view::npos &&
          !rich_directives(a.value, legacy_).empty()) {
        return fail(error_at(t.offset, "rich snips are not allowed in attributes"));
      }
      if (a.name == "snip") {
        if (has_snip) return fail(error_at(t.offset, "duplicate snip attribute"));
        has_snip = true;
        label = std::string(a.value);
      }
    }
    bool self_closing = t.kind == html::TokenKind::self_closing_tag;
    bool is_void = markup::is_void(t.name);
    int opened = -1;
    if (has_snip && !is_binding(t.offset) && !is_photo_field(t, label)) {
      if (open_ >= 0)
        return fail(
            error_at(t.offset, ErrorKind::kSnipNesting, "nested snip regions are not allowed"));
      if (is_void || self_closing ||
          markup::one_of(t.name, {"script", "style", "textarea", "title", "select", "option",
                                  "head", "html", "table", "tr", "tbody", "thead", "tfoot"})) {
        return fail(
            error_at(t.offset, "snip regions are not supported on <" + std::string(t.name) + ">"));
      }
      // The span covers the snip attribute with its leading whitespace, so without_span can cut it
      // out. Its offsets are relative to t.raw and are shifted by t.offset.
      auto [from, to] = attribute_span(t.raw, "snip");
      if (from < 0) return fail(error_at(t.offset, "could not locate snip attribute"));
      pending_ = Region{};
      pending_.start = t.end();
      pending_.attribute_start = t.offset + static_cast<size_t>(from);
      pending_.attribute_end = t.offset + static_cast<size_t>(to);
      pending_.label = std::move(label);
      // open_ becomes the index the region will get when pushed. The frame pushed below remembers
      // it, so the matching end tag can finish the region.
      open_ = static_cast<int>(out_.regions.size());
      opened = open_;
    }
    if (!is_void && !self_closing) stack_.push({std::string(t.name), 0, opened});
    return {};
  }

  // An unmatched end tag is ignored outside a region but refused inside one, and inside a region
  // it must close the innermost element. When the closed frame owns the region, its content is the
  // text between the opening tag's end and this end tag.
  Status end_tag(const html::Token& t) {
    size_t i = stack_.find(t.name);
    if (i == 0) {
      if (open_ >= 0)
        return fail(
            error_at(t.offset, ErrorKind::kSnipNesting, "unmatched closing tag inside snip"));
      return {};
    }
    if (open_ >= 0 && i != stack_.size()) {
      return fail(error_at(t.offset, ErrorKind::kSnipNesting,
                           "snip HTML must have explicit, balanced closing tags"));
    }
    if (stack_.frames()[i - 1].region >= 0) {
      pending_.end = t.offset;
      pending_.content = std::string(text_.substr(pending_.start, pending_.end - pending_.start));
      std::string_view trimmed = trim_space(pending_.content);
      std::vector<SnipDirective> found = rich_directives(trimmed, legacy_);
      // Content that, once trimmed, is exactly one rich directive makes the region a rich snip
      // with that id. So "  {snip abcdefghij} " qualifies, while "x {snip abcdefghij}" fails, as
      // does any other brace, which is why literal braces must be entities.
      if (found.size() == 1 && found[0].offset == 0 && found[0].length == trimmed.size()) {
        pending_.id = found[0].id;
      } else if (!found.empty() || pending_.content.find_first_of("{}") != std::string::npos) {
        return fail(error_at(t.offset, ErrorKind::kSnipDirective,
                             "snip content cannot contain template directives; encode literal "
                             "braces as HTML entities"));
      }
      out_.regions.push_back(std::move(pending_));
      open_ = -1;
    }
    stack_.close_from(i);
    return {};
  }

  // A tag is a binding when its offset equals one of the recorded binding start offsets.
  bool is_binding(size_t offset) const {
    return std::binary_search(binding_starts_.begin(), binding_starts_.end(), offset);
  }

  // An img with a field-name label inside a seed card is a multisnip photo field.
  bool is_photo_field(const html::Token& t, const std::string& label) const {
    // Body ranges are half-open, so a tag starting exactly at a body's end is outside it.
    if (t.name != "img" || !markup::valid_field_name(label)) return false;
    return std::any_of(bodies_.begin(), bodies_.end(),
                       [&](const auto& b) { return t.offset >= b.first && t.offset < b.second; });
  }

  std::string_view file_;
  std::string_view text_;
  const std::set<std::string>& legacy_;
  std::vector<size_t> binding_starts_;             // ascending (document order)
  std::vector<std::pair<size_t, size_t>> bodies_;  // seed card bodies
  markup::OpenElements<Frame> stack_;
  Region pending_;
  int open_ = -1;
  RegionScan out_;
};

}  // namespace

Result<RegionScan> scan_regions(std::string_view file, std::string_view text,
                                const std::set<std::string>& legacy) {
  // Regions, references and every error of the scans below involve a "snip" or "plim" name.
  if (!markup::may_mention(text, "snip") && !markup::may_mention(text, "plim")) return RegionScan{};
  return RegionScanner(file, text, legacy).run();
}

// Matches "{snip ID}" with optional whitespace around the word and a 10-character id. A field form
// such as "{snip ID.src}" never matches, since only whitespace may precede the brace. Offsets are
// relative to text and legacy ids are dropped; for example, "a { snip abcdefghij }" gives offset 2
// and length 19.
std::vector<SnipDirective> rich_directives(std::string_view text,
                                           const std::set<std::string>& legacy) {
  static const RE2 kDirective(R"((\{\s*snip\s+([A-Za-z0-9]{10})\s*\}))");
  std::vector<SnipDirective> out;
  if (text.find('{') == std::string_view::npos) return out;
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece whole;
  std::string id;
  while (RE2::FindAndConsume(&input, kDirective, &whole, &id)) {
    if (legacy.contains(id)) continue;
    out.push_back({static_cast<size_t>(whole.data() - text.data()), whole.size(), id});
  }
  return out;
}

// Returns the [from, to) offsets in raw of the first attribute whose name equals name ignoring
// ASCII case, or {-1, -1}. The tag name is skipped first. from is where the whitespace before the
// attribute begins, and to is just past its value, or past the name when it has none. For <div
// snip="x"> the result is {4, 13}, and an unterminated quote runs to the end of raw.
std::pair<int, int> attribute_span(std::string_view raw, std::string_view name) {
  const size_t n = raw.size();
  auto stop = [&](size_t p) {
    return p >= n || tag_space(raw[p]) || raw[p] == '/' || raw[p] == '>';
  };
  size_t i = 1;
  while (!stop(i)) ++i;
  for (;;) {
    size_t j = i;
    while (j < n && tag_space(raw[j])) ++j;
    // Reaching the end, '>' or '/' where a name should start means the attribute is absent.
    if (j >= n || raw[j] == '>' || raw[j] == '/') return {-1, -1};
    size_t k = j;
    while (k < n && !tag_space(raw[k]) && raw[k] != '/' && raw[k] != '=' && raw[k] != '>') ++k;
    // A character such as '=' where a name should start ends the search.
    if (k == j) return {-1, -1};
    size_t m = k;
    size_t p = k;
    while (p < n && tag_space(raw[p])) ++p;
    if (p < n && raw[p] == '=') {
      ++p;
      while (p < n && tag_space(raw[p])) ++p;
      if (p < n && (raw[p] == '"' || raw[p] == '\'')) {
        size_t close = raw.find(raw[p], p + 1);
        m = close == std::string_view::npos ? n : close + 1;
      } else {
        while (p < n && !tag_space(raw[p]) && raw[p] != '>') ++p;
        m = p;
      }
    }
    std::string_view attr = raw.substr(j, k - j);
    if (attr.size() == name.size() && to_lower_ascii(attr) == to_lower_ascii(name)) {
      return {static_cast<int>(i), static_cast<int>(m)};
    }
    i = m;
  }
}

// Removes [from, to) from a tag and inserts a space when the next character would otherwise join
// what precedes it. With {4, 13}, <div snip="x"> becomes <div>, and <div snip="x"class="y">
// becomes <div class="y">.
std::string without_span(std::string_view tag, size_t from, size_t to) {
  std::string out(tag.substr(0, from));
  if (to < tag.size() && !tag_space(tag[to]) && tag[to] != '/' && tag[to] != '>')
    out.push_back(' ');
  out.append(tag.substr(to));
  return out;
}

// Layout files and paths with any segment starting with '_' have no scope; otherwise the scope is
// the page route of the path.
std::string snip_scope(std::string_view path) {
  if (path.ends_with(".layout.html")) return "";
  for (std::string_view el : split(path, '/')) {
    if (el.starts_with('_')) return "";
  }
  return page_route(path);
}

}  // namespace plim::sitescan
