// Translations of the directives, in the order in which they are recognised.
#include <algorithm>

#include <fmt/format.h>

#include "base/source_error.h"
#include "base/text.h"
#include "tmpl/compiler_impl.h"

namespace plim::tmpl::detail {

namespace {

namespace json = boost::json;

// Partials expanded into one template, in bytes of partial text: bounds the output of
// templates that render a partial many times over many levels.
constexpr size_t kMaxIncludedBytes = 64u << 20;
// Nesting limit for partials that keeps the compiler far from the end of the stack.
constexpr size_t kMaxPartialDepth = 100;

// The unsigned char cast keeps std::isalnum defined for bytes above 0x7F.
bool alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// "^[A-Za-z][A-Za-z0-9_-]*(\.[A-Za-z0-9_-]+)*$"
bool valid_path(std::string_view s) {
  // Segments are joined by single dots: "a.b-c" passes, while "a..b", "a." and "1a" fail.
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  bool after_dot = false;
  for (char c : s) {
    if (c == '.') {
      if (after_dot) return false;
      after_dot = true;
    } else if (alnum(c) || c == '_' || c == '-') {
      after_dot = false;
    } else {
      return false;
    }
  }
  return !after_dot;
}

// Exactly 10 alphanumerics, the ID half of an "ID.field" media reference.
bool snip_id(std::string_view s) {
  if (s.size() != 10) return false;
  for (char c : s) {
    if (!alnum(c)) return false;
  }
  return true;
}

// The word alone, or followed by one of `seps` (the rest, untrimmed, goes to *rest).
bool word(std::string_view d, std::string_view w, std::string_view seps, std::string_view* rest) {
  // For example "render x" with word "render" and seps " " gives rest "x"; "renderx" fails, and
  // "render" alone gives an empty rest.
  if (!d.starts_with(w)) return false;
  if (d.size() == w.size()) {
    *rest = {};
    return true;
  }
  if (seps.find(d[w.size()]) == std::string_view::npos) return false;
  *rest = d.substr(w.size() + 1);
  return true;
}

}  // namespace

Expr str(std::string_view s) {
  // The bytes of s are given to a JSON string literal node.
  return Expr::lit(json::value(json::string_view(s.data(), s.size())));
}

bool valid_name(std::string_view s) {
  if (s.empty() || !alnum(s[0])) return false;
  for (char c : s) {
    if (!alnum(c) && c != '_' && c != '-') return false;
  }
  return true;
}

bool valid_alias(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s) {
    if (!alnum(c) && c != '_') return false;
  }
  return true;
}

Status FileCompiler::dispatch(std::string_view d, size_t at) {
  std::string_view rest;
  // The whole directive, including the word "icon", goes to the icon lookup.
  if (word(d, "icon", " \t\n", &rest)) return icon(d, at);
  if (d == "slot") {
    // A layout's {slot} becomes a call of the sub-template "body", which is how the page body is
    // rendered inside it.
    if (!shared_.env.is_layout(src_->name))
      return fail(error_at(at, ErrorKind::kLayoutSlot, "{slot} is only allowed in a layout"));
    add(Node{CallNode{"body", loc(at)}});
    return {};
  }
  if (word(d, "render", " ", &rest)) return render(trim_space(rest), at);
  // "snip.title" does not match here because "." is not a separator, so it reaches the multisnip
  // field check below.
  if (word(d, "snip", " \t\n", &rest)) {
    std::string_view arg = trim_space(rest);
    // Only the form "a7Km2pQ9xB.src" (or .alt, .poster) is a media reference; any other dotted
    // argument goes to snip, whose name check refuses the dot.
    if (arg.size() > 11 && arg[10] == '.' && snip_id(arg.substr(0, 10))) {
      std::string_view field = arg.substr(11);
      if (field == "src" || field == "alt" || field == "poster")
        return media_ref(arg.substr(0, 10), field, at);
    }
    return snip(arg, at);
  }
  // These tests run in order and the first match wins; block openers need exactly one space after
  // the keyword.
  if (d.starts_with("#if ")) return open_if(d.substr(4), false, at);
  if (d.starts_with("#unless ")) return open_if(d.substr(8), true, at);
  if (d.starts_with("#multisnip ")) return open_multisnip(d.substr(11), at);
  if (d == "/multisnip") return close_multisnip(at);
  if (d.starts_with("#each ")) return open_each(d.substr(6), at);
  if (d == ":else" || d.starts_with(":else if ")) return else_directive(d, at);
  if (d == "/if" || d == "/unless" || d == "/each") return close_block(d, at);
  if (d.starts_with("snip.")) {
    auto it = aliases_.find("snip");
    // "snip." paths mean row fields only while "snip" is bound as a multisnip row; otherwise they
    // compile as ordinary data paths.
    if (it != aliases_.end() && it->second.multisnip) return multisnip_field(d, at);
  }
  // Anything not recognised above must be a dotted path, printed as a value.
  auto e = expr(d, at);
  if (!e) return std::unexpected(e.error());
  print(std::move(*e), at);
  return {};
}

