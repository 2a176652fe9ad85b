/*
 * Reads and writes ustar tar streams, using PAX extended headers for names that ustar cannot hold.
 * TarWriter writes one header block per entry. It tracks in remaining_ the content bytes the
 * caller still owes and in padding_ the zeros that round the entry up to a whole block, and writes
 * that padding when the next header or close comes. TarReader parses headers one at a time,
 * applies a preceding PAX header's path and size to the entry after it, and serves the entry's
 * content through read. Each next call first skips any content and padding the caller left unread.
 */
#include "release/tar.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "fsafe/root.h"

namespace plim::release {
namespace {

// Field offsets and lengths of a ustar header block.
struct Field {
  size_t off;
  size_t len;
};
// Offsets and lengths of the ustar header fields; the type is the single byte at offset 156.
constexpr Field kName{0, 100};
constexpr Field kMode{100, 8};
constexpr Field kUid{108, 8};
constexpr Field kGid{116, 8};
constexpr Field kSize{124, 12};
constexpr Field kMtime{136, 12};
constexpr Field kChecksum{148, 8};
constexpr size_t kTypeOffset = 156;
constexpr Field kMagic{257, 6};
constexpr Field kVersion{263, 2};
constexpr Field kDevMajor{329, 8};
constexpr Field kDevMinor{337, 8};
constexpr Field kPrefix{345, 155};

constexpr char kTypePax = 'x';
// A PAX header's data is read into memory whole, so it is capped at 1 MiB.
constexpr size_t kMaxPaxSize = 1 << 20;
constexpr std::array<char, kBlockSize> kZeroBlock{};

using Block = std::array<char, kBlockSize>;

std::string_view field(const Block& b, Field f) { return {b.data() + f.off, f.len}; }

// A string field up to its first NUL.
std::string cstring(const Block& b, Field f) {
  std::string_view v = field(b, f);
  // A field filled to its full length has no NUL, so find returns npos and all of it is kept; a
  // 100-character name therefore has no terminator.
  return std::string(v.substr(0, v.find('\0')));
}

// Zero-padded octal with a final NUL, as ustar writers fill numeric fields.
void put_octal(Block& b, Field f, uint64_t v) {
  char* p = b.data() + f.off;
  // The last byte is NUL and digits fill from the right. For example, mode 0755 in an 8-byte field
  // becomes "0000755" then NUL. Digits that do not fit are dropped, so the 12-byte size field
  // holds values below 8^11.
  std::fill(p, p + f.len - 1, '0');
  p[f.len - 1] = '\0';
  for (size_t i = f.len - 1; i > 0 && v != 0; --i, v >>= 3)
    p[i - 1] = static_cast<char>('0' + (v & 7));
}

void put_string(Block& b, Field f, std::string_view s) {
  // A string longer than the field is cut to fit it, and a string that fills the field exactly
  // gets no NUL.
  if (!s.empty()) std::memcpy(b.data() + f.off, s.data(), std::min(s.size(), f.len));
}

bool is_ascii(std::string_view s) {
  // NUL counts as non-ASCII here, so a name containing NUL takes the PAX path.
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return c != '\0' && static_cast<unsigned char>(c) < 0x80; });
}

// The ustar split of a long name into prefix and name, when one exists.
std::optional<std::pair<std::string_view, std::string_view>> split_ustar(std::string_view name) {
  size_t length = name.size();
  if (length > kPrefix.len + 1) length = kPrefix.len + 1;
  // The slash must lie within the first 156 characters, so the prefix has at most 155. For
  // example, a 131-character name with its last slash at index 60 splits into a 60-character
  // prefix and a 70-character name.
  size_t i = name.substr(0, length).rfind('/');
  if (i == std::string_view::npos || i == 0) return std::nullopt;
  size_t suffix_len = name.size() - i - 1;
  // A slash at index 0, a name ending in a slash, or a part after the slash longer than 100
  // characters has no ustar split.
  if (suffix_len == 0 || suffix_len > kName.len || i > kPrefix.len) return std::nullopt;
  return std::pair{name.substr(0, i), name.substr(i + 1)};
}

void set_checksum(Block& b) {
  // While summing, the checksum field counts as eight spaces; the sum is then stored as six octal
  // digits, a NUL and a space.
  std::fill(b.data() + kChecksum.off, b.data() + kChecksum.off + kChecksum.len, ' ');
  unsigned sum = 0;
  for (char c : b) sum += static_cast<unsigned char>(c);
  char* p = b.data() + kChecksum.off;
  std::fill(p, p + 6, '0');
  for (int i = 6; i > 0 && sum != 0; --i, sum >>= 3) p[i - 1] = static_cast<char>('0' + (sum & 7));
  p[6] = '\0';
  p[7] = ' ';
}

