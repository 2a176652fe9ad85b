/*
 * Turns a Range header into byte ranges clamped to a resource size, merges them, and builds the
 * multipart/byteranges framing. parse_range returns an empty list when the header is empty. It
 * fails with invalid_range_error on bad syntax, and with range_no_overlap_error only when no spec
 * selects any byte. multipart_ranges_size adds up exactly the strings that range_part_header and
 * range_closing produce, so it matches the framed body when the same arguments are passed.
 */
#include "httpd/ranges.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "httpd/headers.h"

namespace plim::httpd {

namespace {

bool parse_u64(std::string_view s, uint64_t& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole string must be digits: "+5", "5x" and " 5" fail. A value too large for 64 bits fails
  // through result_out_of_range.
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::string ByteRange::content_range(uint64_t size) const {
  // The end is inclusive: start 0 and length 500 with size 1000 gives "bytes 0-499/1000".
  return fmt::format("bytes {}-{}/{}", start, start + length - 1, size);
}

const Error& invalid_range_error() {
  static const Error e("invalid range");
  return e;
}

const Error& range_no_overlap_error() {
  static const Error e("invalid range: failed to overlap");
  return e;
}

Result<std::vector<ByteRange>> parse_range(std::string_view header, uint64_t size) {
  std::vector<ByteRange> ranges;
  if (header.empty()) return ranges;
  constexpr std::string_view kPrefix = "bytes=";
  if (!header.starts_with(kPrefix)) return fail(invalid_range_error());
  header.remove_prefix(kPrefix.size());
  bool no_overlap = false;
  while (true) {
    size_t comma = header.find(',');
    std::string_view ra = trim_ows(header.substr(0, comma));
    // Empty entries, as in "bytes=0-1,,2-3", are skipped.
    if (!ra.empty()) {
      size_t dash = ra.find('-');
      if (dash == std::string_view::npos) return fail(invalid_range_error());
      std::string_view start = trim_ows(ra.substr(0, dash));
      std::string_view end = trim_ows(ra.substr(dash + 1));
      ByteRange r;
      // Suffix form "-n": "-500" with size 1000 gives start 500 and length 500. With size 200, n
      // is clamped to give start 0 and length 200. With size 0 the range selects nothing.
      if (start.empty()) {
        uint64_t n = 0;
        if (!parse_u64(end, n)) return fail(invalid_range_error());
        if (n == 0) {
          no_overlap = true;  // an empty suffix selects nothing
        } else {
          if (n > size) n = size;
          r.start = size - n;
          r.length = n;
          if (n == 0) {
            no_overlap = true;
          } else {
            ranges.push_back(r);
          }
        }
      } else {
        uint64_t first = 0;
        if (!parse_u64(start, first)) return fail(invalid_range_error());
        // A start past the end marks no overlap, and the remaining specs are still parsed.
        if (first >= size) {
          no_overlap = true;
        } else {
          r.start = first;
          if (end.empty()) {
            r.length = size - first;
          } else {
            uint64_t last = 0;
            if (!parse_u64(end, last) || first > last) return fail(invalid_range_error());
            // The end is clamped: "0-9999" with size 1000 gives length 1000.
            if (last >= size) last = size - 1;
            r.length = last - first + 1;
          }
          ranges.push_back(r);
        }
      }
    }
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  // One satisfiable range is enough; specs that miss are dropped silently.
  if (no_overlap && ranges.empty()) return fail(range_no_overlap_error());
  return ranges;
}

void coalesce_ranges(std::vector<ByteRange>& ranges) {
  if (ranges.size() < 2) return;
  // The merge works on a sorted copy, so the caller's list keeps its order when nothing merges.
  std::vector<ByteRange> merged = ranges;
  std::sort(merged.begin(), merged.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
  size_t out = 0;
  for (size_t i = 1; i < merged.size(); ++i) {
    ByteRange& last = merged[out];
    const ByteRange& r = merged[i];
    // Touching ranges merge too: start 0 length 10 and start 10 length 10 become start 0 length
    // 20.
    if (r.start <= last.start + last.length) {  // overlaps or touches
      last.length = std::max(last.start + last.length, r.start + r.length) - last.start;
    } else {
      merged[++out] = r;
    }
  }
  merged.resize(out + 1);
  // Replaced only when the count dropped. An unsorted list with no overlaps is left in its
  // original order.
  if (merged.size() != ranges.size()) ranges = std::move(merged);
}

std::string range_part_header(const ByteRange& r, size_t i, std::string_view boundary,
                              std::string_view content_type, uint64_t size) {
  // Parts after the first begin with a CRLF, which ends the previous part's data before the next
  // delimiter.
  std::string out = fmt::format("{}--{}\r\nContent-Range: {}\r\n", i == 0 ? "" : "\r\n", boundary,
                                r.content_range(size));
  if (!content_type.empty()) out += fmt::format("Content-Type: {}\r\n", content_type);
  out += "\r\n";
  return out;
}

std::string range_closing(std::string_view boundary) {
  return fmt::format("\r\n--{}--\r\n", boundary);
}

uint64_t multipart_ranges_size(const std::vector<ByteRange>& ranges, std::string_view boundary,
                               std::string_view content_type, uint64_t size) {
  uint64_t total = 0;
  for (size_t i = 0; i < ranges.size(); ++i) {
    total += range_part_header(ranges[i], i, boundary, content_type, size).size();
    total += ranges[i].length;
  }
  // The closing delimiter is counted once, after all the parts.
  return total + range_closing(boundary).size();
}

}  // namespace plim::httpd
