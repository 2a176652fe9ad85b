// Compiles, builds and renders arbitrary template text. The input is the page, optionally
// followed by a NUL and the text of the partial "_p.html" and another NUL and a layout.
// Besides crashes, it checks the escaping promise: a hostile value from the render data
// never appears unescaped in the output.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "tmpl/compiler.h"
#include "tmpl/engine.h"

namespace {

using namespace plim::tmpl;

class Env : public CompileEnv {
 public:
  std::string partial_text;
  std::optional<PartialSource> partial(std::string_view path) override {
    if (path == "_p.html" || path == "_q.html") return PartialSource{partial_text, 0};
    return std::nullopt;
  }
  bool is_rich_snip(std::string_view id) override { return id == "a7Km2pQ9xB"; }
};

constexpr std::string_view kHostile = "<zz\"'>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nul = in.find('\0');
  std::string_view page = in.substr(0, nul);
  std::string_view rest = nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);
  size_t nul2 = rest.find('\0');
  std::string_view layout =
      nul2 == std::string_view::npos ? std::string_view() : rest.substr(nul2 + 1);
  Env env;
  env.partial_text = std::string(rest.substr(0, nul2));

  std::map<std::string, Tree> trees;
  auto body = compile(env, CompileSource{"index.html", page, 0});
  if (!body) return 0;
  trees["body"] = std::move(*body);
  std::string entry = "body";
  if (!layout.empty()) {
    auto l = compile(env, CompileSource{"main.layout.html", layout, 0});
    if (!l) return 0;
    trees["layout"] = std::move(*l);
    entry = "layout";
  }
  boost::json::value root = boost::json::parse(
      R"j({"v":"<zz\"'>","n":-1.5,"a":["<zz\"'>",{"v":"<zz\"'>"},2],"o":{"v":"javascript:<zz\"'>"},)j"
      R"j("app":{"site_name":"<zz\"'>"},"__ownerPreview":true})j");
  Functions fns;
  fns["richPlim"] = [](std::span<const Value>) -> plim::Result<Value> {
    return Value(SafeHTML{"<p>ok</p>"});
  };
  for (Mode mode : {Mode::Html, Mode::PlainText}) {
    std::map<std::string, Tree> copy = trees;
    auto t = Template::build(std::move(copy), entry, mode);
    if (!t) continue;
    std::string out;
    (void)t->execute(root, fns, out);
    if (mode == Mode::Html && out.find(kHostile) != std::string::npos &&
        in.find(kHostile) == std::string_view::npos) {
      std::abort();  // a data value escaped its context
    }
  }
  return 0;
}