Block base_header(std::string_view name, char type, uint32_t mode, int64_t size) {
  Block b{};
  put_string(b, kName, name);
  put_octal(b, kMode, mode);
  put_octal(b, kUid, 0);
  put_octal(b, kGid, 0);
  put_octal(b, kSize, static_cast<uint64_t>(size));
  put_octal(b, kMtime, 0);
  b[kTypeOffset] = type;
  put_string(b, kMagic, std::string_view("ustar\0", 6));
  put_string(b, kVersion, "00");
  put_octal(b, kDevMajor, 0);
  put_octal(b, kDevMinor, 0);
  return b;
}

// One PAX record: "<length> <key>=<value>\n", the length counting the whole record.
std::string pax_record(std::string_view key, std::string_view value) {
  size_t body = 1 + key.size() + 1 + value.size() + 1;
  size_t total = body + 1;
  while (std::to_string(total).size() + body != total) total = std::to_string(total).size() + body;
  return std::to_string(total) + " " + std::string(key) + "=" + std::string(value) + "\n";
}

// A numeric field: octal text (spaces and NULs around it ignored, empty is 0) or, with the
// high bit of the first byte set, a big-endian two's-complement binary number.
std::optional<int64_t> parse_numeric(std::string_view v) {
  // In the binary form, bit 0x80 of the first byte marks the form and 0x40 the sign; a negative
  // value's bytes are inverted and it yields minus that value minus one.
  if (!v.empty() && (static_cast<unsigned char>(v[0]) & 0x80) != 0) {
    bool negative = (static_cast<unsigned char>(v[0]) & 0x40) != 0;
    uint64_t acc = 0;
    for (size_t i = 0; i < v.size(); ++i) {
      auto c = static_cast<unsigned char>(v[i]);
      if (negative) c ^= 0xff;
      if (i == 0) c &= 0x7f;
      // The top byte must be empty before each shift, so a value with more than eight significant
      // bytes fails instead of wrapping.
      if ((acc >> 56) != 0) return std::nullopt;
      acc = (acc << 8) | c;
    }
    // Bit 63 set would make the int64 negative, so such a value is refused.
    if ((acc >> 63) != 0) return std::nullopt;
    auto x = static_cast<int64_t>(acc);
    return negative ? -x - 1 : x;
  }
  // Spaces and NULs are trimmed from both ends and an all-blank field reads as 0; from_chars must
  // use every remaining digit, so " 0000755\0" gives 493 but a space between digits fails.
  size_t b = v.find_first_not_of(std::string_view(" \0", 2));
  if (b == std::string_view::npos) return 0;
  size_t e = v.find_last_not_of(std::string_view(" \0", 2));
  std::string_view digits = v.substr(b, e - b + 1);
  int64_t out = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out, 8);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return out;
}

bool checksum_ok(const Block& b) {
  auto stored = parse_numeric(field(b, kChecksum));
  if (!stored) return false;
  int64_t unsigned_sum = 0;
  int64_t signed_sum = 0;
  for (size_t i = 0; i < kBlockSize; ++i) {
    bool in_field = i >= kChecksum.off && i < kChecksum.off + kChecksum.len;
    unsigned char u = in_field ? ' ' : static_cast<unsigned char>(b[i]);
    unsigned_sum += u;
    signed_sum += in_field ? ' ' : static_cast<signed char>(b[i]);
  }
  // The stored value may match either an unsigned or a signed byte sum; the two differ only when
  // the block holds bytes of 0x80 or more.
  return *stored == unsigned_sum || *stored == signed_sum;
}

bool header_only(char type) {
  // In ustar, types '1' to '6' are hard links, symbolic links, character and block devices,
  // directories and FIFOs; for them, next sets no content to read.
  return type == '1' || type == '2' || type == '3' || type == '4' || type == '5' || type == '6';
}

struct PaxOverrides {
  std::optional<std::string> path;
  std::optional<int64_t> size;
};

// The records of a PAX extended header; a malformed record is an invalid header.
std::optional<PaxOverrides> parse_pax(std::string_view data) {
  PaxOverrides out;
  while (!data.empty()) {
    size_t sp = data.find(' ');
    if (sp == std::string_view::npos || sp == 0) return std::nullopt;
    size_t len = 0;
    auto [ptr, ec] = std::from_chars(data.data(), data.data() + sp, len);
    if (ec != std::errc() || ptr != data.data() + sp || data[0] == '0') return std::nullopt;
    // The length must cover more than its digits and the space, fit in the data left, and end on a
    // line feed. For "9 path=a\n", sp is 1, len is 9, and rec becomes "path=a".
    if (len <= sp + 1 || len > data.size() || data[len - 1] != '\n') return std::nullopt;
    std::string_view rec = data.substr(sp + 1, len - sp - 2);
    data.remove_prefix(len);
    size_t eq = rec.find('=');
    if (eq == std::string_view::npos || eq == 0) return std::nullopt;
    std::string_view key = rec.substr(0, eq);
    std::string_view value = rec.substr(eq + 1);
    // Keys other than path and size are ignored, and a key that repeats keeps its last value.
    if (key == "path") {
      if (value.find('\0') != std::string_view::npos) return std::nullopt;
      out.path = std::string(value);
    } else if (key == "size") {
      int64_t n = 0;
      auto [p2, e2] = std::from_chars(value.data(), value.data() + value.size(), n, 10);
      if (e2 != std::errc() || p2 != value.data() + value.size() || value.empty()) {
        return std::nullopt;
      }
      out.size = n;
    }
  }
  return out;
}

