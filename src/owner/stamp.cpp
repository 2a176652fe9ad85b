/*
 * Converts between system-clock time points, Stamp values and RFC 3339 text. from splits
 * nanoseconds since the epoch into floored seconds and a non-negative nanosecond part.
 * format_rfc3339 adds the stored offset to print local wall time, and parse_rfc3339 subtracts it
 * again, so seconds stays in UTC while the offset survives a round trip. Calendar conversions go
 * through std::chrono's year_month_day and sys_days.
 */
#include "owner/stamp.h"

#include <fmt/format.h>

namespace plim::owner {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

// Digits at s[pos, pos+n) as a number, or -1.
int digits(std::string_view s, size_t pos, size_t n) {
  // Ranges past the end give -1, so callers can probe fixed positions of short text; e.g.
  // digits("12", 0, 4) is -1.
  if (pos + n > s.size()) return -1;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// Division rounded toward negative infinity; e.g. floor_div(-1, 1000000000) is -1 where plain /
// gives 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

Stamp Stamp::from(std::chrono::system_clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  Stamp s;
  // Flooring keeps nanos in [0, 1e9) before 1970: -1 ns becomes seconds -1 and nanos 999,999,999.
  s.seconds = floor_div(ns, 1000000000);
  s.nanos = static_cast<int32_t>(ns - s.seconds * 1000000000);
  s.offset_minutes = 0;
  return s;
}

Stamp Stamp::plus_seconds(int64_t s) const {
  Stamp r = *this;
  r.seconds += s;
  return r;
}

std::string format_rfc3339(const Stamp& s) {
  // The printed fields are local time at the stored offset; e.g. seconds 0 with offset 120 prints
  // 1970-01-01T02:00:00+02:00.
  int64_t local = s.seconds + int64_t{s.offset_minutes} * 60;
  int64_t days = floor_div(local, 86400);
  int64_t rest = local - days * 86400;
  year_month_day ymd{sys_days{std::chrono::days{days}}};
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), rest / 3600, rest / 60 % 60, rest % 60);
  if (s.nanos != 0) {
    std::string frac = fmt::format("{:09}", s.nanos);
    while (frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  if (s.offset_minutes == 0) {
    out += 'Z';
  } else {
    int m = s.offset_minutes < 0 ? -s.offset_minutes : s.offset_minutes;
    out += fmt::format("{}{:02}:{:02}", s.offset_minutes < 0 ? '-' : '+', m / 60, m % 60);
  }
  return out;
}

std::optional<Stamp> parse_rfc3339(std::string_view t) {
  // The layout is fixed as YYYY-MM-DDTHH:MM:SS; any text shorter than 19 characters makes se -1,
  // so the separator reads below stay in range.
  int y = digits(t, 0, 4), mo = digits(t, 5, 2), d = digits(t, 8, 2);
  int h = digits(t, 11, 2), mi = digits(t, 14, 2), se = digits(t, 17, 2);
  // Year 0 is refused, keeping the range at years 1 to 9999.
  if (y < 1 || mo < 0 || d < 0 || h < 0 || mi < 0 || se < 0) return std::nullopt;
  if (t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':') {
    return std::nullopt;
  }
  year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
  // ok() rejects dates such as February 30, and a seconds field of 60 is refused.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 59) return std::nullopt;
  size_t pos = 19;
  int32_t nanos = 0;
  if (pos < t.size() && t[pos] == '.') {
    size_t start = ++pos;
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') ++pos;
    size_t n = pos - start;
    if (n == 0 || n > 9) return std::nullopt;
    nanos = digits(t, start, n);
    // Scales to nanoseconds; e.g. ".25" reads 25 and becomes 250,000,000.
    for (size_t i = n; i < 9; ++i) nanos *= 10;
  }
  int offset = 0;
  if (pos < t.size() && t[pos] == 'Z') {
    ++pos;
  } else if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) {
    // digits checks pos+4 through pos+5, so a short offset fails before t[pos + 3] is read.
    int oh = digits(t, pos + 1, 2), om = digits(t, pos + 4, 2);
    if (oh < 0 || om < 0 || t[pos + 3] != ':' || oh > 23 || om > 59) return std::nullopt;
    // E.g. "-05:30" gives -330.
    offset = (oh * 60 + om) * (t[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != t.size()) return std::nullopt;
  int64_t days = sys_days{ymd}.time_since_epoch().count();
  Stamp s;
  // Subtracting the offset gives UTC; e.g. 1970-01-01T02:00:00+02:00 gives seconds 0.
  s.seconds = days * 86400 + h * 3600 + mi * 60 + se - int64_t{offset} * 60;
  s.nanos = nanos;
  s.offset_minutes = offset;
  return s;
}

}  // namespace plim::owner
