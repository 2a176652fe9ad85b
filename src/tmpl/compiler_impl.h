// Internal to the compiler: the per-file compile state shared by the scanner
// (compiler.cpp) and the directive translations (directives.cpp).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tmpl/compiler.h"
#include "tmpl/error_kind.h"

namespace plim::tmpl::detail {

struct Alias {
  int slot = 0;
  bool multisnip = false;  // the row of a {#multisnip} loop
};
using Aliases = std::map<std::string, Alias, std::less<>>;

// State shared by a file and the partials it includes.
struct Shared {
  CompileEnv& env;
  int max_slots = 0;
  size_t included_bytes = 0;
  // Per partial path: the bytes of partial text that one inclusion of it expands to.
  std::map<std::string, size_t, std::less<>> expansions = {};
};

class FileCompiler {
 public:
  FileCompiler(Shared& shared, std::shared_ptr<const SourceFile> src, size_t body_offset,
               std::vector<std::string> chain, Aliases aliases, int depth, int each_depth,
               bool in_multisnip);

  Result<NodeList> run();

 private:
  enum class Kind { If, Unless, Each, Multisnip };
  struct Block {
    Kind kind = Kind::If;
    size_t offset = 0;  // the opening directive's "{"
    bool has_else = false;
    IfNode if_node;
    RangeNode range;
    std::string multisnip;          // Multisnip: its name
    std::string alias;              // Each, Multisnip: the bound name
    std::optional<Alias> shadowed;  // its binding before the block
    bool unbound = false;           // {:else} of a loop already restored it
  };

  // Scanning (compiler.cpp).
  Status prepare();
  Status copy_comment(size_t& i);
  Result<bool> copy_raw_element(size_t& i);
  Status directive(size_t& i);
  Status finish();

  // Directives (directives.cpp).
  Status dispatch(std::string_view d, size_t at);
  Status icon(std::string_view d, size_t at);
  Status render(std::string_view d, size_t at);
  size_t expansion(const std::string& path, std::vector<std::string>& visiting);
  Status media_ref(std::string_view id, std::string_view field, size_t at);
  Status snip(std::string_view name, size_t at);
  Status open_if(std::string_view d, bool unless, size_t at);
  Status open_each(std::string_view d, size_t at);
  Status open_multisnip(std::string_view d, size_t at);
  Status close_multisnip(size_t at);
  Status else_directive(std::string_view d, size_t at);
  Status close_block(std::string_view d, size_t at);
  Status multisnip_field(std::string_view d, size_t at);
  Result<Expr> expr(std::string_view text, size_t at);
  Status check_depth(size_t at);

  // Helpers.
  Error error_at(size_t offset, std::string message) const;
  // The same with the error's kind (see error_kind.h).
  Error error_at(size_t offset, ErrorKind kind, std::string message) const;
  // `cause` (and its kind) pinned to `offset`.
  Error error_at(size_t offset, const Error& cause) const;
  void bind(Block& b, std::string name, Alias a);
  void unbind(Block& b);
  NodeList& current();
  void flush();
  void add(Node n);
  void add_text(std::string text, size_t at);
  void append_pending(size_t from, size_t to);
  void print(Expr e, size_t at);
  Loc loc(size_t at) const { return Loc{src_, at}; }
  static std::string kind_name(Kind k);

  Shared& shared_;
  std::shared_ptr<const SourceFile> src_;
  std::string_view text_;
  size_t body_offset_;
  std::vector<std::string> chain_;
  Aliases aliases_;
  int depth_;
  int each_depth_;
  bool in_multisnip_;

  NodeList root_;
  std::vector<Block> blocks_;
  // The text not yet added: the bytes [pending_start_, pending_end_) of the file, copied once
  // when a node ends it.
  size_t pending_start_ = 0;
  size_t pending_end_ = 0;
  std::vector<std::pair<size_t, std::string>> media_marks_;  // owner-preview insertions
  size_t next_mark_ = 0;
  std::set<std::string, std::less<>> media_refs_;  // "ID.field" allowed in this file
};

// The owner-preview flag of the render data, as an expression.
Expr owner_preview();
// A string literal expression.
Expr str(std::string_view s);
// "^[A-Za-z0-9][A-Za-z0-9_-]*$" (snip and multisnip names)
bool valid_name(std::string_view s);
// "^[A-Za-z][A-Za-z0-9_]*$" (loop aliases)
bool valid_alias(std::string_view s);

}  // namespace plim::tmpl::detail
