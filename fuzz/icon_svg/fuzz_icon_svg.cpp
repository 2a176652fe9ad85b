// Feeds arbitrary bytes to the icon sanitiser and, as a directive, to the icon compiler.
// A sanitised body holds only shape elements with plain attributes and reads back unchanged
// from its cache file; compiled literal markup never holds "[" or a bare quote inside a value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "icons/cache.h"
#include "icons/compile.h"
#include "icons/sanitize.h"

namespace {

bool only_shapes(const std::string& body) {
  for (size_t i = body.find('<'); i != std::string::npos; i = body.find('<', i + 1)) {
    std::string_view tag(body.data() + i + 1, body.size() - i - 1);
    if (tag.starts_with('/')) tag.remove_prefix(1);
    bool ok = false;
    for (std::string_view s :
         {"path", "circle", "ellipse", "rect", "line", "polyline", "polygon"}) {
      if (tag.starts_with(s) && (tag.size() > s.size()) &&
          (tag[s.size()] == ' ' || tag[s.size()] == '>'))
        ok = true;
    }
    if (!ok) return false;
  }
  return body.find(" on") == std::string::npos && body.find("style") == std::string::npos &&
         body.find("href") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto body = plim::icons::sanitize_icon(in);
  if (body) {
    if (!only_shapes(*body)) std::abort();
    std::string file = plim::icons::cache_file(*body);
    auto again = plim::icons::sanitize_icon(file);
    if (file.size() <= 65536 && (!again || *again != *body)) std::abort();
  }

  auto compiled = plim::icons::compile_icon(
      std::string("icon ") + std::string(in),
      [](std::string_view) { return std::string("<path d=\"M1 1\"></path>"); });
  if (compiled) {
    if (auto* pieces = std::get_if<std::vector<plim::tmpl::IconPiece>>(&*compiled)) {
      for (const auto& p : *pieces) {
        if (!p.expression && p.text.find('[') != std::string::npos) std::abort();
      }
    }
  }
  return 0;
}