constexpr int64_t padding_for(int64_t size) {
  // The zeros needed to round a size up to a whole block; with kBlockSize 512, a 1000-byte entry
  // needs 24 and a 1024-byte one needs none.
  return (static_cast<int64_t>(kBlockSize) - size % static_cast<int64_t>(kBlockSize)) %
         static_cast<int64_t>(kBlockSize);
}

}  // namespace

Status TarWriter::finish_entry() {
  // The caller must have written exactly the declared size before the next header or close;
  // otherwise this fails and no padding is written.
  if (remaining_ != 0) return failf("tar: missed writing {} bytes", remaining_);
  if (padding_ > 0) {
    auto st = out_.write(std::string_view(kZeroBlock.data(), static_cast<size_t>(padding_)));
    if (!st) return st;
    padding_ = 0;
  }
  return {};
}

Status TarWriter::write_header(const TarHeader& header) {
  if (closed_) return fail("tar: write after close");
  if (header.size < 0) return fail("tar: negative size");
  if (auto st = finish_entry(); !st) return st;
  std::string_view name = header.name;
  std::string_view short_name = name;
  std::string_view prefix;
  bool pax = false;
  // Non-ASCII names, and long names that split_ustar cannot split, get a PAX header that carries
  // the full path.
  if (!is_ascii(name)) {
    pax = true;
  } else if (name.size() > kName.len) {
    if (auto parts = split_ustar(name)) {
      prefix = parts->first;
      short_name = parts->second;
    } else {
      pax = true;
    }
  }
  if (pax) {
    std::string records = pax_record("path", name);
    std::string_view base = fsafe::path_base(name);
    std::string dir(fsafe::path_dir(name));
    // The PAX header's own name puts "PaxHeaders.0/" before the base name inside the entry's
    // folder, so "docs/page.html" gives "docs/PaxHeaders.0/page.html".
    std::string pax_name = (dir == "." ? "" : dir + "/") + "PaxHeaders.0/" + std::string(base);
    if (!is_ascii(pax_name)) pax_name = "PaxHeaders.0/entry";
    Block ph = base_header(std::string_view(pax_name).substr(0, kName.len), kTypePax, 0,
                           static_cast<int64_t>(records.size()));
    set_checksum(ph);
    if (auto st = out_.write(std::string_view(ph.data(), ph.size())); !st) return st;
    if (auto st = out_.write(records); !st) return st;
    auto pad = static_cast<size_t>(padding_for(static_cast<int64_t>(records.size())));
    if (auto st = out_.write(std::string_view(kZeroBlock.data(), pad)); !st) return st;
    // The ustar header after a PAX header holds only the first 100 characters of an ASCII name, or
    // "entry"; a PAX-aware reader replaces it with the record's path.
    short_name = is_ascii(name) ? name.substr(0, kName.len) : std::string_view("entry");
  }
  Block b = base_header(short_name, header.type, header.mode, header.size);
  // prefix is empty unless split_ustar split the name, and put_string writes nothing for an empty
  // string.
  put_string(b, kPrefix, prefix);
  set_checksum(b);
  if (auto st = out_.write(std::string_view(b.data(), b.size())); !st) return st;
  // Counting for the new entry starts only after its header is written; write then draws
  // remaining_ down to zero.
  remaining_ = header.size;
  padding_ = padding_for(header.size);
  return {};
}

Status TarWriter::write(std::string_view bytes) {
  // Bytes past the declared size are refused before any of them are written.
  if (static_cast<int64_t>(bytes.size()) > remaining_) return fail("tar: write too long");
  remaining_ -= static_cast<int64_t>(bytes.size());
  return out_.write(bytes);
}

Status TarWriter::close() {
  if (closed_) return {};
  if (auto st = finish_entry(); !st) return st;
  // closed_ is set before the two end blocks are written, so a later call does nothing even if one
  // of those writes failed.
  closed_ = true;
  if (auto st = out_.write(std::string_view(kZeroBlock.data(), kZeroBlock.size())); !st) return st;
  return out_.write(std::string_view(kZeroBlock.data(), kZeroBlock.size()));
}