Result<Expr> FileCompiler::expr(std::string_view text, size_t at) {
  if (!valid_path(text))
    return fail(
        error_at(at, ErrorKind::kSyntax, fmt::format("unsupported expression {}", quote(text))));
  std::vector<std::string> parts;
  for (std::string_view p : split(text, '.')) parts.emplace_back(p);
  // parts is never empty because valid_path refused the empty string. A bound first segment
  // becomes a slot variable: with "item" at slot 2, "item.name" gives var(2, {"name"}), and
  // unbound "page.title" gives root({"page", "title"}).
  auto it = aliases_.find(parts[0]);
  if (it != aliases_.end()) {
    parts.erase(parts.begin());
    return Expr::var(it->second.slot, std::move(parts));
  }
  return Expr::root(std::move(parts));
}

Status FileCompiler::icon(std::string_view d, size_t at) {
  auto r = shared_.env.icon(d);
  if (!r) return fail(error_at(at, r.error()));
  // A missing icon is reported through icon_missing and the directive produces nothing, so
  // compilation goes on.
  if (auto* missing = std::get_if<IconMissing>(&*r)) {
    shared_.env.icon_missing(missing->name,
                             error_at(at, missing->error.message()).message() + "; icon omitted");
    return {};
  }
  for (const IconPiece& p : std::get<std::vector<IconPiece>>(*r)) {
    if (!p.expression) {
      add_text(p.text, at);
      continue;
    }
    // Expression pieces are trimmed and compiled like any path, so they can use the current loop
    // aliases.
    auto e = expr(trim_space(p.text), at);
    if (!e) return std::unexpected(e.error());
    print(std::move(*e), at);
  }
  return {};
}

Status FileCompiler::render(std::string_view name, size_t at) {
  auto path = partial_path(name, src_->name);
  if (!path) return fail(error_at(at, path.error().message()));
  // The refusal lists chain_ followed by the repeated path, for example "recursive partial
  // inclusion: a -> b -> a".
  if (std::find(chain_.begin(), chain_.end(), *path) != chain_.end()) {
    std::string chain;
    for (const auto& c : chain_) chain += c + " -> ";
    return fail(error_at(at, fmt::format("recursive partial inclusion: {}{}", chain, *path)));
  }
  if (chain_.size() >= kMaxPartialDepth) {
    return fail(
        error_at(at, fmt::format("partials are nested more than {} deep", kMaxPartialDepth)));
  }
  auto partial = shared_.env.partial(*path);
  if (!partial)
    return fail(
        error_at(at, ErrorKind::kMissingPartial, fmt::format("missing partial {}", quote(*path))));
  // The whole expansion is counted before any of it is compiled, so that a template that
  // multiplies partials over many levels is refused at once rather than after building it.
  std::vector<std::string> visiting;
  if (shared_.included_bytes + expansion(*path, visiting) > kMaxIncludedBytes) {
    return fail(error_at(at, "partials expand to more than 64 MiB of template text"));
  }
  shared_.included_bytes += partial->text.size();
  std::vector<std::string> chain = chain_;
  chain.push_back(*path);
  size_t offset = partial->body_offset;
  auto file = std::make_shared<const SourceFile>(SourceFile{*path, std::move(partial->text)});
  // Open blocks of the including file count toward the partial's depth, so nesting limits span
  // files.
  int depth = depth_ + static_cast<int>(blocks_.size());
  // The sub-compiler shares shared_ and gets a copy of aliases_, so the partial can use the
  // caller's loop variables; its nodes land in the current block.
  FileCompiler sub(shared_, std::move(file), offset, std::move(chain), aliases_, depth, each_depth_,
                   in_multisnip_);
  auto nodes = sub.run();
  if (!nodes) return std::unexpected(nodes.error());
  for (Node& n : *nodes) add(std::move(n));
  return {};
}

