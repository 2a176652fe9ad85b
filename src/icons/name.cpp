/*
 * Checks icon names, builds an icon's cache path, and makes the missing-icon and invalid-icon
 * errors that callers can tell apart by their detail.
 */
#include "icons/name.h"

#include <fmt/format.h>

#include "base/text.h"

namespace plim::icons {

namespace {

bool lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

bool valid_icon_name(std::string_view name) {
  if (name.empty() || name.size() > 80) return false;
  bool after_dash = true;  // at the start, as after a dash, a letter or digit must follow
  for (char c : name) {
    if (c == '-') {
      if (after_dash) return false;
      after_dash = true;
    } else if (lower_alnum(c)) {
      after_dash = false;
    } else {
      return false;
    }
  }
  // A trailing dash fails here. So "arrow-right" passes, while "-x", "x-" and "a--b" fail.
  return !after_dash;
}

// Does not check the name; it relies on the caller passing a valid one.
std::string cache_path(std::string_view name) { return fmt::format("{}/{}.svg", kCacheDir, name); }

Error missing_icon_error(std::string_view name) {
  // The MissingIcon detail carries the name, so as_missing can recover it from the error.
  return Error::with_detail(
      fmt::format("icon {} is not cached; run plim dev to download it into {}/", quote(name),
                  kCacheDir),
      MissingIcon{std::string(name)});
}

const MissingIcon* as_missing(const Error& err) { return as<MissingIcon>(err); }

Error invalid_icon_error(const Error& cause) {
  // Reuses the cause's message unchanged and keeps the cause attached underneath.
  return Error::with_detail(cause.message(), InvalidIcon{}, cause);
}

bool is_invalid_icon(const Error& err) { return as<InvalidIcon>(err) != nullptr; }

}  // namespace plim::icons
