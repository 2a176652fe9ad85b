// Gumbo does the tree construction; this file runs it with an arena allocator and copies the
// result into a Tree without recursion.
//
// The arena: Gumbo's own teardown (gumbo_destroy_output) recurses once per nesting level, so a
// deeply nested input could exhaust the stack. Gumbo allocates through the arena instead, its
// frees are ignored, and the whole arena is released at once; Gumbo's output is never
// destroyed node by node.
//
// Limits: the tree construction rules let small inputs cost a lot. Deep nesting makes most
// tags cost time proportional to the depth, so input whose estimated nesting passes
// kMaxNesting is refused before parsing (nesting.h). Reopened formatting elements can multiply
// nodes (a few kilobytes of "<b a=1>...<b a=999>" followed by "<div>x</div>" repeated give
// millions of elements), so the arena has a budget proportional to the input; when Gumbo asks
// for more, the allocator jumps back out of Gumbo (whose frames are plain C and own nothing
// outside the arena) and the parse fails.
#include "html/parse.h"

#include <gumbo.h>

#include <csetjmp>
#include <cstdlib>
#include <vector>

#include "html/gumbo_convert.h"
#include "html/nesting.h"

namespace plim::html {
namespace {

class Arena {
 public:
  Arena(std::size_t budget, std::jmp_buf* escape) : budget_(budget), escape_(escape) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (void* b : blocks_) std::free(b);
  }

  void* allocate(std::size_t n) {
    n = (n + 15) & ~std::size_t{15};
    if (n > kBlock / 4) return new_block(n);
    if (left_ < n) {
      cur_ = static_cast<char*>(new_block(kBlock));
      left_ = kBlock;
    }
    void* p = cur_;
    cur_ += n;
    left_ -= n;
    return p;
  }

  static void* gumbo_alloc(void* self, std::size_t n) {
    auto* arena = static_cast<Arena*>(self);
    arena->used_ += n;
    if (arena->used_ > arena->budget_) std::longjmp(*arena->escape_, 1);
    return arena->allocate(n);
  }
  static void gumbo_free(void*, void*) {}

 private:
  static constexpr std::size_t kBlock = 64 * 1024;

  void* new_block(std::size_t n) {
    void* b = std::malloc(n);
    if (b == nullptr) std::abort();  // as Gumbo's own allocator: it cannot report failure
    blocks_.push_back(b);
    return b;
  }

  std::size_t budget_;
  std::size_t used_ = 0;
  std::jmp_buf* escape_;
  std::vector<void*> blocks_;
  char* cur_ = nullptr;
  std::size_t left_ = 0;
};

// Gumbo's memory for ordinary pages is a few times their size; the budget leaves ample room.
constexpr std::size_t kArenaBase = std::size_t{16} << 20;
constexpr std::size_t kArenaPerByte = 32;

GumboNamespaceEnum gumbo_namespace(Namespace ns) {
  switch (ns) {
    case Namespace::svg:
      return GUMBO_NAMESPACE_SVG;
    case Namespace::mathml:
      return GUMBO_NAMESPACE_MATHML;
    case Namespace::html:
      break;
  }
  return GUMBO_NAMESPACE_HTML;
}

Result<Tree> run(std::string_view html, GumboTag context, GumboNamespaceEnum ns) {
  if (html.size() > kMaxParseInput) return fail("html input exceeds 128 MiB");
  if (detail::estimate_nesting(html, kMaxNesting) > kMaxNesting)
    return fail("html nesting exceeds 1024 levels");
  std::jmp_buf escape;
  Arena arena(kArenaBase + kArenaPerByte * html.size(), &escape);
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &Arena::gumbo_alloc;
  options.deallocator = &Arena::gumbo_free;
  options.userdata = &arena;
  options.max_errors = 0;  // errors are not reported; do not keep them
  options.fragment_context = context;
  options.fragment_namespace = ns;
  GumboOutput* out = nullptr;
  if (setjmp(escape) != 0) return fail("html input too complex to parse");
  out = gumbo_parse_with_options(&options, html.data(), html.size());
  if (out == nullptr || out->document == nullptr) return fail("html parser failed");
  Tree tree;
  if (context == GUMBO_TAG_LAST) {
    detail::convert_document(*out->document, html, tree);
  } else if (out->root != nullptr) {
    detail::convert_children(*out->root, tree, tree.root());
  }
  return tree;
}

}  // namespace

Result<Tree> parse_fragment(std::string_view html, std::string_view context, Namespace context_ns) {
  GumboTag tag = gumbo_tagn_enum(context.data(), static_cast<unsigned>(context.size()));
  if (tag == GUMBO_TAG_LAST) tag = GUMBO_TAG_UNKNOWN;
  return run(html, tag, gumbo_namespace(context_ns));
}

Result<Tree> parse_document(std::string_view html) {
  return run(html, GUMBO_TAG_LAST, GUMBO_NAMESPACE_HTML);
}

}  // namespace plim::html
