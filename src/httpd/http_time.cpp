/*
 * Formats a time point as an IMF-fixdate and parses the three HTTP date forms. Parsing tries each
 * form in turn with a fresh Scan cursor over the whole text. A form is accepted only when every
 * step succeeded and no text is left over. make_time then checks the field ranges and converts
 * through timegm. Day names are matched as text but are never checked against the weekday of the
 * date.
 */
#include "httpd/http_time.h"

#include <array>
#include <ctime>

#include <fmt/format.h>

namespace plim::httpd {

namespace {

constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A tiny cursor over the date text; every step fails softly.
struct Scan {
  std::string_view s;
  // Sticky: once a step fails, every later step fails too and returns 0. A parser can therefore
  // run its whole sequence without checks and test ok once at the end.
  bool ok = true;

  bool lit(std::string_view p) {
    if (ok && s.substr(0, p.size()) == p) {
      s.remove_prefix(p.size());
      return true;
    }
    ok = false;
    return false;
  }
  // Reads exactly n characters. With space_pad the first one may be a space, so " 2" gives 2, as
  // the asctime day needs. With n at most 4 the value cannot overflow an int.
  int digits(size_t n, bool space_pad = false) {
    if (!ok || s.size() < n) return ok = false, 0;
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
      char c = s[i];
      if (space_pad && i == 0 && c == ' ') continue;
      if (c < '0' || c > '9') return ok = false, 0;
      v = v * 10 + (c - '0');
    }
    s.remove_prefix(n);
    return v;
  }
  // The index returned (0 for "Jan" through 11 for "Dec") is used directly as tm_mon.
  int month() {
    for (size_t i = 0; i < kMonths.size(); ++i) {
      if (ok && s.substr(0, 3) == kMonths[i]) {
        s.remove_prefix(3);
        return static_cast<int>(i);
      }
    }
    ok = false;
    return 0;
  }
  // "hh:mm:ss"
  void clock(int& h, int& m, int& sec) {
    h = digits(2);
    lit(":");
    m = digits(2);
    lit(":");
    sec = digits(2);
  }
  template <size_t N>
  void day_name(const std::array<std::string_view, N>& names) {
    // The first name that is a prefix of the text wins. No name in either table is a prefix of
    // another, so the order of the names does not matter.
    for (auto n : names) {
      if (ok && s.substr(0, n.size()) == n) {
        s.remove_prefix(n.size());
        return;
      }
    }
    ok = false;
  }
};

std::optional<SysTime> make_time(int year, int mon, int day, int h, int m, int sec) {
  // h, m and sec cannot be negative because digits() accepts only '0'-'9'. sec may be 60 to allow
  // a leap second. A day up to 31 passes for any month, and timegm then normalizes it, so 31 Feb
  // becomes a date in March.
  if (mon < 0 || mon > 11 || day < 1 || day > 31 || h > 23 || m > 59 || sec > 60) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = mon;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = sec;
  time_t t = timegm(&tm);
  // The clock counts nanoseconds in 64 bits: about the years 1678 to 2262.
  using std::chrono::seconds;
  // The largest whole second the nanosecond duration holds, less one. The same bound is applied on
  // the negative side.
  const auto limit = std::chrono::duration_cast<seconds>(SysTime::duration::max()).count() - 1;
  if (t > limit || t < -limit) return std::nullopt;
  return std::chrono::system_clock::from_time_t(t);
}

}  // namespace

std::string format_http_time(SysTime t) {
  // floor rather than a cast, so that a time before the epoch with a fraction rounds down to the
  // earlier second.
  time_t tt = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[tm.tm_wday], tm.tm_mday,
                     kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::optional<SysTime> parse_http_time(std::string_view text) {
  {  // IMF-fixdate
    Scan c{text};
    c.day_name(kDays);
    c.lit(", ");
    int day = c.digits(2);
    c.lit(" ");
    int mon = c.month();
    c.lit(" ");
    int year = c.digits(4);
    c.lit(" ");
    int h = 0, m = 0, s = 0;
    c.clock(h, m, s);
    c.lit(" GMT");
    if (c.ok && c.s.empty()) return make_time(year, mon, day, h, m, s);
  }
  {  // RFC 850
    Scan c{text};
    c.day_name(kLongDays);
    c.lit(", ");
    int day = c.digits(2);
    c.lit("-");
    int mon = c.month();
    c.lit("-");
    int year = c.digits(2);
    c.lit(" ");
    int h = 0, m = 0, s = 0;
    c.clock(h, m, s);
    c.lit(" GMT");
    // Two-digit years pivot at 69: "68" becomes 2068 and "69" becomes 1969.
    year += year < 69 ? 2000 : 1900;
    if (c.ok && c.s.empty()) return make_time(year, mon, day, h, m, s);
  }
  {  // asctime
    Scan c{text};
    c.day_name(kDays);
    c.lit(" ");
    int mon = c.month();
    c.lit(" ");
    // The asctime day is space-padded, as in "Jan  2".
    int day = c.digits(2, true);
    c.lit(" ");
    int h = 0, m = 0, s = 0;
    c.clock(h, m, s);
    c.lit(" ");
    int year = c.digits(4);
    if (c.ok && c.s.empty()) return make_time(year, mon, day, h, m, s);
  }
  return std::nullopt;
}

}  // namespace plim::httpd
