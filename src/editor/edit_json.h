// The JSON the browser editor sends and reads: page edits, theme edits and the theme document.
//
// Decoding is strict: one JSON value of the expected shape, unknown keys refused at every
// level, nothing but white space after it. null stands for an empty value, as browsers send
// it for absent lists.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "editstore/update.h"
#include "theme/theme.h"

namespace plim::editor {

// The "edit" field of a page save. Errors describe the first shape problem.
Result<editstore::PageEdit> decode_page_edit(std::string_view text);
// A PageEdit as the editor context sends it (compact, keys in a fixed order; "changes" null
// when absent; "multisnips" and "media" omitted when empty).
std::string encode_page_edit(const editstore::PageEdit& edit);

struct ThemeEdit {
  std::string version;                             // "version"
  theme::Changes changes;                          // "changes"
  std::map<std::string, theme::ScaleEdit> scales;  // "scales"
};
Result<ThemeEdit> decode_theme_edit(std::string_view text);

// The answer of GET /admin/theme: {"version", "fields", "scales"} and a line feed.
std::string encode_theme_document(std::string_view version, const std::vector<theme::Field>& fields,
                                  const std::map<std::string, theme::ScaleInfo>& scales);

}  // namespace plim::editor
