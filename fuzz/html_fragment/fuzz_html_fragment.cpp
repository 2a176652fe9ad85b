// Parses arbitrary bytes as a fragment in one of several contexts (or as a document),
// serialises the tree and parses the result again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "html/parse.h"
#include "html/serialize.h"

using namespace plim::html;

namespace {

// Context pairs an element name with its namespace, and parse_fragment uses them as the context
// element.
struct Context {
  std::string_view name;
  Namespace ns;
};
constexpr Context kContexts[] = {
    {"div", Namespace::html},
    {"body", Namespace::html},
    {"table", Namespace::html},
    {"tr", Namespace::html},
    {"select", Namespace::html},
    {"textarea", Namespace::html},
    {"script", Namespace::html},
    {"template", Namespace::html},
    {"my-widget", Namespace::html},
    {"svg", Namespace::svg},
    {"foreignObject", Namespace::svg},
    {"math", Namespace::mathml},
    {"annotation-xml", Namespace::mathml},
    {"html", Namespace::html},
    {"frameset", Namespace::html},
};
// kContextCount is 15, so the first byte modulo 16 picks a context and a remainder of 15 picks
// parse_document instead: byte 31 gives 31 % 16 = 15, a whole document, while byte 2 gives
// "table".
constexpr std::size_t kContextCount = sizeof(kContexts) / sizeof(kContexts[0]);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input has no selector byte; inputs over 256 KiB are skipped.
  if (size == 0 || size > 256 * 1024) return 0;
  std::string_view all(reinterpret_cast<const char*>(data), size);
  auto pick = static_cast<unsigned char>(all[0]);
  std::string_view input = all.substr(1);
  plim::Result<Tree> tree = pick % (kContextCount + 1) == kContextCount
                                ? parse_document(input)
                                : parse_fragment(input, kContexts[pick % (kContextCount + 1)].name,
                                                 kContexts[pick % (kContextCount + 1)].ns);
  if (!tree) return 0;
  // Every node but the root must have a parent, so a node that the tree holds but never attached
  // traps.
  for (NodeId id = 0; id < tree->size(); ++id) {
    const Node& n = (*tree)[id];
    if (id != tree->root() && n.parent == kNoNode) __builtin_trap();
  }
  // The root's children are serialised and parsed again with parse_fragment's one-argument form;
  // its result is dropped, so only a crash or trap counts.
  std::string out = serialize_children(*tree, tree->root());
  (void)parse_fragment(out);
  return 0;
}
