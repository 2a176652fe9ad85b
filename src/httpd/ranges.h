// Byte ranges of the Range request header ("bytes=0-99,-500").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace plim::httpd {

struct ByteRange {
  uint64_t start = 0;
  uint64_t length = 0;

  // "bytes start-end/size".
  [[nodiscard]] std::string content_range(uint64_t size) const;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// "invalid range": the header is malformed.
const Error& invalid_range_error();
// "invalid range: failed to overlap": well-formed, but no range lies within the content.
const Error& range_no_overlap_error();

// The ranges of `header` for content of `size` bytes, in the order given. An empty header
// gives no ranges. Ranges starting at or past the end are dropped (range_no_overlap_error()
// when none is left); ends past the content are cut to it; a suffix range "-n" takes the last
// n bytes ("-0" takes none and counts as not overlapping).
Result<std::vector<ByteRange>> parse_range(std::string_view header, uint64_t size);

// The most ranges one answer serves; a request for more gets the whole body.
inline constexpr size_t kMaxRanges = 16;

// Merges ranges that overlap or touch. When none do, the order given is kept; otherwise the
// result is in ascending order. Linear after an O(n log n) sort.
void coalesce_ranges(std::vector<ByteRange>& ranges);

// The exact byte count of a multipart/byteranges body for these ranges.
uint64_t multipart_ranges_size(const std::vector<ByteRange>& ranges, std::string_view boundary,
                               std::string_view content_type, uint64_t size);

// The delimiter and part header written before range `i` of a multipart/byteranges body.
std::string range_part_header(const ByteRange& r, size_t i, std::string_view boundary,
                              std::string_view content_type, uint64_t size);
// The closing delimiter of a multipart/byteranges body.
std::string range_closing(std::string_view boundary);

}  // namespace plim::httpd
