/*
 * Holds URL-encoded form fields in arrival order and parses them from query text or a request
 * body. Lookups scan the field vector linearly, so get returns the value of the first field with a
 * repeated name.
 */
#include "httpd/form.h"

#include <algorithm>
#include <set>

#include "httpd/request.h"
#include "httpd/url_path.h"

namespace plim::httpd {

std::string_view Form::get(std::string_view name) const {
  for (const auto& [k, v] : fields_) {
    if (k == name) return v;
  }
  return {};
}

std::vector<std::string_view> Form::values(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [k, v] : fields_) {
    if (k == name) out.emplace_back(v);
  }
  return out;
}

size_t Form::count(std::string_view name) const {
  return static_cast<size_t>(std::count_if(fields_.begin(), fields_.end(),
                                           [&](const Field& f) { return f.first == name; }));
}

// The set holds views into fields_, which stay valid because the form is not changed during the
// loop. The first failed insert means a name repeats.
bool Form::has_repeated() const {
  std::set<std::string_view> seen;
  for (const auto& f : fields_) {
    if (!seen.insert(f.first).second) return true;
  }
  return false;
}

Result<Form> parse_urlencoded(std::string_view text) {
  Form form;
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    // A ';' anywhere in a piece fails the whole parse instead of acting as a separator, so
    // "a=1;b=2" is rejected.
    if (piece.find(';') != std::string_view::npos) {
      return fail("invalid semicolon separator in query");
    }
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    auto key = unescape_query(piece.substr(0, eq));
    if (!key) return std::unexpected(key.error());
    // With no '=', the value is unescaped from an empty view, so "flag" yields ("flag", "").
    auto value = unescape_query(eq == std::string_view::npos ? "" : piece.substr(eq + 1));
    if (!value) return std::unexpected(value.error());
    form.add(std::move(*key), std::move(*value));
  }
  return form;
}

// Any body read error, including going over limit, is passed on unchanged and nothing is parsed.
Result<Form> read_form(Request& r, uint64_t limit) {
  auto body = read_body(r, limit);
  if (!body) return std::unexpected(body.error());
  return parse_urlencoded(*body);
}

}  // namespace plim::httpd
