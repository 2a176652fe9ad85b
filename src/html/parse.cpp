// Gumbo does the tree construction; this file runs it with an arena allocator and copies the
// result into a Tree without recursion.
//
// The arena: Gumbo's own teardown (gumbo_destroy_output) recurses once per nesting level, so a
// deeply nested input could exhaust the stack. Gumbo allocates through the arena instead, its
// frees are ignored, and the whole arena is released at once; Gumbo's output is never
// destroyed node by node. Memory stays proportional to the input.
#include "html/parse.h"

#include <gumbo.h>

#include <cstdlib>
#include <vector>

#include "html/gumbo_convert.h"

namespace plim::html {
namespace {

class Arena {
 public:
  Arena() = default;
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
    return static_cast<Arena*>(self)->allocate(n);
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

  std::vector<void*> blocks_;
  char* cur_ = nullptr;
  std::size_t left_ = 0;
};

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
  Arena arena;
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &Arena::gumbo_alloc;
  options.deallocator = &Arena::gumbo_free;
  options.userdata = &arena;
  options.max_errors = 0;  // errors are not reported; do not keep them
  options.fragment_context = context;
  options.fragment_namespace = ns;
  GumboOutput* out = gumbo_parse_with_options(&options, html.data(), html.size());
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
