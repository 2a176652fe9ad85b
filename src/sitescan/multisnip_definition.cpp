// Checking a generated multisnip card: the one root element, its text and photo fields, and
// no field directive anywhere the editor could not edit it.
#include <algorithm>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "base/text.h"
#include "html/parse.h"
#include "html/tokenizer.h"
#include "sitescan/markup.h"
#include "sitescan/multisnips.h"

namespace plim::sitescan {
namespace {

// Ancestors that make a photo field uneditable; nearest reports the innermost one present.
constexpr std::string_view kPhotoBlocked[] = {"nav",    "button", "a",        "form",    "head",
                                              "script", "style",  "template", "noscript"};
// Ancestors that refuse a text field; beyond the photo list it adds textarea, title, select and
// option.
constexpr std::string_view kFieldBlocked[] = {"nav",   "button",   "a",       "form", "textarea",
                                              "title", "select",   "option",  "head", "script",
                                              "style", "template", "noscript"};
// The only parents a text field may fill; a field in any other element fails.
constexpr std::string_view kWrappers[] = {"h1",      "h2",         "h3",   "h4",  "h5",
                                          "h6",      "p",          "span", "div", "section",
                                          "article", "blockquote", "li"};
// A text field filling one of these is recorded as rich text, true in MultiDefinition::fields.
constexpr std::string_view kRichWrappers[] = {"div", "section", "article"};

bool has_brace(std::string_view s) { return s.find_first_of("{}") != std::string_view::npos; }

// "{snip.NAME.PROP}" with PROP src, alt, width, height or id.
struct PhotoRef {
  std::string_view name, prop;
};
// substr(6, size - 7) strips the 6-character "{snip." and the closing brace. For example,
// "{snip.hero.src}" gives inner "hero.src", name "hero" and prop "src". The name ends at the first
// dot, so a second dot lands in prop and fails the property check.
std::optional<PhotoRef> photo_ref(std::string_view v) {
  if (!has_prefix(v, "{snip.") || !has_suffix(v, "}")) return std::nullopt;
  std::string_view inner = v.substr(6, v.size() - 7);
  size_t dot = inner.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view name = inner.substr(0, dot), prop = inner.substr(dot + 1);
  if (!markup::valid_field_name(name)) return std::nullopt;
  if (prop != "src" && prop != "alt" && prop != "width" && prop != "height" && prop != "id")
    return std::nullopt;
  return PhotoRef{name, prop};
}

// The photo field an img element declares through its src, if any.
std::optional<std::string_view> photo_field(std::string_view src) {
  auto ref = photo_ref(src);
  if (!ref || ref->prop != "src") return std::nullopt;
  return ref->name;
}

// The tree parser keeps only the first of repeated attributes, so repeats are found on the
// raw tags: the photo fields whose img repeats an attribute, and whether any other tag
// repeats an attribute while carrying a brace in one of its values.
struct Repeats {
  std::set<std::string, std::less<>> photos;
  bool braces = false;
};
// Tokenizes the card with duplicate attributes kept. A tag with a repeated name counts as a photo
// repeat when it is an img whose src declares a photo field. Otherwise it only sets braces when
// some value has a brace, and repeats on such tags without braces are ignored.
Repeats repeated_attributes(std::string_view card) {
  Repeats out;
  html::TokenizerOptions opts;
  opts.keep_duplicate_attributes = true;
  html::Tokenizer tok(card, opts);
  for (html::Token t = tok.next(); t.kind != html::TokenKind::end_of_input; t = tok.next()) {
    if (t.kind != html::TokenKind::start_tag && t.kind != html::TokenKind::self_closing_tag)
      continue;
    std::set<std::string_view> names;
    bool repeated = false, brace = false;
    for (const auto& a : t.attributes) {
      repeated |= !names.insert(a.name).second;
      brace |= has_brace(a.value);
    }
    if (!repeated) continue;
    const html::Attribute* src = t.find("src");
    std::optional<std::string_view> photo =
        t.name == "img" && src ? photo_field(src->value) : std::nullopt;
    if (photo) {
      out.photos.emplace(*photo);
    } else if (brace) {
      out.braces = true;
    }
  }
  return out;
}

class CardCheck {
 public:
  // Takes the parsed card tree and the repeat findings gathered from the raw text.
  CardCheck(const html::Tree& tree, Repeats repeats) : t_(tree), repeats_(std::move(repeats)) {}

  // Walks each root child: whitespace-only text is skipped and any other non-element fails at
  // once, and walk errors win over the later checks. Photo fields are also entries of fields, so
  // fields.size() == photos means every field is a photo. A card whose only field is an img photo
  // fails; one photo plus <p>{snip.title}</p> passes.
  Status run() {
    int roots = 0;
    for (html::NodeId c : t_.children(t_.root())) {
      const html::Node& n = t_[c];
      if (n.kind == html::NodeKind::text && trim_space(n.data).empty()) continue;
      if (n.kind != html::NodeKind::element) return fail("multisnip requires one root element");
      ++roots;
      if (auto st = walk(c); !st) return st;
    }
    if (repeats_.braces) return fail("multisnip fields cannot appear in attributes");
    size_t photos = def_.photos.size();
    if (roots != 1 || def_.fields.empty() || def_.fields.size() > 30 ||
        def_.fields.size() == photos) {
      return fail("multisnip needs one root element and 1\u201330 named fields");
    }
    return {};
  }

