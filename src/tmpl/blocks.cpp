// Block directives: conditionals, loops and multisnip loops, their else parts and ends.
#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "tmpl/compiler_impl.h"

namespace plim::tmpl::detail {

namespace {

// Nesting limit that keeps the compiler, the escaper and the executor (all recursive) far
// from the end of the stack.
constexpr size_t kMaxBlockDepth = 256;

}  // namespace

// depth_ is the nesting handed to the constructor, and blocks_ holds the blocks open in this file.
// Their sum must stay below 256 before another block may open. For example, a depth_ of 250 with 6
// open blocks gives 256 and fails.
Status FileCompiler::check_depth(size_t at) {
  if (static_cast<size_t>(depth_) + blocks_.size() >= kMaxBlockDepth) {
    return fail(error_at(at, fmt::format("blocks are nested more than {} deep", kMaxBlockDepth)));
  }
  return {};
}

// The expression is parsed before flush(), so a parse error returns without touching the tree.
// flush() must run before the push, because current() switches to the new block once it is on
// blocks_. Pending text before the directive would otherwise land in the first branch. Only this
// first branch of an unless block carries negate; later {:else if} branches are pushed with negate
// false.
Status FileCompiler::open_if(std::string_view d, bool unless, size_t at) {
  if (auto st = check_depth(at); !st) return st;
  auto e = expr(trim_space(d), at);
  if (!e) return std::unexpected(e.error());
  flush();
  Block b;
  b.kind = unless ? Kind::Unless : Kind::If;
  b.offset = at;
  b.if_node.loc = loc(at);
  b.if_node.branches.push_back(Branch{std::move(*e), unless, {}});
  blocks_.push_back(std::move(b));
  return {};
}

// The second find from as + 4 rejects a directive with two " as " parts, such as "a as b as c".
// The alias and reserved-name checks come before check_depth.
Status FileCompiler::open_each(std::string_view d, size_t at) {
  size_t as = d.find(" as ");
  if (as == std::string_view::npos || d.find(" as ", as + 4) != std::string_view::npos) {
    return fail(error_at(at, "expected {#each dotted.path as alias}"));
  }
  std::string_view path = trim_space(d.substr(0, as));
  std::string_view alias = trim_space(d.substr(as + 4));
  if (!valid_alias(alias)) return fail(error_at(at, "expected {#each dotted.path as alias}"));
  if (alias == "app" || alias == "page" || alias == "snip" || alias == "data") {
    return fail(error_at(at, fmt::format("loop alias {} is reserved", quote(alias))));
  }
  if (auto st = check_depth(at); !st) return st;
  auto e = expr(path, at);
  if (!e) return std::unexpected(e.error());
  flush();
  // Each open block owns one index, so nested loops never share a slot. For example, at depth_ 0
  // with one if open, the slot is 1 and max_slots becomes at least 2.
  int slot = depth_ + static_cast<int>(blocks_.size());
  Block b;
  b.kind = Kind::Each;
  b.offset = at;
  b.range.over = std::move(*e);
  b.range.slot = slot;
  b.range.loc = loc(at);
  shared_.max_slots = std::max(shared_.max_slots, slot + 1);
  bind(b, std::string(alias), Alias{slot, false});
  blocks_.push_back(std::move(b));
  ++each_depth_;
  return {};
}

// The directive is refused while any loop alias is still bound (each_depth_ > 0) and while another
// multisnip is open. The opening boundary is printed into the enclosing list before the block is
// pushed, so it sits outside the loop.
Status FileCompiler::open_multisnip(std::string_view d, size_t at) {
  if (each_depth_ > 0)
    return fail(error_at(at, ErrorKind::kSnipNesting, "multisnips cannot be nested in a loop"));
  std::string_view name = trim_space(d);
  if (!valid_name(name) || in_multisnip_)
    return fail(error_at(at, ErrorKind::kSnipNesting, "invalid or nested multisnip"));
  print(Expr::call("multiBoundary", {str(name), Expr::lit(false), owner_preview()}), at);
  flush();
  int slot = depth_ + static_cast<int>(blocks_.size());
  Block b;
  b.kind = Kind::Multisnip;
  b.offset = at;
  b.range.over = Expr::call("multiRows", {Expr::root({}), str(name)});
  b.range.slot = slot;
  b.range.loc = loc(at);
  // Each row's body starts with its opening item marker. close_multisnip appends the closing one,
  // so every row is wrapped.
  b.range.body.push_back(Node{PrintNode{
      Expr::call("multiItemBoundary", {Expr::var(slot, {}), Expr::lit(false)}), {}, loc(at)}});
  b.multisnip = std::string(name);
  shared_.max_slots = std::max(shared_.max_slots, slot + 1);
  bind(b, "snip", Alias{slot, true});
  blocks_.push_back(std::move(b));
  in_multisnip_ = true;
  return {};
}

// flush() runs before the pop so that text still pending ends up in the loop body. After the pop,
// add() and print() target the enclosing list, so the closing boundary follows the loop node.
Status FileCompiler::close_multisnip(size_t at) {
  if (blocks_.empty() || blocks_.back().kind != Kind::Multisnip)
    return fail(error_at(at, "unmatched /multisnip"));
  flush();
  Block b = std::move(blocks_.back());
  blocks_.pop_back();
  int slot = b.range.slot;
  b.range.body.push_back(Node{PrintNode{
      Expr::call("multiItemBoundary", {Expr::var(slot, {}), Expr::lit(true)}), {}, loc(at)}});
  unbind(b);
  add(Node{std::move(b.range)});
  print(Expr::call("multiBoundary", {str(b.multisnip), Expr::lit(true), owner_preview()}), at);
  in_multisnip_ = false;
  return {};
}

// A second {:else} or {:else if} after {:else} is rejected.
Status FileCompiler::else_directive(std::string_view d, size_t at) {
  if (blocks_.empty() || blocks_.back().kind == Kind::Multisnip) {
    return fail(error_at(at, fmt::format("{{{}}} requires an open if, unless or each block", d)));
  }
  Block& b = blocks_.back();
  if (b.has_else) return fail(error_at(at, fmt::format("{{{}}} cannot follow {{:else}}", d)));
  flush();
  if (d == ":else") {
    b.has_else = true;
    // For a loop, {:else} ends the alias scope, so the else body cannot name the loop variable and
    // may hold a multisnip. unbind sets unbound, which stops close_block from decrementing
    // each_depth_ a second time.
    if (b.kind == Kind::Each) {
      unbind(b);
      --each_depth_;
    }
    return {};
  }
  if (b.kind == Kind::Each)
    return fail(error_at(at, "{:else if} is only allowed in an if or unless block"));
  // substr(9) drops the first nine characters of d, that is ":else if" and the character after it.
  auto e = expr(trim_space(d.substr(9)), at);
  if (!e) return std::unexpected(e.error());
  b.if_node.branches.push_back(Branch{std::move(*e), false, {}});
  return {};
}

Status FileCompiler::close_block(std::string_view d, size_t at) {
  // Any directive other than "/if" or "/unless" is matched as an each block. For example, {/if}
  // closing an open each block fails as unmatched.
  Kind want = d == "/if" ? Kind::If : d == "/unless" ? Kind::Unless : Kind::Each;
  if (blocks_.empty() || blocks_.back().kind != want)
    return fail(error_at(at, fmt::format("unmatched {{{}}}", d)));
  flush();
  Block b = std::move(blocks_.back());
  blocks_.pop_back();
  if (want == Kind::Each) {
    if (!b.unbound) --each_depth_;
    unbind(b);
    add(Node{std::move(b.range)});
  } else {
    add(Node{std::move(b.if_node)});
  }
  return {};
}

}  // namespace plim::tmpl::detail