// One whole block; false at a clean end of input before its first byte.
Result<bool> TarReader::read_block(char* block) {
  // A partial block means a truncated archive; zero bytes means the stream ended cleanly between
  // blocks.
  auto n = stream::read_full(in_, std::span(block, kBlockSize));
  if (!n) return fail(n.error());
  if (*n == 0) return false;
  if (*n < kBlockSize) return fail("unexpected EOF");
  return true;
}

Status TarReader::skip_rest() {
  std::array<char, 16 * 1024> buf{};
  // next calls this first, so content the caller did not read is consumed along with its padding.
  int64_t left = remaining_ + padding_;
  while (left > 0) {
    size_t want = static_cast<size_t>(std::min<int64_t>(left, buf.size()));
    auto n = stream::read_full(in_, std::span(buf.data(), want));
    if (!n) return fail(n.error());
    // Each chunk must arrive complete; a short read means the archive ended inside an entry.
    if (*n < want) return fail("unexpected EOF");
    left -= static_cast<int64_t>(want);
  }
  remaining_ = 0;
  padding_ = 0;
  return {};
}

Result<std::optional<TarHeader>> TarReader::next() {
  if (ended_) return std::nullopt;
  if (auto st = skip_rest(); !st) return fail(st.error());
  std::optional<PaxOverrides> pax;
  for (;;) {
    Block b{};
    auto got = read_block(b.data());
    if (!got) return fail(got.error());
    if (!*got) {
      if (pax) return fail("tar: invalid header");
      ended_ = true;
      return std::nullopt;
    }
    // One zero block must be followed by another or by the end of input. A PAX header still
    // waiting at the end is invalid. After ended_ is set, later calls return nothing without
    // reading.
    if (b == kZeroBlock) {
      auto second = read_block(b.data());
      if (!second) return fail(second.error());
      if (pax || (*second && b != kZeroBlock)) return fail("tar: invalid header");
      ended_ = true;
      return std::nullopt;
    }
    if (!checksum_ok(b)) return fail("tar: invalid header");
    auto size = parse_numeric(field(b, kSize));
    auto mode = parse_numeric(field(b, kMode));
    if (!size || !mode) return fail("tar: invalid header");
    char type = b[kTypeOffset];
    if (type == kTypePax) {
      // A second PAX header before its entry, or a negative size, is refused.
      if (pax || *size < 0) return fail("tar: invalid header");
      if (static_cast<uint64_t>(*size) > kMaxPaxSize) return fail("tar: header too large");
      std::string data(static_cast<size_t>(*size), '\0');
      auto n = stream::read_full(in_, data);
      if (!n) return fail(n.error());
      if (*n < data.size()) return fail("unexpected EOF");
      // The PAX data was read in full above, so only its padding remains to skip.
      remaining_ = 0;
      padding_ = padding_for(*size);
      if (auto st = skip_rest(); !st) return fail(st.error());
      pax = parse_pax(data);
      if (!pax) return fail("tar: invalid header");
      continue;
    }
    TarHeader h;
    h.name = cstring(b, kName);
    // The prefix is joined only when the magic and version are ustar's; a header with other bytes
    // there keeps just its name field.
    if (field(b, kMagic) == std::string_view("ustar\0", 6) && field(b, kVersion) == "00") {
      std::string prefix = cstring(b, kPrefix);
      if (!prefix.empty()) h.name = prefix + "/" + h.name;
    }
    // A NUL type byte is read as a regular file.
    h.type = type == '\0' ? kTypeRegular : type;
    // Only the permission, set-id and sticky bits of the mode are kept.
    h.mode = static_cast<uint32_t>(*mode & 07777);
    h.size = *size;
    if (pax && pax->path) h.name = *pax->path;
    if (pax && pax->size) h.size = *pax->size;
    // Header-only types and a negative size leave no content for read; a PAX size replaces the
    // header's size before this is set.
    remaining_ = header_only(h.type) || h.size < 0 ? 0 : h.size;
    padding_ = padding_for(remaining_);
    return h;
  }
}

Result<size_t> TarReader::read(std::span<char> out) {
  if (remaining_ == 0 || out.empty()) return 0;
  // Reads never go past the current entry, so the next header stays unread until next is called.
  size_t want = static_cast<size_t>(std::min<int64_t>(remaining_, out.size()));
  auto n = in_.read(out.subspan(0, want));
  if (!n) return fail(n.error());
  // A zero read while entry bytes remain means the archive was cut short.
  if (*n == 0) return fail("unexpected EOF");
  remaining_ -= static_cast<int64_t>(*n);
  return *n;
}

}  // namespace plim::release
