// Instants as session files write them: RFC 3339 with up to nine fractional digits.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plim::owner {

// An instant with nanosecond precision and the zone offset it was written in. Years 1 to
// 9999 are representable, so the zero time ("0001-01-01T00:00:00Z") can be read and refused.
struct Stamp {
  int64_t seconds = kZeroSeconds;  // since 1970-01-01T00:00:00Z
  int32_t nanos = 0;               // 0 to 999,999,999
  int32_t offset_minutes = 0;      // the zone it is written in; 0 writes "Z"

  static constexpr int64_t kZeroSeconds = -62135596800;  // 0001-01-01T00:00:00Z

  static Stamp from(std::chrono::system_clock::time_point t);
  [[nodiscard]] bool is_zero() const { return seconds == kZeroSeconds && nanos == 0; }
  // The same instant plus `s` seconds (the zone kept).
  [[nodiscard]] Stamp plus_seconds(int64_t s) const;

  // Instants compare by time alone, whatever their zones.
  friend bool operator<(const Stamp& a, const Stamp& b) {
    return a.seconds != b.seconds ? a.seconds < b.seconds : a.nanos < b.nanos;
  }
  friend bool operator==(const Stamp& a, const Stamp& b) {
    return a.seconds == b.seconds && a.nanos == b.nanos;
  }
};

// "2026-12-14T17:00:00.5Z" or "...+02:00": fraction without trailing zeros, none when zero.
std::string format_rfc3339(const Stamp& s);
// Reads that form strictly (upper-case T and Z, 1 to 9 fractional digits, real calendar
// dates, offsets below 24 hours). nullopt for anything else.
std::optional<Stamp> parse_rfc3339(std::string_view text);

}  // namespace plim::owner
