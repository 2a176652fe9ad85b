// Writing new values into the :root block in place.
#include <algorithm>

#include "base/text.h"
#include "theme/sheet.h"

namespace plim::theme {
namespace {

const Field* find(const std::vector<Field>& fields, std::string_view name) {
  for (const Field& f : fields) {
    if (f.Name == name) return &f;
  }
  return nullptr;
}

// Page colours may only point at a palette colour: "var(--name)" of a neutral or brand field.
bool palette_reference(const std::vector<Field>& fields, std::string_view value) {
  if (!has_prefix(value, "var(") || !has_suffix(value, ")")) return false;
  const Field* f = find(fields, value.substr(4, value.size() - 5));
  return f != nullptr && f->Kind == "color" &&
         (f->Group == "Neutral colors" || f->Group == "Brand colors");
}

}  // namespace

Result<std::string> apply(std::string_view text, const Changes& changes) {
  auto fields = theme::fields(text);
  if (!fields) return fail(fields.error());

  struct Edit {
    const Field* field;
    const std::string* value;
  };
  std::vector<Edit> edits;
  for (const auto& [name, value] : changes) {
    if ((name == "--font-color" || name == "--bg-color") && !palette_reference(*fields, value)) {
      return fail("page color must reference a neutral or brand color");
    }
    const Field* f = find(*fields, name);
    if (f == nullptr || !detail::valid_value(value)) {
      return failf("unsupported theme value for {}", name);
    }
    edits.push_back({f, &value});
  }
  std::sort(edits.begin(), edits.end(),
            [](const Edit& a, const Edit& b) { return a.field->start < b.field->start; });

  // Copying the stretches between changed values in order is the same as replacing from the
  // last value to the first: no offset moves before it is used.
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  for (const Edit& e : edits) {
    out.append(text.substr(at, e.field->start - at));
    out.append(*e.value);
    at = e.field->end;
  }
  out.append(text.substr(at));
  if (out.size() > kMaxThemeBytes) return fail("theme too large");

  auto synced = detail::sync_font_import(std::move(out), changes);
  if (!synced) return fail(synced.error());
  if (synced->size() > kMaxThemeBytes) return fail("theme too large");
  return std::move(*synced);
}

}  // namespace plim::theme