  // Moves the collected definition out of the checker.
  MultiDefinition take() { return std::move(def_); }

 private:
  // Depth-first walk in which an element is checked before its name goes on stack_, so nearest
  // sees only its ancestors. Returning true descends into elements; text nodes are leaves. After
  // the first failure every later node is skipped, so st keeps the first error.
  Status walk(html::NodeId top) {
    Status st;
    html::walk(
        t_, top,
        [&](html::NodeId id) {
          if (!st) return false;
          const html::Node& n = t_[id];
          if (n.kind == html::NodeKind::element) {
            st = element(n);
            stack_.push_back(n.name);
            return true;
          }
          if (n.kind == html::NodeKind::text) st = text(id);
          return false;
        },
        [&](html::NodeId id) {
          // The leave callback pops what enter pushed, keeping stack_ equal to the open ancestors.
          if (t_[id].kind == html::NodeKind::element) stack_.pop_back();
        });
    return st;
  }

  // The nearest open element whose name is in `set`, or "".
  [[nodiscard]] std::string_view nearest(std::span<const std::string_view> set) const {
    // Searches from the innermost open element outward.
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      if (markup::one_of(*it, set)) return *it;
    }
    return {};
  }

  // An img whose src names a photo field is checked as a photo first. Then every brace-carrying
  // attribute must reference that same photo, with a property matching the attribute name and
  // data-photo-id standing for id. So width="{snip.hero.width}" passes on the hero img, while a
  // brace on any other element or in a namespaced attribute fails.
  Status element(const html::Node& n) {
    std::optional<std::string_view> photo;
    if (n.name == "img") {
      if (const std::string* src = n.attr("src")) photo = photo_field(*src);
    }
    if (photo) {
      if (auto st = photo_element(n, *photo); !st) return st;
    }
    for (const auto& a : n.attributes) {
      if (!has_brace(a.value)) continue;
      auto ref = photo_ref(a.value);
      std::string_view prop = a.name == "data-photo-id" ? "id" : std::string_view(a.name);
      if (!photo || a.ns != html::AttributeNamespace::none || !ref || ref->name != *photo ||
          ref->prop != prop) {
        return fail("multisnip fields cannot appear in attributes");
      }
    }
    return {};
  }

  // The duplicate check runs before the name is recorded. Recording it in fields as non-rich and
  // in photos makes a later text or photo field with the same name fail. The img must also carry
  // data-snip-photo equal to the name, alt "{snip.NAME.alt}" and data-photo-id "{snip.NAME.id}".
  Status photo_element(const html::Node& n, std::string_view name) {
    if (std::string_view a = nearest(kPhotoBlocked); !a.empty()) {
      return failf("photo field cannot appear inside <{}>", a);
    }
    std::string key(name);
    if (def_.fields.contains(key)) return fail("duplicate multisnip field");
    def_.fields[key] = false;
    def_.photos[key] = true;
    if (repeats_.photos.contains(name)) return fail("duplicate photo attribute");
    const std::string* photo_attr = n.attr("data-snip-photo");
    const std::string* alt = n.attr("alt");
    const std::string* id = n.attr("data-photo-id");
    if (photo_attr == nullptr || *photo_attr != name || alt == nullptr ||
        *alt != "{snip." + key + ".alt}" || id == nullptr || *id != "{snip." + key + ".id}") {
      return fail(
          "photo field requires matching alt, data-snip-photo and data-photo-id attributes");
    }
    return {};
  }

  // A text node with a brace must, once trimmed, be exactly "{snip.NAME}" with a valid name and be
  // its parent's only child. So <p> {snip.title} </p> defines title, while <p>By {snip.author}</p>
  // fails. The parent decides richness: <div>{snip.body}</div> records body as rich.
  Status text(html::NodeId id) {
    const html::Node& n = t_[id];
    if (!has_brace(n.data)) return {};
    if (std::string_view a = nearest(kFieldBlocked); !a.empty())
      return failf("multisnip fields cannot edit <{}>", a);
    std::string_view d = trim_space(n.data);
    const html::Node& parent = t_[n.parent];
    bool only = parent.first_child == id && parent.last_child == id;
    if (!has_prefix(d, "{snip.") || !has_suffix(d, "}") ||
        !markup::valid_field_name(d.substr(6, d.size() - 7)) || !only) {
      return fail("multisnip fields must fill a complete text element");
    }
    if (parent.kind != html::NodeKind::element || !markup::one_of(parent.name, kWrappers)) {
      return failf("unsupported multisnip field wrapper {}", parent.name);
    }
    std::string name(d.substr(6, d.size() - 7));
    if (def_.fields.contains(name)) return failf("duplicate multisnip field {}", name);
    def_.fields[name] = markup::one_of(parent.name, kRichWrappers);
    return {};
  }

  const html::Tree& t_;
  Repeats repeats_;
  MultiDefinition def_;
  std::vector<std::string_view> stack_;  // names of the open elements inside the card
};

}  // namespace

// Parses the card as a div fragment and gathers repeats from the raw text before the tree check. A
// parse failure is returned as its own error.
Result<MultiDefinition> card_definition(std::string_view card) {
  auto tree = html::parse_fragment(card, "div");
  if (!tree) return fail(tree.error());
  CardCheck check(*tree, repeated_attributes(card));
  if (auto st = check.run(); !st) return fail(st.error());
  return check.take();
}

}  // namespace plim::sitescan
