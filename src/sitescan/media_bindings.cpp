// The media binding scan: finds the img and video elements that are media snips and checks
// every rule of their markup.
#include <re2/re2.h>

#include <set>

#include "base/source_error.h"
#include "html/tokenizer.h"
#include "sitescan/error_kind.h"
#include "sitescan/markup.h"
#include "sitescan/media_bindings.h"

namespace plim::sitescan {
namespace {

// Flag bits of an open element.
constexpr unsigned kSnipBit = 0;   // has a snip attribute or is a media binding
constexpr unsigned kVideoBit = 1;  // is a video media binding
constexpr unsigned kInertBit = 2;  // has an inert attribute

struct Ancestor {
  std::string tag;
  uint8_t flags = 0;
  [[nodiscard]] bool snip() const { return (flags & (1u << kSnipBit)) != 0; }
  [[nodiscard]] bool video() const { return (flags & (1u << kVideoBit)) != 0; }
  [[nodiscard]] bool inert() const { return (flags & (1u << kInertBit)) != 0; }
};

// Finds the first attribute of a binding with exactly this name and returns a pointer into
// b.attrs, or null. The pointer is only valid while b.attrs does not grow, so it is read after
// every attribute has been collected.
const std::string* attr(const tmpl::MediaBinding& b, std::string_view name) {
  for (const auto& [n, v] : b.attrs) {
    if (n == name) return &v;
  }
  return nullptr;
}

// Holds the state of one pass over a template: the stack of open elements with their flags, and
// the media bindings found so far.
class BindingScan {
 public:
  // Lets markup::scan_tokens reach the private token handlers below.
  template <class S>
  friend Status markup::scan_tokens(std::string_view text, S& s);

  BindingScan(std::string_view file, std::string_view text) : file_(file), text_(text) {}

  // Runs the token pass, then refuses input that ends while a video media binding is still open,
  // since its closing tag never came. On success bindings_ is moved out.
  Result<std::vector<tmpl::MediaBinding>> run() {
    if (auto st = markup::scan_tokens(text_, *this); !st) return std::unexpected(st.error());
    if (stack_.flagged(kVideoBit) != 0)
      return fail(error_at(text_.size(), ErrorKind::kSnipNesting, "unclosed video snip"));
    return std::move(bindings_);
  }

 private:
  // Wraps a message as a source error of file_ at a byte offset into text_. The second overload
  // also tags the error with an ErrorKind.
  Error error_at(size_t offset, std::string message) const {
    return source_error_at(file_, text_, offset, Error(std::move(message)));
  }
  Error error_at(size_t offset, ErrorKind kind, std::string message) const {
    return source_error_at(file_, text_, offset, kind_error(kind, std::move(message)));
  }

  // Refuses media field references in plain text. A text token is checked only when it contains
  // "{snip " and its innermost open element is not script or style. The pattern needs a
  // 10-character id followed by a dot, so "{snip abcdefghij.src}" in text fails while a rich
  // directive such as "{snip abcdefghij}" passes here. The first occurrence is quoted in the
  // message.
  Status text(const html::Token& t) {
    if (t.raw.find("{snip ") == std::string_view::npos) return {};
    if (!stack_.empty() && (stack_.back().tag == "script" || stack_.back().tag == "style"))
      return {};
    static const RE2 kField(R"((\{snip [A-Za-z0-9]{10}\.[^}]*\}))");
    re2::StringPiece input(t.raw.data(), t.raw.size());
    std::string occurrence;
    if (RE2::FindAndConsume(&input, kField, &occurrence)) {
      return fail(error_at(
          t.offset, "media snip fields are only allowed in img/video attributes: " + occurrence));
    }
    return {};
  }

