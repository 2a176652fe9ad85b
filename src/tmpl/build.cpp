// Template::build: links named trees and decides every print node's escaper.
#include <memory>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "base/source_error.h"
#include "base/text.h"
#include "tmpl/engine.h"
#include "tmpl/html_context.h"

namespace plim::tmpl {

// The factories rely on the defaults: kind Path and slot -1. root() therefore walks from the data
// root, and var() walks from the loop variable in slot.
Expr Expr::root(std::vector<std::string> path) {
  Expr e;
  e.path = std::move(path);
  return e;
}
Expr Expr::var(int slot, std::vector<std::string> path) {
  Expr e;
  e.slot = slot;
  e.path = std::move(path);
  return e;
}
Expr Expr::lit(boost::json::value v) {
  Expr e;
  e.kind = Kind::Literal;
  e.literal = std::move(v);
  return e;
}
Expr Expr::call(std::string func, std::vector<Expr> args) {
  Expr e;
  e.kind = Kind::Call;
  e.func = std::move(func);
  e.args = std::move(args);
  return e;
}

namespace {

// A Loc without a file returns the cause unchanged. Otherwise the error gets the file's name and
// an excerpt at the offset.
Error at(const Loc& loc, const Error& cause) {
  if (!loc.file) return cause;
  return source_error_at(loc.file->name, loc.file->text, loc.offset, cause);
}
Error at(const Loc& loc, std::string message) { return at(loc, Error(std::move(message))); }

// Walks trees from their start contexts. A named tree called in several contexts gets one
// escaped copy per context.
class Pass {
 public:
  // Trees are held through unique_ptr because call_node pushes copies onto trees_ while list() is
  // still walking another tree's nodes. The Tree objects themselves never move.
  Pass(std::vector<std::unique_ptr<Tree>>& trees, std::map<std::string, int> names, Mode mode)
      : trees_(trees), names_(std::move(names)), mode_(mode) {}

  Result<Context> tree(int index, Context c) {
    return list(trees_[static_cast<size_t>(index)]->nodes, c);
  }

 private:
  // There is one record per source tree and start context. end stays unset until that escape
  // finishes, which is how call_node tells recursion from a finished result.
  struct Done {
    int source;
    Context start;
    int index;
    std::optional<Context> end;  // unset while being escaped (recursion)
  };

  // The context flows through the nodes in order: each node's end context is the next node's
  // start.
  Result<Context> list(NodeList& nodes, Context c) {
    for (Node& n : nodes) {
      auto r = node(n, c);
      if (!r) return r;
      c = *r;
    }
    return c;
  }

  // In PlainText mode, text leaves the context unchanged and every print gets a single Raw step.
  // In Html mode, where is the offset inside the text at which advance_text failed, so the error
  // points into the run.
  Result<Context> node(Node& n, Context c) {
    if (auto* t = std::get_if<TextNode>(&n.v)) {
      if (mode_ == Mode::PlainText) return c;
      size_t where = 0;
      auto r = advance_text(c, t->text, &where);
      if (!r) {
        Loc loc = t->loc;
        loc.offset += where;
        return std::unexpected(at(loc, r.error()));
      }
      return r;
    }
    if (auto* p = std::get_if<PrintNode>(&n.v)) {
      if (mode_ == Mode::PlainText) {
        p->esc = Escaper{};
        p->esc.push(Step::Raw);
        return c;
      }
      auto e = escaper_for(c);
      if (!e) return std::unexpected(at(p->loc, e.error()));
      p->esc = *e;
      return after_print(c);
    }
    if (auto* f = std::get_if<IfNode>(&n.v)) return if_node(*f, c);
    if (auto* r = std::get_if<RangeNode>(&n.v)) return range_node(*r, c);
    return call_node(std::get<CallNode>(n.v), c);
  }

  // Every branch and the else body start at c, and their end contexts must join. An if without
  // {:else} still merges its empty else body, which ends at c. A one-branch if must therefore end
  // in a context that joins with its start.
  Result<Context> if_node(IfNode& f, Context c) {
    std::optional<Context> end;
    auto merge = [&](const Context& x) -> Status {
      if (!end) {
        end = x;
        return {};
      }
      auto j = join(*end, x);
      if (!j) {
        return fail(at(
            f.loc,
            fmt::format(
                "cannot escape a conditional whose branches end in different contexts: {} and {}",
                describe(*end), describe(x))));
      }
      end = *j;
      return {};
    };
    for (Branch& b : f.branches) {
      auto r = list(b.body, c);
      if (!r) return r;
      if (auto st = merge(*r); !st) return std::unexpected(st.error());
    }
    auto r = list(f.else_body, c);
    if (!r) return r;
    if (auto st = merge(*r); !st) return std::unexpected(st.error());
    return *end;
  }

