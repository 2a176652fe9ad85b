// Feeds arbitrary stylesheets to the theme scanner and rewriter. For every input:
//   - the fields lie inside the text in order, and each value is the text at its offsets;
//   - applying no change, and saving no change and no scale, return the text unchanged (or
//     the scanner's error);
//   - changing one field keeps every field in place and gives it the new value;
//   - regenerating each scale with its own settings yields a scale that reads back as
//     generated with exactly those settings.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "theme/theme.h"

namespace {

void check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

std::vector<std::string> Names(const std::vector<plim::theme::Field>& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields) out.push_back(f.Name);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plim::theme;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto fields = plim::theme::fields(text);
  auto same = plim::theme::apply(text, {});
  auto saved = apply_scales(text, {}, {});
  auto scales = plim::theme::scales(text);
  if (!fields) {
    check(!same && same.error().message() == fields.error().message());
    check(!saved && saved.error().message() == fields.error().message());
    check(scales.empty());
    return 0;
  }
  check(same && *same == text);
  bool nul = text.find('\0') != std::string_view::npos;
  check(nul ? !saved && saved.error().message() == "invalid theme" : saved && *saved == text);

  size_t last = 0;
  for (const Field& f : *fields) {
    check(last <= f.start && f.start < f.end && f.end <= text.size());
    check(text.substr(f.start, f.end - f.start) == f.Value);
    last = f.end;
  }

  if (!fields->empty()) {
    const Field& f = (*fields)[size % fields->size()];
    std::string value = f.Kind == "font" ? "Lora, serif" : "var(--brand-1)";
    if (f.Name == "--font-color" || f.Name == "--bg-color") value = "var(--white)";
    if (auto out = plim::theme::apply(text, {{f.Name, value}})) {
      auto again = plim::theme::fields(*out);
      check(again && Names(*again) == Names(*fields));
      for (const Field& g : *again) {
        if (g.Name == f.Name) check(g.Value == value);
      }
    }
  }

  for (const auto& [name, info] : scales) {
    if (auto out = apply_scales(text, {}, {{name, {info.Settings, true}}})) {
      auto again = plim::theme::scales(*out);
      check(again.contains(name) && again[name].Settings == info.Settings && !again[name].Custom);
    }
  }
  return 0;
}
