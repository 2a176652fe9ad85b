/*
 * Decides whether a conditional request is answered here with 412 or 304, and which Range header
 * survives. If-Match is checked first, or If-Unmodified-Since when it is absent. Next comes
 * If-None-Match, or, for GET and HEAD only, If-Modified-Since. Last, If-Range decides whether
 * Range is kept. Tags are compared with the ETag already set on the response, and times are
 * compared in whole seconds.
 */
#include "httpd/preconditions.h"

#include "httpd/request.h"
#include "httpd/response.h"

namespace plim::httpd {

namespace {

// kNone means the header was absent or could not be used, so it imposes no condition.
enum class Cond { kNone, kTrue, kFalse };

bool strong_match(std::string_view a, std::string_view b) {
  // Both tags must be identical and strong; a tag starting with a quote cannot begin with W/.
  return a == b && !a.empty() && a.front() == '"';
}

bool weak_match(std::string_view a, std::string_view b) {
  // Weak comparison ignores the W/ prefix on either side, so W/"a" matches "a".
  if (a.starts_with("W/")) a.remove_prefix(2);
  if (b.starts_with("W/")) b.remove_prefix(2);
  return a == b;
}

// Walks a list of entity tags; `match` says whether one matches. "*" matches anything.
template <class Match>
Cond scan_list(std::string_view list, Match match, Cond on_match, Cond on_star) {
  while (true) {
    list = trim_ows(list);
    if (list.empty()) break;
    if (list.front() == ',') {
      list.remove_prefix(1);
      continue;
    }
    // A '*' returns at once, whatever comes after it in the list.
    if (list.front() == '*') return on_star;
    auto [etag, rest] = scan_etag(list);
    // A malformed tag ends the scan, and the result is the same as no match.
    if (etag.empty()) break;
    if (match(etag)) return on_match;
    list = rest;
  }
  // With no match the result is the opposite of on_match. For If-Match that gives kFalse, and so a
  // 412. For If-None-Match it gives kTrue, and the request goes on.
  return on_match == Cond::kTrue ? Cond::kFalse : Cond::kTrue;
}

std::chrono::seconds unix_seconds(SysTime t) {
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch());
}

void not_modified(ResponseWriter& w) {
  Headers& h = w.headers();
  h.remove("Content-Type");
  h.remove("Content-Length");
  h.remove("Content-Encoding");
  // Last-Modified is kept on a 304 only when no ETag is set.
  if (!h.get("ETag").empty()) h.remove("Last-Modified");
  w.write_header(304);
}

}  // namespace

std::pair<std::string_view, std::string_view> scan_etag(std::string_view s) {
  s = trim_ows(s);
  size_t start = s.starts_with("W/") ? 2 : 0;
  // start is 2 only when s begins with "W/", so the subtraction cannot wrap. There must be room
  // for an opening quote and at least one more character.
  if (s.size() - start < 2 || s[start] != '"') return {};
  for (size_t i = start + 1; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Allowed tag characters are 0x21, 0x23 to 0x7E, and bytes at or above 0x80. A space, a
    // control byte or DEL makes the tag invalid.
    if (c == 0x21 || (c >= 0x23 && c <= 0x7E) || c >= 0x80) continue;
    if (c == '"') return {s.substr(0, i + 1), s.substr(i + 1)};
    return {};
  }
  return {};
}

std::optional<std::string> check_preconditions(const Request& r, ResponseWriter& w,
                                               std::optional<SysTime> modtime) {
  const Headers& rh = r.headers;
  std::string etag(w.headers().get("ETag"));
  bool get_or_head = r.method == "GET" || r.method == "HEAD";

  Cond c = Cond::kNone;
  if (!rh.get("If-Match").empty()) {
    c = scan_list(
        rh.get("If-Match"), [&](std::string_view t) { return strong_match(t, etag); }, Cond::kTrue,
        Cond::kTrue);
  } else if (auto ius = rh.get("If-Unmodified-Since"); !ius.empty() && modtime) {
    if (auto t = parse_http_time(ius)) {
      // Unmodified when modtime is not later than the given date, in whole seconds.
      c = unix_seconds(*modtime) <= unix_seconds(*t) ? Cond::kTrue : Cond::kFalse;
    }
  }
  if (c == Cond::kFalse) {
    w.write_header(412);
    return std::nullopt;
  }

  Cond inm = Cond::kNone;
  if (rh.has("If-None-Match") && !rh.get("If-None-Match").empty()) {
    inm = scan_list(
        rh.get("If-None-Match"), [&](std::string_view t) { return weak_match(t, etag); },
        Cond::kFalse, Cond::kFalse);
  }
  if (inm == Cond::kFalse) {
    if (get_or_head) {
      not_modified(w);
    } else {
      w.write_header(412);
    }
    return std::nullopt;
  }
  // If-Modified-Since is consulted only when If-None-Match was absent. An absent header parses as
  // nullopt, so it is skipped.
  if (inm == Cond::kNone && get_or_head && modtime) {
    if (auto t = parse_http_time(rh.get("If-Modified-Since"))) {
      if (unix_seconds(*modtime) <= unix_seconds(*t)) {
        not_modified(w);
        return std::nullopt;
      }
    }
  }

  std::string range(rh.get("Range"));
  if (range.empty() || !get_or_head) return range;
  std::string_view ir = rh.get("If-Range");
  if (ir.empty()) return range;
  auto [tag, rest] = scan_etag(ir);
  // A weak If-Range tag never matches strongly, so it always drops the Range.
  if (!tag.empty()) return strong_match(tag, etag) ? range : std::string();
  if (!modtime) return std::string();
  auto t = parse_http_time(ir);
  // An If-Range date keeps the Range only when it equals modtime to the second.
  if (t && unix_seconds(*t) == unix_seconds(*modtime)) return range;
  return std::string();
}

}  // namespace plim::httpd