  // The body may run zero or more times, so its end must join with its start. When the join
  // differs from c, the body is escaped again from the joined context, which overwrites its print
  // escapers. That second end must join back to the same context, or the loop fails. The else body
  // starts at c and is joined with the loop's context.
  Result<Context> range_node(RangeNode& r, Context c) {
    auto body_end = list(r.body, c);
    if (!body_end) return body_end;
    auto loop = join(c, *body_end);
    if (loop && *loop != c) {
      // Escape the body again from the joined context: it must hold for every iteration.
      auto again = list(r.body, *loop);
      if (!again) return again;
      if (join(*loop, *again) != loop) loop.reset();
    }
    if (!loop) {
      return fail(
          at(r.loc, fmt::format("cannot escape a loop whose body ends in {} but starts in {}",
                                describe(*body_end), describe(c))));
    }
    auto else_end = list(r.else_body, c);
    if (!else_end) return else_end;
    auto out = join(*loop, *else_end);
    if (!out) {
      return fail(
          at(r.loc,
             fmt::format("cannot escape a loop whose {{:else}} part ends in {} but its body in {}",
                         describe(*else_end), describe(*loop))));
    }
    return *out;
  }

  // Results are reused by source tree and start context. A match still in progress means the
  // template calls itself in the same context.
  Result<Context> call_node(CallNode& call, Context c) {
    auto it = names_.find(call.name);
    if (it == names_.end())
      return fail(at(call.loc, fmt::format("template {} is not defined", quote(call.name))));
    for (const Done& d : done_) {
      if (d.source == it->second && d.start == c) {
        if (!d.end)
          return fail(at(call.loc, fmt::format("recursive template call {}", quote(call.name))));
        call.target = d.index;
        return *d.end;
      }
    }
    int index = it->second;
    // The first context to reach a tree claims it, and other contexts get a copy appended to
    // trees_. claimed_ starts with 0, so the entry tree is never reused. For example, "body" at
    // index 1 is claimed by its first call. A call in a different context makes a copy at index 2.
    if (claimed_.contains(index)) {
      trees_.push_back(std::make_unique<Tree>(*trees_[static_cast<size_t>(index)]));
      index = static_cast<int>(trees_.size()) - 1;
    }
    claimed_.insert(index);
    call.target = index;
    // The record is reached again by its index, because the recursive escape may push onto done_
    // and move its elements.
    size_t slot = done_.size();
    done_.push_back(Done{it->second, c, index, std::nullopt});
    auto end = tree(index, c);
    if (!end) return end;
    done_[slot].end = *end;
    return *end;
  }

  std::vector<std::unique_ptr<Tree>>& trees_;
  std::map<std::string, int> names_;
  Mode mode_;
  std::vector<Done> done_;
  std::set<int> claimed_{0};
};

}  // namespace

// The entry tree becomes index 0, and the others follow in map order from 1. Trees are moved out
// of the argument map. In Html mode, the whole template must end in the text state. The final
// trees include any copies the pass appended.
Result<Template> Template::build(std::map<std::string, Tree> trees, std::string_view entry,
                                 Mode mode) {
  auto first = trees.find(std::string(entry));
  if (first == trees.end()) return failf("template {} is not defined", quote(entry));
  std::vector<std::unique_ptr<Tree>> list;
  std::map<std::string, int> names;
  list.push_back(std::make_unique<Tree>(std::move(first->second)));
  names[first->first] = 0;
  for (auto& [name, t] : trees) {
    if (name == entry) continue;
    names[name] = static_cast<int>(list.size());
    list.push_back(std::make_unique<Tree>(std::move(t)));
  }
  Pass pass(list, std::move(names), mode);
  auto end = pass.tree(0, Context{});
  if (!end) return std::unexpected(end.error());
  if (mode == Mode::Html && end->state != State::Text) {
    return failf("cannot escape a template that ends inside {}", describe(*end));
  }
  Template t;
  t.mode_ = mode;
  t.trees_.reserve(list.size());
  for (auto& p : list) t.trees_.push_back(std::move(*p));
  return t;
}

// Without a layout the body is the entry. With one, the layout is the entry and reaches the body
// through a call of "body".
Result<Template> build_page(Tree body, std::optional<Tree> layout, Mode mode) {
  std::map<std::string, Tree> trees;
  trees["body"] = std::move(body);
  if (!layout) return Template::build(std::move(trees), "body", mode);
  trees["layout"] = std::move(*layout);
  return Template::build(std::move(trees), "layout", mode);
}

}  // namespace plim::tmpl
