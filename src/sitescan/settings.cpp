/*
 * Parses the optional settings comment at the top of a page. Leading white space and byte-order
 * marks are skipped, and the comment must open with "<!-- plim" and a line break. Each non-blank
 * line up to "-->" must be the single layout setting. The body offset points just past the
 * comment, and a second settings comment after it is refused.
 */
#include "sitescan/settings.h"

#include <re2/re2.h>

#include <filesystem>

#include "base/source_error.h"
#include "base/text.h"
#include "sitescan/error_kind.h"

namespace plim::sitescan {
namespace {

constexpr std::string_view kOpen = "<!-- plim";

// Skips spaces, tabs, CR, LF and byte-order marks.
size_t skip_blank(std::string_view text, size_t i) {
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n') {
      ++i;
    } else if (text.substr(i, 3) == "\xEF\xBB\xBF") {
      i += 3;
    } else {
      break;
    }
  }
  return i;
}

// True when a settings comment starts at i: "<!-- plim" and a line break.
bool opens_settings(std::string_view text, size_t i) {
  if (text.substr(i, kOpen.size()) != kOpen) return false;
  std::string_view after = text.substr(i + kOpen.size());
  return has_prefix(after, "\n") || has_prefix(after, "\r\n");
}

bool valid_layout(std::string_view v) {
  static const RE2 kPath("^/?[A-Za-z0-9_./-]+$");
  if (!has_prefix(v, "/") || !RE2::FullMatch(v, kPath)) return false;
  std::string clean = std::filesystem::path(std::string(v)).lexically_normal().string();
  // Normalising must leave the value unchanged, so "/a/../b.layout.html" or "/./x.layout.html" is
  // refused; the ".." test also refuses names such as "/a..b.layout.html".
  return clean == v && has_suffix(v, ".layout.html") && v.find("..") == std::string_view::npos;
}

}  // namespace

Result<PageSettings> page_settings(std::string_view path, std::string_view text) {
  auto error_at = [&](size_t offset, std::string msg) {
    return fail(source_error_at(path, text, offset, Error(std::move(msg))));
  };
  auto layout_error = [&](size_t offset, std::string msg) {
    return fail(
        source_error_at(path, text, offset, kind_error(ErrorKind::kLayoutSetting, std::move(msg))));
  };
  size_t start = skip_blank(text, 0);
  if (!opens_settings(text, start)) return PageSettings{};
  size_t close = text.find("-->", start);
  if (close == std::string_view::npos) return error_at(start, "unclosed plim settings comment");

  PageSettings out;
  bool have_layout = false;
  // The search cannot fail here, because opens_settings found a line break after the opener.
  size_t line_start = text.find('\n', start) + 1;  // the line after "<!-- plim"
  while (line_start < close) {
    size_t nl = text.find('\n', line_start);
    // A setting may share its line with the closer, so the line is cut at close; "layout:
    // /x.layout.html -->" yields the value before "-->".
    size_t line_end = std::min(nl == std::string_view::npos ? close : nl, close);
    std::string_view line = trim_space(text.substr(line_start, line_end - line_start));
    size_t here = line_start;
    line_start = line_end + 1;
    if (line.empty()) continue;
    size_t colon = line.find(':');
    std::string_view key =
        colon == std::string_view::npos ? line : trim_space(line.substr(0, colon));
    if (colon == std::string_view::npos || key != "layout") {
      return layout_error(
          here, fmt::format("unknown page setting {}; supported setting: layout", quote(line)));
    }
    if (have_layout) return layout_error(here, "duplicate layout setting");
    have_layout = true;
    std::string_view value = trim_space(line.substr(colon + 1));
    if (!valid_layout(value)) {
      return layout_error(
          here,
          "layout requires a root-relative private HTML path, for example /admin.layout.html");
    }
    // The leading slash is dropped, so the stored layout is relative to site/.
    out.layout = std::string(value.substr(1));
  }
  // The body starts right after the three bytes of "-->".
  out.body_offset = close + 3;
  size_t next = skip_blank(text, out.body_offset);
  if (opens_settings(text, next)) return error_at(next, "use one plim settings comment per page");
  return out;
}

}  // namespace plim::sitescan
