// Template::execute: runs a built template against render data.
#include <fmt/format.h>

#include "base/text.h"
#include "tmpl/engine.h"

namespace plim::tmpl {

namespace json = boost::json;

namespace {

// Walks a built template's node trees, appending text to out, and stops at the first failing
// Status. Each tree runs with its own vector of loop slots: tree() swaps the vector in on entry
// and back out on exit, so a called template neither sees nor overwrites its caller's slots. A
// range node points its slot at each array item in turn. Expressions read the root data or a slot,
// or call a named function with their evaluated arguments. Print nodes are escaped through the
// node's Escaper with one shared scratch buffer. execute() starts at tree 0 and succeeds with no
// output when there are no trees.
class Run {
 public:
  Run(const std::vector<Tree>& trees, const json::value& root, const Functions& fns,
      std::string& out)
      : trees_(trees), root_(root), fns_(fns), out_(out) {}

  Status tree(const Tree& t) {
    std::vector<const json::value*> saved(static_cast<size_t>(t.slots), nullptr);
    saved.swap(slots_);
    Status st = list(t.nodes);
    saved.swap(slots_);
    return st;
  }

 private:
  Status list(const NodeList& nodes) {
    for (const Node& n : nodes) {
      if (auto st = node(n); !st) return st;
    }
    return {};
  }

  Status node(const Node& n) {
    if (const auto* t = std::get_if<TextNode>(&n.v)) {
      out_ += t->text;
      return {};
    }
    if (const auto* p = std::get_if<PrintNode>(&n.v)) {
      auto v = eval(p->expr);
      if (!v) return std::unexpected(v.error());
      apply(p->esc, *v, out_, scratch_);
      return {};
    }
    if (const auto* f = std::get_if<IfNode>(&n.v)) {
      for (const Branch& b : f->branches) {
        auto v = eval(b.cond);
        if (!v) return std::unexpected(v.error());
        // Only the first branch whose truthiness differs from negate runs; negate turns the test
        // into its opposite. else_body runs when no branch matches.
        if (truthy(*v) != b.negate) return list(b.body);
      }
      return list(f->else_body);
    }
    if (const auto* r = std::get_if<RangeNode>(&n.v)) return range(*r);
    const auto& c = std::get<CallNode>(n.v);
    // A negative or out-of-range target is reported by the call's name as an undefined template.
    if (c.target < 0 || static_cast<size_t>(c.target) >= trees_.size()) {
      return failf("template {} is not defined", quote(c.name));
    }
    return tree(trees_[static_cast<size_t>(c.target)]);
  }

  Status range(const RangeNode& r) {
    auto v = eval(r.over);
    if (!v) return std::unexpected(v.error());
    const json::value* j = v->json();
    if (j == nullptr || j->is_null()) {
      if (v->is_safe_html() || v->is_safe_url()) return fail("#each expects a JSON array");
      return list(r.else_body);
    }
    if (!j->is_array()) return fail("#each expects a JSON array");
    const json::array& items = j->get_array();
    if (items.empty()) return list(r.else_body);
    auto slot = static_cast<size_t>(r.slot);
    const json::value* outer = slots_[slot];
    for (const json::value& item : items) {
      slots_[slot] = &item;
      if (auto st = list(r.body); !st) return st;
    }
    slots_[slot] = outer;
    return {};
  }

  Result<Value> eval(const Expr& e) {
    switch (e.kind) {
      case Expr::Kind::Literal:
        return Value::ref(&e.literal);
      case Expr::Kind::Path: {
        const json::value* cur = e.slot < 0 ? &root_ : slots_[static_cast<size_t>(e.slot)];
        for (const std::string& key : e.path) {
          // A non-object or missing key along the path yields an empty Value rather than an error;
          // a missing last key yields a null reference.
          if (cur == nullptr || !cur->is_object()) return Value();
          cur = cur->get_object().if_contains(key);
        }
        return Value::ref(cur);
      }
      case Expr::Kind::Call: {
        auto fn = fns_.find(e.func);
        if (fn == fns_.end()) return failf("function {} is not defined", quote(e.func));
        std::vector<Value> args;
        args.reserve(e.args.size());
        for (const Expr& a : e.args) {
          auto v = eval(a);
          if (!v) return v;
          args.push_back(std::move(*v));
        }
        return fn->second(args);
      }
    }
    return Value();
  }

  const std::vector<Tree>& trees_;
  const json::value& root_;
  const Functions& fns_;
  std::string& out_;
  std::string scratch_;
  std::vector<const json::value*> slots_;
};

}  // namespace

Status Template::execute(const json::value& data, const Functions& fns, std::string& out) const {
  if (trees_.empty()) return {};
  Run run(trees_, data, fns, out);
  return run.tree(trees_[0]);
}

}  // namespace plim::tmpl
