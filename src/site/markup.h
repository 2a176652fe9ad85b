// Small helpers shared by the scans of authoring markup in templates.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "html/tokenizer.h"

namespace plim::site::markup {

// Elements that never have content or an end tag.
bool is_void(std::string_view name);

// True when `name` is one of `names`.
bool one_of(std::string_view name, std::initializer_list<std::string_view> names);

// Multisnip and field names: a lower-case ASCII letter, then up to 39 lower-case letters,
// digits or "_".
bool valid_field_name(std::string_view name);

// Tokenizer options of the scans: every attribute as written, repeated names included.
inline html::TokenizerOptions scan_options() {
  html::TokenizerOptions o;
  o.keep_duplicate_attributes = true;
  return o;
}

}  // namespace plim::site::markup
