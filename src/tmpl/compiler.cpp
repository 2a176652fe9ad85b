// The compiler's scanner: walks a template file, copying text and handing directives to
// dispatch(); comments and script and style elements are copied as they are.
#include "tmpl/compiler.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/source_error.h"
#include "base/text.h"
#include "tmpl/compiler_impl.h"

namespace plim::tmpl {

namespace detail {

namespace {

bool html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// inner is the text between "{snip " and "}". It must be exactly ten ASCII alphanumerics, then
// ".", then "src", "alt" or "poster". For example, "{snip abcdefghij.alt}" gives the key
// "abcdefghij.alt".
bool media_reference(std::string_view v, std::string* key) {
  // {snip ID.src}, {snip ID.alt} or {snip ID.poster}
  if (!v.starts_with("{snip ") || !v.ends_with("}")) return false;
  std::string_view inner = v.substr(6, v.size() - 7);
  if (inner.size() < 12 || inner[10] != '.') return false;
  for (char c : inner.substr(0, 10)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  std::string_view field = inner.substr(11);
  if (field != "src" && field != "alt" && field != "poster") return false;
  *key = std::string(inner);
  return true;
}

}  // namespace

// This is a path from the data root to its "__ownerPreview" member. It is used as a condition and
// as a function argument.
Expr owner_preview() { return Expr::root({"__ownerPreview"}); }

// body_offset is clamped to the text size, so an offset past the end compiles an empty body. text_
// views the text that src_ owns.
FileCompiler::FileCompiler(Shared& shared, std::shared_ptr<const SourceFile> src,
                           size_t body_offset, std::vector<std::string> chain, Aliases aliases,
                           int depth, int each_depth, bool in_multisnip)
    : shared_(shared),
      src_(std::move(src)),
      text_(src_->text),
      body_offset_(std::min(body_offset, src_->text.size())),
      chain_(std::move(chain)),
      aliases_(std::move(aliases)),
      depth_(depth),
      each_depth_(each_depth),
      in_multisnip_(in_multisnip) {}

// Offsets are in the whole file, so reported lines count from the file's start even when the body
// begins later.
Error FileCompiler::error_at(size_t offset, std::string message) const {
  return source_error_at(src_->name, src_->text, offset, Error(std::move(message)));
}

Error FileCompiler::error_at(size_t offset, const Error& cause) const {
  return source_error_at(src_->name, src_->text, offset, cause);
}

Error FileCompiler::error_at(size_t offset, ErrorKind kind, std::string message) const {
  return source_error_at(src_->name, src_->text, offset, kind_error(kind, std::move(message)));
}

// Only bindings that start inside the body are used. Each binding's attribute values are searched
// for snip media references. A bound element must have a content entry of its kind: "video" for a
// video tag, "image" for any other tag.
Status FileCompiler::prepare() {
  CompileEnv& env = shared_.env;
  auto bindings = env.media_bindings(src_->name, text_);
  if (!bindings) return std::unexpected(bindings.error());
  for (const MediaBinding& b : *bindings) {
    if (b.start < body_offset_ || b.start >= text_.size()) continue;
    for (const auto& [name, value] : b.attrs) {
      std::string key;
      if (media_reference(value, &key)) media_refs_.insert(key);
    }
    if (b.id.empty()) continue;
    std::string kind = b.tag == "video" ? "video" : "image";
    auto type = env.entry_type(b.id);
    if (!type || *type != kind)
      return fail(error_at(b.start, fmt::format("missing or incorrect {} snip {}", kind, b.id)));
    // The mark sits just after the tag name, where run() inserts the attribute. For example, "<img
    // src" starting at 40 gives 44.
    size_t name_end = b.start + 1;
    while (name_end < text_.size() && !html_space(text_[name_end]) && text_[name_end] != '/' &&
           text_[name_end] != '>') {
      ++name_end;
    }
    media_marks_.emplace_back(name_end, b.id);
  }
  // The marks are sorted so run() can consume them in offset order through next_mark_. Multisnip
  // blocks with offsets outside the text are skipped. Each remaining body must pass as a card
  // definition, and its error is wrapped with the file name.
  std::sort(media_marks_.begin(), media_marks_.end());
  auto blocks = env.multisnip_blocks(src_->name, text_);
  if (!blocks) return std::unexpected(blocks.error());
  for (const MultiBlock& b : *blocks) {
    if (b.body_start > b.body_end || b.body_end > text_.size()) continue;
    if (auto st = env.multisnip_definition(text_.substr(b.body_start, b.body_end - b.body_start));
        !st) {
      return fail(wrap(st.error(), src_->name));
    }
  }
  return {};
}

Result<NodeList> FileCompiler::run() {
  if (auto st = prepare(); !st) return std::unexpected(st.error());
  size_t i = body_offset_;
  // The next "<" and "{" at or after i, each searched again only once i has passed it.
  size_t next_tag = text_.find('<', i);
  size_t next_brace = text_.find('{', i);
  while (i < text_.size()) {
    // A mark at i emits an if on ownerPreview that holds the data-snip-media attribute. A mark
    // already behind i lies in a comment, script or style that was copied whole, so it is dropped.
    if (next_mark_ < media_marks_.size() && media_marks_[next_mark_].first <= i) {
      const auto& [at, id] = media_marks_[next_mark_++];
      if (at < i) continue;  // inside something copied whole
      IfNode f;
      f.loc = loc(at);
      Branch b{owner_preview(), false, {}};
      b.body.push_back(Node{TextNode{fmt::format(" data-snip-media=\"{}\"", id), loc(at)}});
      f.branches.push_back(std::move(b));
      add(Node{std::move(f)});
      continue;
    }
    if (next_tag < i) next_tag = text_.find('<', i);
    if (next_brace < i) next_brace = text_.find('{', i);
    // Text is copied up to the nearest "<", "{", pending mark or end of text.
    size_t stop = std::min({next_tag, next_brace, text_.size()});
    if (next_mark_ < media_marks_.size()) stop = std::min(stop, media_marks_[next_mark_].first);
    append_pending(i, stop);
    i = stop;
    // When the stop is a mark, the loop restarts so the mark is emitted before whatever starts at
    // i.
    if (i >= text_.size() ||
        (next_mark_ < media_marks_.size() && media_marks_[next_mark_].first == i))
      continue;
    if (text_[i] == '{') {
      if (auto st = directive(i); !st) return std::unexpected(st.error());
    } else if (text_.substr(i).starts_with("<!--")) {
      if (auto st = copy_comment(i); !st) return std::unexpected(st.error());
    } else {
      auto raw = copy_raw_element(i);
      if (!raw) return std::unexpected(raw.error());
      // A "<" that does not open a comment, script or style is copied as one character of text.
      if (!*raw) {
        append_pending(i, i + 1);
        ++i;
      }
    }
  }
  if (auto st = finish(); !st) return std::unexpected(st.error());
  flush();
  return std::move(root_);
}

// The search starts at i + 4, so "<!-->" does not close itself. The whole comment is copied as
// text, and braces in it are not compiled.
Status FileCompiler::copy_comment(size_t& i) {
  size_t end = text_.find("-->", i + 4);
  if (end == std::string_view::npos) return fail(error_at(i, "unclosed HTML comment"));
  append_pending(i, end + 3);
  i = end + 3;
  return {};
}

// This returns false unless the tag name is script or style, in any case, followed by whitespace,
// "/" or ">". For example, "<scripts" is not matched.
Result<bool> FileCompiler::copy_raw_element(size_t& i) {
  std::string_view rest = text_.substr(i + 1);
  std::string_view name;
  for (std::string_view n : {std::string_view("script"), std::string_view("style")}) {
    // rest.size() > n.size() guarantees that the character after the name exists.
    if (rest.size() > n.size() && to_lower_ascii(rest.substr(0, n.size())) == n &&
        (html_space(rest[n.size()]) || rest[n.size()] == '/' || rest[n.size()] == '>')) {
      name = rest.substr(0, n.size());
    }
  }
  if (name.empty()) return false;
  auto unclosed = [&] { return error_at(i, fmt::format("unclosed <{}> element", name)); };
  // The start tag ends at the first ">" outside quoted attribute values.
  size_t j = i + 1 + name.size();
  char quote = 0;
  for (; j < text_.size(); ++j) {
    char c = text_[j];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    }
  }
  if (j >= text_.size()) return fail(unclosed());
  std::string lower = to_lower_ascii(name);
  // The end tag must be followed by whitespace, "/>" or ">". For example, "</scriptx>" is passed
  // over and the search continues. The whole element is copied as text, so directives inside it
  // are not compiled.
  for (size_t k = text_.find("</", j); k != std::string_view::npos; k = text_.find("</", k + 2)) {
    size_t after = k + 2 + lower.size();
    if (after > text_.size() || to_lower_ascii(text_.substr(k + 2, lower.size())) != lower)
      continue;
    size_t end = std::string_view::npos;
    if (after < text_.size() && html_space(text_[after])) {
      size_t gt = text_.find('>', after);
      if (gt != std::string_view::npos) end = gt + 1;
    } else if (text_.substr(after).starts_with("/>")) {
      end = after + 2;
    } else if (after < text_.size() && text_[after] == '>') {
      end = after + 1;
    }
    if (end == std::string_view::npos) continue;
    append_pending(i, end);
    i = end;
    return true;
  }
  return fail(unclosed());
}

// The scan looks for the closing "}" while skipping quoted text. An unquoted "{" before it is an
// error. i moves past "}" before dispatch, which gets the trimmed inner text and the offset of
// "{".
Status FileCompiler::directive(size_t& i) {
  size_t open = i;
  char quote = 0;
  size_t j = i + 1;
  for (; j < text_.size(); ++j) {
    char c = text_[j];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '{') {
      return fail(error_at(open, ErrorKind::kSyntax,
                           "unclosed template directive; expected } before the next directive"));
    } else if (c == '}') {
      break;
    }
  }
  if (j >= text_.size())
    return fail(error_at(open, ErrorKind::kSyntax, "unclosed template directive"));
  i = j + 1;
  return dispatch(trim_space(text_.substr(open + 1, j - open - 1)), open);
}

// Only the innermost open block is reported. If and unless blocks get their own error kind.
Status FileCompiler::finish() {
  if (blocks_.empty()) return {};
  const Block& b = blocks_.back();
  std::string kind = kind_name(b.kind);
  std::string message = fmt::format("unclosed {} block; expected {{/{}}}", kind, kind);
  if (b.kind == Kind::If || b.kind == Kind::Unless)
    return fail(error_at(b.offset, ErrorKind::kUnclosedConditional, std::move(message)));
  return fail(error_at(b.offset, std::move(message)));
}

// New nodes go to the root when no block is open. In an if, they go to the last branch's body, or
// to the else body after {:else}. In a loop, they go to its body or its else body.
NodeList& FileCompiler::current() {
  if (blocks_.empty()) return root_;
  Block& b = blocks_.back();
  if (b.kind == Kind::If || b.kind == Kind::Unless) {
    return b.has_else ? b.if_node.else_body : b.if_node.branches.back().body;
  }
  return b.has_else ? b.range.else_body : b.range.body;
}

// Pending text is one range of the file. An adjacent range extends it, and any other range flushes
// it first. For example, with [10,20) pending, (20,30) gives [10,30), while (35,40) flushes
// [10,30) and starts [35,40).
void FileCompiler::append_pending(size_t from, size_t to) {
  if (from >= to) return;
  if (pending_end_ != pending_start_ && pending_end_ != from) flush();
  if (pending_end_ == pending_start_) pending_start_ = from;
  pending_end_ = to;
}

void FileCompiler::flush() {
  // The range is emptied before add(), which itself calls flush(), so the call does not add the
  // text twice.
  if (pending_end_ == pending_start_) return;
  std::string text(text_.substr(pending_start_, pending_end_ - pending_start_));
  pending_end_ = pending_start_;
  add(Node{TextNode{std::move(text), loc(pending_start_)}});
}

void FileCompiler::add(Node n) {
  // Pending text is flushed first so that it stays ahead of n in the list.
  flush();
  NodeList& list = current();
  // Text that continues the previous text node of the same file joins it, so that the
  // escaper sees whole runs of HTML and errors keep their offsets.
  auto* t = std::get_if<TextNode>(&n.v);
  if (t != nullptr && !list.empty()) {
    if (auto* last = std::get_if<TextNode>(&list.back().v)) {
      if (last->loc.file == t->loc.file && last->loc.offset + last->text.size() == t->loc.offset) {
        last->text += t->text;
        return;
      }
    }
  }
  list.push_back(std::move(n));
}

void FileCompiler::add_text(std::string text, size_t at) {
  add(Node{TextNode{std::move(text), loc(at)}});
}

void FileCompiler::print(Expr e, size_t at) {
  add(Node{PrintNode{std::move(e), Escaper{}, loc(at)}});
}

// Any binding of the same name is kept in the block so that unbind can restore it when the scope
// ends.
void FileCompiler::bind(Block& b, std::string name, Alias a) {
  auto it = aliases_.find(name);
  if (it != aliases_.end()) b.shadowed = it->second;
  b.alias = name;
  aliases_[std::move(name)] = a;
}

// unbound makes a second call do nothing, as when {:else} has already ended the scope.
void FileCompiler::unbind(Block& b) {
  if (b.unbound) return;
  b.unbound = true;
  if (b.shadowed) {
    aliases_[b.alias] = *b.shadowed;
  } else {
    aliases_.erase(b.alias);
  }
}

std::string FileCompiler::kind_name(Kind k) {
  switch (k) {
    case Kind::If:
      return "if";
    case Kind::Unless:
      return "unless";
    case Kind::Each:
      return "each";
    case Kind::Multisnip:
      return "multisnip";
  }
  return "";
}

}  // namespace detail

// Shared gathers max_slots across the compilers it is passed to, and the tree takes it as its slot
// count. The top file starts at depth 0, outside any loop or multisnip.
Result<Tree> compile(CompileEnv& env, const CompileSource& src) {
  detail::Shared shared{.env = env, .max_slots = 0, .included_bytes = 0, .expansions = {}};
  auto file =
      std::make_shared<const SourceFile>(SourceFile{std::string(src.file), std::string(src.text)});
  detail::FileCompiler fc(shared, std::move(file), src.body_offset, {}, {}, 0, 0, false);
  auto nodes = fc.run();
  if (!nodes) return std::unexpected(nodes.error());
  return Tree{std::move(*nodes), shared.max_slots};
}

}  // namespace plim::tmpl
