// The photo fields of a multisnip seed card: img elements with a named snip attribute,
// rewritten to bind the item's photo and imported into the photo library.
#include <set>

#include "extract/multisnips.h"
#include "html/tokenizer.h"
#include "photo/photo.h"
#include "sitemedia/photos.h"
#include "sitescan/markup.h"
#include "sitescan/multisnips.h"
#include "sitescan/regions.h"

namespace plim::extract {
namespace {

// "{media.KEY.src}" with KEY a library key: the key, or "".
std::string_view media_key(std::string_view src) {
  constexpr std::string_view kPrefix = "{media.", kSuffix = ".src}";
  if (src.size() != kPrefix.size() + 10 + kSuffix.size() || !src.starts_with(kPrefix) ||
      !src.ends_with(kSuffix)) {
    return {};
  }
  std::string_view key = src.substr(kPrefix.size(), 10);
  return photo::valid_library_key(key) ? key : std::string_view();
}

// Removes the first occurrence of attribute `name` and the white space before it.
void remove_attribute(std::string& tag, std::string_view name) {
  auto [from, to] = sitescan::attribute_span(tag, name);
  if (from >= 0 && to >= from)
    tag = sitescan::without_span(tag, static_cast<size_t>(from), static_cast<size_t>(to));
}

// The library key of a photo field's seed photo ("" for none).
Result<std::string> seed_photo(const fsafe::Root& folder, const html::Token& t, snips::Store& store,
                               std::set<std::string>& used) {
  const html::Attribute* src = t.find("src");
  if (src == nullptr || src->value.empty()) return std::string();
  if (std::string_view key = media_key(src->value); !key.empty()) {
    if (!store.Media.contains(std::string(key))) return fail("unknown photo in seed");
    return std::string(key);
  }
  const html::Attribute* alt = t.find("alt");
  return sitemedia::import_photo(folder, src->value,
                                 alt != nullptr ? alt->value : std::string_view(), store, used);
}

// The tag with its photo attributes replaced by the bindings of field `name`.
Result<std::string> bind_tag(std::string_view raw, const std::string& name) {
  std::string tag(raw);
  for (std::string_view a : {"snip", "src", "alt", "data-snip-photo", "data-photo-id"})
    remove_attribute(tag, a);
  size_t gt = tag.rfind('>');
  if (gt == std::string::npos) return fail("invalid image field");
  size_t at = gt > 0 && tag[gt - 1] == '/' ? gt - 1 : gt;
  tag.insert(at, " data-snip-photo=\"" + name + "\" data-photo-id=\"{snip." + name +
                     ".id}\" src=\"{snip." + name + ".src}\" alt=\"{snip." + name + ".alt}\"");
  return tag;
}

}  // namespace

Result<MultiPhotos> extract_multi_photos(const fsafe::Root& folder, std::string_view body,
                                         snips::Store& store, std::set<std::string>& used) {
  MultiPhotos out;
  out.body.reserve(body.size());
  html::TokenizerOptions opts;
  opts.keep_duplicate_attributes = true;
  html::Tokenizer tok(body, opts);
  for (html::Token t = tok.next(); t.kind != html::TokenKind::end_of_input; t = tok.next()) {
    const html::Attribute* snip = t.name == "img" ? t.find("snip") : nullptr;
    bool tag = t.kind == html::TokenKind::start_tag || t.kind == html::TokenKind::self_closing_tag;
    if (!tag || snip == nullptr || snip->value.empty()) {
      out.body += t.raw;
      continue;
    }
    std::set<std::string_view> names;
    for (const auto& a : t.attributes) {
      if (!names.insert(a.name).second) return fail("duplicate image attribute");
    }
    std::string name(snip->value);
    if (!sitescan::markup::valid_field_name(name)) return fail("photo fields need a short name");
    if (out.keys.contains(name)) return fail("duplicate photo field");
    auto key = seed_photo(folder, t, store, used);
    if (!key) return fail(key.error());
    auto bound = bind_tag(t.raw, name);
    if (!bound) return fail(bound.error());
    out.keys[name] = std::move(*key);
    out.body += *bound;
  }
  return out;
}

}  // namespace plim::extract
