/*
 * Creates plim/runtime with mode 0700 and checks that it opens as a pinned directory, then appends
 * the ignore block to .gitignore unless the file already ends with it. A missing .gitignore counts
 * as empty text.
 */
#include "fsafe/ignore.h"

#include "base/text.h"
#include "fsafe/files.h"

namespace plim::fsafe {

Status ignore_session_files(const std::string& folder) {
  auto root = Root::open(folder);
  if (!root) return fail(root.error());
  if (auto st = make_dirs(*root, "plim/runtime", 0700); !st) return st;
  if (auto pinned = pinned_dir(*root, "plim/runtime"); !pinned) return fail(pinned.error());

  std::string text;
  auto data = read_file_bounded(*root, ".gitignore");
  if (data) {
    text = std::move(*data);
  } else if (!is_not_exist(data.error())) {
    return fail(data.error());
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  constexpr std::string_view block = "/plim/runtime/\n/plim/media/*.mp4";
  if (text == block || has_suffix(text, "\n" + std::string(block))) return {};
  std::string out = text;
  out += '\n';
  out += block;
  out += '\n';
  return write_site_file(*root, ".gitignore", out);
}

}  // namespace plim::fsafe