// The bytes of partial text that one inclusion of `path` expands to: its own text and that of
// every partial its {render} directives name, wherever they stand (so the count is never less
// than what compiling includes). Partials on a cycle or past the depth limit count once: the
// compiler refuses those anyway. Saturates at the limit; memoised per path.
size_t FileCompiler::expansion(const std::string& path, std::vector<std::string>& visiting) {
  // The memo is keyed by path alone, so a repeated partial is counted without rescanning.
  if (auto it = shared_.expansions.find(path); it != shared_.expansions.end()) return it->second;
  auto partial = shared_.env.partial(path);
  // A missing partial counts nothing here; render reports it when it is reached.
  if (!partial) return 0;
  size_t total = partial->text.size();
  bool cycle = std::find(visiting.begin(), visiting.end(), path) != visiting.end();
  if (cycle || visiting.size() >= kMaxPartialDepth) return total;
  visiting.push_back(path);
  std::string_view text = partial->text;
  // Every "{...}" after the body offset is scanned, in conditional branches too, and scanning
  // stops once total passes the limit.
  for (size_t open = text.find('{', std::min(partial->body_offset, text.size()));
       open != std::string_view::npos && total <= kMaxIncludedBytes;
       open = text.find('{', open + 1)) {
    size_t close = text.find('}', open);
    if (close == std::string_view::npos) break;
    std::string_view rest;
    if (!word(trim_space(text.substr(open + 1, close - open - 1)), "render", " ", &rest)) continue;
    auto child = partial_path(trim_space(rest), path);
    if (child) total += expansion(*child, visiting);
  }
  visiting.pop_back();
  // Clamping to one past the limit keeps sums of saturated counts bounded and still over the
  // limit.
  total = std::min(total, kMaxIncludedBytes + 1);
  shared_.expansions.emplace(path, total);
  return total;
}

Status FileCompiler::media_ref(std::string_view id, std::string_view field, size_t at) {
  // Only "ID.field" pairs recorded in media_refs_ for this file may be printed.
  if (!media_refs_.contains(fmt::format("{}.{}", id, field))) {
    return fail(error_at(at, "media snip references require img/video attribute bindings"));
  }
  print(Expr::call("snipField", {str(id), str(field)}), at);
  return {};
}

Status FileCompiler::snip(std::string_view name, size_t at) {
  if (!valid_name(name))
    return fail(error_at(at, "use an unquoted snip ID, for example {snip a7Km2pQ9xB}"));
  CompileEnv& env = shared_.env;
  // Rich snips render through richPlim with the owner-preview flag; other snips need legacy data
  // whose object has a string "text".
  if (env.is_rich_snip(name)) {
    print(Expr::call("richPlim", {str(name), owner_preview()}), at);
    return {};
  }
  const json::value* data = env.legacy_data(name);
  if (data == nullptr) return fail(error_at(at, fmt::format("missing snip {}", quote(name))));
  const json::value* text = data->is_object() ? data->get_object().if_contains("text") : nullptr;
  if (text == nullptr || !text->is_string()) {
    return fail(error_at(
        at, fmt::format("snip {} requires a string 'text' field for {{snip}}; use dotted paths for "
                        "structured data",
                        quote(name))));
  }
  // The value is read at render time from the root path snip.<name>.text.
  print(Expr::root({"snip", std::string(name), "text"}), at);
  return {};
}

Status FileCompiler::multisnip_field(std::string_view d, size_t at) {
  if (!valid_path(d))
    return fail(
        error_at(at, ErrorKind::kSyntax, fmt::format("unsupported expression {}", quote(d))));
  std::vector<std::string_view> parts = split(d, '.');
  // at() cannot throw: dispatch reaches here only when "snip" is bound as a multisnip row. The row
  // slot is used with no path.
  Expr row = Expr::var(aliases_.at("snip").slot, {});
  // "snip.x" gives multiValue(row, "x", owner-preview); "snip.x.y" gives multiPhoto(row, "x",
  // "y"); deeper paths are refused.
  if (parts.size() == 2) {
    print(Expr::call("multiValue", {std::move(row), str(parts[1]), owner_preview()}), at);
    return {};
  }
  if (parts.size() == 3) {
    print(Expr::call("multiPhoto", {std::move(row), str(parts[1]), str(parts[2])}), at);
    return {};
  }
  return fail(error_at(at, ErrorKind::kSyntax, fmt::format("unsupported expression {}", quote(d))));
}

}  // namespace plim::tmpl::detail
