/*
 * Gives template tests a compile environment whose every answer comes from public maps and vectors
 * that a test fills in, plus a one-call render helper. The compiler asks FakeSite for partials,
 * rich snips, legacy data, icons, media bindings, entry types and multisnip blocks while
 * compiling. At render time the same site's `functions()` supplies the callables the built page
 * invokes. `render` runs the whole chain in order: compile the page, compile the optional layout,
 * build, parse the JSON data, execute.
 */
#include "fixture.h"

namespace plim::tmpl::testing {

namespace json = boost::json;

// Unknown paths give nullopt; a known path returns its stored text with 0 as the second field.
std::optional<PartialSource> FakeSite::partial(std::string_view path) {
  auto it = partials.find(std::string(path));
  if (it == partials.end()) return std::nullopt;
  return PartialSource{it->second, 0};
}

// Returns a pointer into `legacy`, or null when the name is absent; it stays valid only while
// `legacy` is not modified.
const json::value* FakeSite::legacy_data(std::string_view name) { return legacy.if_contains(name); }

// Skips the first four characters, the word "icon", then any spaces, and takes the name up to the
// next space.
Result<IconResult> FakeSite::icon(std::string_view directive) {
  // "icon NAME" or "icon NAME class=\"{path}\""; enough to exercise the compiler's side.
  std::string_view rest = directive.substr(4);
  while (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
  std::string name(rest.substr(0, rest.find(' ')));
  // Only the first character is checked: "icon Home" fails here, while "icon home-2" passes on to
  // the lookup.
  if (name.empty() || name[0] < 'a' || name[0] > 'z')
    return fail("icon requires a literal lowercase kebab-case name");
  auto it = icons.find(name);
  // An uncached icon is not a failed result but a successful IconMissing that carries the error
  // text, so the compiler decides how to report it.
  if (it == icons.end()) {
    return IconResult{
        IconMissing{name, Error("icon \"" + name +
                                "\" is not cached; run plim dev to download it into plim/icons/")}};
  }
  // Pieces flagged false are literal markup; a piece flagged true is a path filled in at render
  // time. For `icon star class="{size}"` the pieces are `<svg class="lucide `, the path `size`,
  // then `">`, the cached body and `</svg>`.
  std::vector<IconPiece> pieces{{false, "<svg class=\"lucide "}};
  if (size_t brace = rest.find("class=\"{"); brace != std::string_view::npos) {
    size_t end = rest.find('}', brace);
    // The offset 8 skips the eight characters of `class="{`, so the path is the text between that
    // brace and the next `}`.
    pieces.push_back({true, std::string(rest.substr(brace + 8, end - brace - 8))});
  }
  pieces.push_back({false, "\">" + it->second + "</svg>"});
  return IconResult{pieces};
}

// The name is ignored; only the message is kept, in order, for tests to inspect.
void FakeSite::icon_missing(std::string_view, std::string message) {
  warnings.push_back(std::move(message));
}

std::optional<std::string> FakeSite::entry_type(std::string_view id) {
  auto it = entries.find(std::string(id));
  if (it == entries.end()) return std::nullopt;
  return it->second;
}

Status FakeSite::multisnip_definition(std::string_view card) {
  // An empty `bad_card` means no card ever fails its definition.
  if (!bad_card.empty() && card == bad_card) return fail("multisnip requires one root element");
  return {};
}

// Each function reads its arguments by position without checking how many were passed; `text`
// renders any Value to its string form through append_text.
Functions FakeSite::functions() const {
  Functions f;
  auto text = [](const Value& v) {
    std::string s;
    append_text(s, v);
    return s;
  };
  // Takes the snip id and a flag; with the flag set, id "a" with html "x" becomes
  // `<!--snip-start:a-->x<!--snip-end:a-->`. An id missing from `rich` makes `at` throw
  // std::out_of_range instead of returning a failure.
  f["richPlim"] = [this, text](std::span<const Value> a) -> Result<Value> {
    std::string id = text(a[0]);
    std::string html = rich.at(id);
    if (truthy(a[1])) html = "<!--snip-start:" + id + "-->" + html + "<!--snip-end:" + id + "-->";
    return Value(SafeHTML{html});
  };
  // The field "alt" yields plain JSON text, e.g. ("hero", "alt") gives `Alt "hero"`; any other
  // field yields a media URL, e.g. ("hero", "jpg") gives "/media/hero.jpg".
  f["snipField"] = [text](std::span<const Value> a) -> Result<Value> {
    if (text(a[1]) == "alt") return Value(json::value("Alt \"" + text(a[0]) + "\""));
    return Value(SafeURL{"/media/" + text(a[0]) + "." + text(a[1])});
  };
  // The first argument must be a JSON object whose "rows" object is keyed by multisnip name; a
  // missing "rows" or a missing name both fail with the same message.
  f["multiRows"] = [text](std::span<const Value> a) -> Result<Value> {
    const json::value* rows = a[0].json()->as_object().if_contains("rows");
    const json::value* list = rows != nullptr ? rows->as_object().if_contains(text(a[1])) : nullptr;
    if (list == nullptr) return failf("unknown multisnip {}", text(a[1]));
    return Value(*list);
  };
  f["multiValue"] = [text](std::span<const Value> a) -> Result<Value> {
    const json::value* v = a[0].json()->as_object().if_contains(text(a[1]));
    if (v == nullptr) return fail("unknown multisnip field");
    return Value(SafeHTML{text(Value::ref(v))});
  };
  f["multiPhoto"] = [text](std::span<const Value> a) -> Result<Value> {
    return Value(SafeURL{"/media/" +
                         text(Value::ref(a[0].json()->as_object().if_contains(text(a[1])))) + "." +
                         text(a[2])});
  };
  // A falsy third argument emits nothing; otherwise the second argument picks the end marker over
  // the start marker for the name in the first.
  f["multiBoundary"] = [text](std::span<const Value> a) -> Result<Value> {
    if (!truthy(a[2])) return Value();
    return Value(
        SafeHTML{std::string(truthy(a[1]) ? "<!--multisnip-end:" : "<!--multisnip-start:") +
                 text(a[0]) + "-->"});
  };
  f["multiItemBoundary"] = [](std::span<const Value>) -> Result<Value> { return Value(); };
  return f;
}

// Each step returns the first error it meets, so a compile or build error is reported before the
// data is even parsed.
Result<std::string> render(FakeSite& site, std::string_view text, std::string_view data,
                           std::string_view file, std::string_view layout, Mode mode) {
  auto page = compile(site, CompileSource{file, text, 0});
  if (!page) return std::unexpected(page.error());
  std::optional<Tree> layout_tree;
  if (!layout.empty()) {
    // The layout is always compiled under the fixed name "main.layout.html", whatever the page's
    // own file name is.
    auto l = compile(site, CompileSource{"main.layout.html", layout, 0});
    if (!l) return std::unexpected(l.error());
    layout_tree = std::move(*l);
  }
  auto t = build_page(std::move(*page), std::move(layout_tree), mode);
  if (!t) return std::unexpected(t.error());
  boost::system::error_code ec;
  json::value root = json::parse(data, ec);
  if (ec) return fail("bad test data");
  std::string out;
  if (auto st = t->execute(root, site.functions(), out); !st) return std::unexpected(st.error());
  return out;
}

}  // namespace plim::tmpl::testing