  // Checks one start or self-closing tag and decides whether it is a media binding. A tag is media
  // when it is img or video and either carries a field binding, or has a snip attribute and is a
  // video or has an empty snip value. So <img snip=""> and <video snip="x"> are media, while <img
  // snip="hero"> is not.
  Status tag(const html::Token& t) {
    static const RE2 kBinding(R"(\{snip ([A-Za-z0-9]{10})\.(src|alt|poster)\})");
    tmpl::MediaBinding b;
    b.start = t.offset;
    b.end = t.end();
    b.tag = std::string(t.name);
    bool has_binding = false, has_snip = false, repeated = false, inert = false;
    std::string snip_value;
    std::set<std::string_view> seen;
    for (const html::Attribute& a : t.attributes) {
      if (a.name == "data-snip-media")
        return fail(error_at(t.offset, "data-snip-media is reserved"));
      // Any value holding "{snip " and a dot must be exactly one binding. Its field must equal the
      // attribute name, so src="{snip abcdefghij.alt}" fails, and every binding on the tag must
      // name the same id.
      if (a.value.find("{snip ") != std::string_view::npos &&
          a.value.find('.') != std::string_view::npos) {
        std::string id, field;
        if (!RE2::FullMatch(a.value, kBinding, &id, &field)) {
          return fail(
              error_at(t.offset, "media snip attributes require one complete field binding"));
        }
        if (has_binding && id != b.id)
          return fail(error_at(t.offset, "media attributes must reference one snip"));
        if (field != a.name)
          return fail(error_at(t.offset, "media snip field must match its attribute"));
        has_binding = true;
        b.id = id;
      }
      // Only the first snip value is kept. A repeated snip attribute sets repeated below, which
      // fails media tags.
      if (a.name == "snip" && !has_snip) {
        has_snip = true;
        snip_value = std::string(a.value);
      }
      if (a.name == "inert") inert = true;
      if (!seen.insert(a.name).second) repeated = true;
      b.attrs.emplace_back(std::string(a.name), std::string(a.value));
    }
    bool self_closing = t.kind == html::TokenKind::self_closing_tag;
    bool media = (b.tag == "img" || b.tag == "video") &&
                 (has_binding || (has_snip && (b.tag == "video" || snip_value.empty())));
    // Repeated attribute names are refused only on media tags; other tags may repeat them here.
    if (media && repeated) return fail(error_at(t.offset, "duplicate media attribute"));
    // The ancestors are walked only when one of them is known to refuse this element, to
    // report the outermost one as before.
    bool refused =
        (media &&
         (stack_.flagged(kInertBit) != 0 ||
          stack_.any({"picture", "button", "form", "template", "head", "script", "style"}))) ||
        ((has_snip || has_binding) && stack_.flagged(kSnipBit) != 0) ||
        (b.tag == "source" && stack_.flagged(kVideoBit) != 0);
    // Each rule is tested per ancestor in frames() order, and the first ancestor that matches any
    // rule decides the message.
    for (const Ancestor& a : refused ? stack_.frames() : std::vector<Ancestor>{}) {
      if (media && a.inert())
        return fail(error_at(t.offset, "media snips are not editable inside inert content"));
      if (media && a.tag == "picture") {
        return fail(error_at(
            t.offset, "image snips cannot be inside picture elements with competing sources"));
      }
      if (media &&
          markup::one_of(a.tag, {"button", "form", "template", "head", "script", "style"})) {
        return fail(error_at(t.offset, "media snips are not editable in this context"));
      }
      // The snip bit is set on every element with a snip attribute as well as on media, so a
      // binding or snip inside a snip region or inside a video binding fails here.
      if ((has_snip || has_binding) && a.snip())
        return fail(
            error_at(t.offset, ErrorKind::kSnipNesting, "nested snip regions are not allowed"));
      if (b.tag == "source" && a.video()) {
        return fail(error_at(t.offset, ErrorKind::kSnipNesting,
                             "video snips use their src attribute, not nested source elements"));
      }
    }
    // Any tag with a field binding is checked, so a binding on a tag other than img or video fails
    // there instead of being skipped as non-media.
    if (has_binding) {
      if (auto st = check_binding(t.offset, b); !st) return st;
    }
    if (media) {
      if (b.tag == "video" && self_closing) {
        return fail(error_at(t.offset, ErrorKind::kSnipNesting,
                             "video snips require an explicit closing video tag"));
      }
      if (inert) return fail(error_at(t.offset, "media snips cannot be inert"));
      if (attr(b, "srcset"))
        return fail(error_at(t.offset, "image snips cannot have a competing srcset"));
      // author is true when the media tag also had a snip attribute.
      b.author = has_snip;
    }
    // Only elements that take an end tag are pushed, because void and self-closing tags are never
    // closed. The video bit lets run and end_tag notice a video binding left open.
    if (!self_closing && !markup::is_void(b.tag)) {
      auto bit = [](bool on, unsigned b) { return static_cast<uint8_t>(on ? 1u << b : 0u); };
      stack_.push({b.tag, static_cast<uint8_t>(bit(has_snip || media, kSnipBit) |
                                               bit(media && b.tag == "video", kVideoBit) |
                                               bit(inert, kInertBit))});
    }
    if (media) bindings_.push_back(std::move(b));
    return {};
  }

  // Needs src to be exactly "{snip ID.src}" with the binding's id, plus alt for img or poster for
  // video in the same form. For example, id abcdefghij on an img needs src="{snip abcdefghij.src}"
  // and alt="{snip abcdefghij.alt}". Any other attribute holding "{snip " is refused.
  Status check_binding(size_t offset, const tmpl::MediaBinding& b) const {
    if (b.tag != "img" && b.tag != "video") {
      return fail(error_at(offset, "media snip references belong on img or video elements"));
    }
    const std::string* src = attr(b, "src");
    if (!src || *src != "{snip " + b.id + ".src}")
      return fail(error_at(offset, "media snips require a src binding"));
    std::string second = b.tag == "img" ? "alt" : "poster";
    const std::string* v = attr(b, second);
    if (!v || *v != "{snip " + b.id + "." + second + "}") {
      return fail(error_at(offset, "media snips require a " + second + " binding"));
    }
    for (const auto& [name, value] : b.attrs) {
      if (name != "src" && name != second && value.find("{snip ") != std::string::npos) {
        return fail(error_at(offset, "unsupported media snip attribute"));
      }
    }
    return {};
  }

  // find gives one plus the matched frame's position, or zero when no open element has this name,
  // and unmatched end tags are ignored. Frames above the matched one are closed implicitly, which
  // is refused when one of them is a video binding.
  Status end_tag(const html::Token& t) {
    size_t i = stack_.find(t.name);
    if (i == 0) return {};
    for (size_t j = i; j < stack_.size(); ++j) {
      if (stack_.frames()[j].video())
        return fail(error_at(t.offset, ErrorKind::kSnipNesting, "unclosed video snip"));
    }
    stack_.close_from(i);
    return {};
  }

  std::string_view file_;
  std::string_view text_;
  // Open elements, innermost last, with the snip, video and inert bits that tag consults for every
  // new element.
  markup::OpenElements<Ancestor> stack_;
  std::vector<tmpl::MediaBinding> bindings_;
};

}  // namespace

Result<std::vector<tmpl::MediaBinding>> scan_media_bindings(std::string_view file,
                                                            std::string_view text) {
  // Every binding and every error of the scan involves a "snip" attribute or field.
  if (!markup::may_mention(text, "snip")) return std::vector<tmpl::MediaBinding>{};
  // Each call builds a fresh scanner, so no state carries over between templates.
  return BindingScan(file, text).run();
}

}  // namespace plim::sitescan
