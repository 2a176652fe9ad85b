#include "video/samples.h"

#include <string>
#include <vector>

namespace plim::video {
namespace {

Result<std::string> table(const Reader& r, const Box& stbl, std::string_view kind) {
  auto b = one(r, stbl, kind);
  if (!b) return fail(b.error());
  return contents(r, *b, kMaxTableBytes);
}

struct Sizes {
  uint32_t constant = 0;
  uint32_t count = 0;
  std::string body;  // entries at offset 12 when constant is 0
};

Result<Sizes> read_sizes(const Reader& r, const Box& stbl) {
  auto b = table(r, stbl, "stsz");
  if (!b) return fail(b.error());
  if (b->size() < 12) return fail("invalid MP4 sample sizes");
  Sizes s{be32(*b, 4), be32(*b, 8), std::move(*b)};
  if (s.count < 1 || s.count > kMaxSamples ||
      (s.constant == 0 && s.body.size() != 12 + 4 * uint64_t{s.count})) {
    return fail("invalid MP4 sample count");
  }
  return s;
}

// The chunk offset table: stco (32-bit offsets), or co64 (64-bit) when there is no stco or
// it cannot be read. Offsets are decoded on use, so the table is held once.
struct Offsets {
  std::string body;
  size_t width = 4;
  uint32_t count = 0;
  [[nodiscard]] uint64_t at(size_t i) const {
    return width == 4 ? be32(body, 8 + 4 * i) : be64(body, 8 + 8 * i);
  }
};

Result<Offsets> read_offsets(const Reader& r, const Box& stbl) {
  Offsets o;
  auto b = table(r, stbl, "stco");
  if (!b) {
    o.width = 8;
    b = table(r, stbl, "co64");
    if (!b) return fail(b.error());
  }
  if (b->size() < 8) return fail("invalid MP4 chunk offsets");
  o.count = be32(*b, 4);
  if (o.count < 1 || o.count > kMaxChunks || b->size() != 8 + o.width * o.count) {
    return fail("invalid MP4 chunk offsets");
  }
  o.body = std::move(*b);
  return o;
}

struct Mapping {
  uint32_t first_chunk, samples_per_chunk;
};

// The stsc body, checked for its shape; the entries are checked once the chunk count is known.
Result<std::string> read_mapping_table(const Reader& r, const Box& stbl) {
  auto b = table(r, stbl, "stsc");
  if (!b) return fail(b.error());
  if (b->size() < 20) return fail("invalid MP4 chunk mapping");
  uint32_t n = be32(*b, 4);
  if (n < 1 || n > kMaxChunkMappings || b->size() != 8 + 12 * uint64_t{n})
    return fail("invalid MP4 chunk mapping");
  return b;
}

// The entries of a checked stsc body: first chunks from 1 to `chunks`, starting at 1 and
// strictly increasing, samples per chunk not zero, sample description 1.
Result<std::vector<Mapping>> parse_mapping(std::string_view b, uint64_t chunks) {
  std::vector<Mapping> out(be32(b, 4));
  for (size_t i = 0; i < out.size(); ++i) {
    size_t at = 8 + 12 * i;
    out[i] = {be32(b, at), be32(b, at + 4)};
    uint32_t description = be32(b, at + 8);
    bool ok = out[i].first_chunk >= 1 && out[i].first_chunk <= chunks &&
              out[i].samples_per_chunk != 0 && description == 1 &&
              (i == 0 ? out[i].first_chunk == 1 : out[i].first_chunk > out[i - 1].first_chunk);
    if (!ok) return fail("invalid MP4 chunk mapping");
  }
  return out;
}

Status check_timing(const Reader& r, const Box& stbl, uint32_t samples) {
  auto b = table(r, stbl, "stts");
  if (!b) return fail(b.error());
  if (b->size() < 8) return fail("invalid MP4 sample timing");
  uint32_t n = be32(*b, 4);
  if (n < 1 || n > kMaxTimings || b->size() != 8 + 8 * uint64_t{n})
    return fail("invalid MP4 sample timing");
  uint64_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    uint32_t count = be32(*b, 8 + 8 * i), delta = be32(*b, 12 + 8 * i);
    if (count == 0 || delta == 0) return fail("invalid MP4 sample timing");
    total += count;
  }
  if (total != samples) return fail("MP4 timing sample count mismatch");
  return {};
}

}  // namespace

Status validateSamples(const Reader& r, const Box& stbl, const Box& mdat) {
  auto sizes = read_sizes(r, stbl);
  if (!sizes) return fail(sizes.error());
  auto stsc = read_mapping_table(r, stbl);
  if (!stsc) return fail(stsc.error());
  auto offsets = read_offsets(r, stbl);
  if (!offsets) return fail(offsets.error());
  auto mapping = parse_mapping(*stsc, offsets->count);
  if (!mapping) return fail(mapping.error());

  uint64_t left = sizes->count;  // samples not yet mapped
  size_t next_size = 12;         // offset of the next entry of the size table
  size_t entry = 0;
  for (uint64_t k = 1; k <= offsets->count; ++k) {
    if (entry + 1 < mapping->size() && k == (*mapping)[entry + 1].first_chunk) ++entry;
    uint32_t per_chunk = (*mapping)[entry].samples_per_chunk;
    if (per_chunk > left) return fail("invalid MP4 sample mapping");
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < per_chunk; ++i) {
      uint32_t size = sizes->constant;
      if (size == 0) {
        size = be32(sizes->body, next_size);
        next_size += 4;
      }
      if (size == 0) return fail("empty MP4 sample");
      bytes += size;
    }
    left -= per_chunk;
    uint64_t offset = offsets->at(k - 1);
    if (offset < mdat.body || offset > mdat.end || bytes > mdat.end - offset) {
      return fail("MP4 samples fall outside media data");
    }
  }
  if (left != 0) return fail("MP4 sample count mismatch");
  return check_timing(r, stbl, sizes->count);
}

}  // namespace plim::video
