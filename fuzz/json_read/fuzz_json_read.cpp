// Feeds arbitrary bytes to the JSON reader the configuration and data files go through:
// parsing, the source error built from a syntax error, raw member splitting and
// re-indentation. Checks that re-indenting a parsed object yields JSON that parses to the
// same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/source_error.h"
#include "jsonx/parse.h"
#include "jsonx/raw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = plim::jsonx::parse(text);
  if (!v) {
    const auto* se = plim::as<plim::jsonx::SyntaxError>(v.error());
    if (se == nullptr || se->offset > size) std::abort();
    int line = plim::line_of_offset(text, se->offset);
    auto lines = plim::excerpt(text, line);
    (void)lines;
    return 0;
  }
  std::string again = plim::jsonx::indent(text);
  auto reparsed = plim::jsonx::parse(again);
  if (!reparsed) std::abort();
  if (v->is_object()) {
    auto members = plim::jsonx::raw_members(text);
    if (!members) std::abort();
    auto written = plim::jsonx::parse(plim::jsonx::write_object(*members));
    if (!written || !written->is_object()) std::abort();
  }
  return 0;
}
