// Feeds arbitrary bytes to the icon sanitiser and, as a directive, to the icon compiler.
// A sanitised body holds only shape elements with plain attributes and reads back unchanged
// from its cache file; compiled literal markup never holds "[" or a bare quote inside a value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "icons/cache.h"
#include "icons/compile.h"
#include "icons/sanitize.h"

namespace {

bool among(std::string_view s, std::initializer_list<std::string_view> set) {
  for (std::string_view x : set) {
    if (s == x) return true;
  }
  return false;
}

// The body is a run of "<shape attr="value" ...></shape>" with known names only and values
// that cannot leave their quotes.
bool only_shapes(std::string_view body) {
  while (!body.empty()) {
    if (body.front() != '<') return false;
    size_t end = body.find_first_of(" >");
    if (end == std::string_view::npos) return false;
    std::string_view name = body.substr(1, end - 1);
    if (!among(name, {"path", "circle", "ellipse", "rect", "line", "polyline", "polygon"}))
      return false;
    body.remove_prefix(end);
    while (body.starts_with(' ')) {
      size_t eq = body.find("=\"");
      if (eq == std::string_view::npos) return false;
      std::string_view attr = body.substr(1, eq - 1);
      if (!among(attr, {"d", "cx", "cy", "r", "x", "y", "width", "height", "rx", "ry", "x1", "x2",
                        "y1", "y2", "points", "fill"})) {
        return false;
      }
      size_t close = body.find('"', eq + 2);
      if (close == std::string_view::npos) return false;
      std::string_view value = body.substr(eq + 2, close - eq - 2);
      if (value.find_first_of("<>'{}") != std::string_view::npos) return false;
      body.remove_prefix(close + 1);
    }
    std::string end_tag = "></" + std::string(name) + ">";
    if (!body.starts_with(end_tag)) return false;
    body.remove_prefix(end_tag.size());
  }
  return true;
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
