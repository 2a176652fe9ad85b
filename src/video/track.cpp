/*
 * Checks one trak box of an MP4 file in this order: handler, data reference, its single sample
 * description, that description's codec configuration, and last its sample tables against mdat.
 * Each step finds a box with one or only and fetches its body through contents under a size cap.
 * The same Tracks value is passed in for every track of a file. A track sets its audio or video
 * flag once its codec checks pass, so a later track of the same kind is refused through that flag.
 */
#include "video/track.h"

#include <string>

#include "video/codecs.h"
#include "video/samples.h"

namespace plim::video {
namespace {

constexpr size_t kHandlerLimit = 4096;
constexpr size_t kDescriptionLimit = 1048576;
constexpr size_t kCodecConfigLimit = 65536;
constexpr size_t kMediaHeaderLimit = 128;

// The handler type of `mdia`: "vide", "soun" or anything else.
Result<std::string> handler_type(const Reader& r, const Box& mdia) {
  auto hdlr = one(r, mdia, "hdlr");
  if (!hdlr) return fail(hdlr.error());
  auto body = contents(r, *hdlr, kHandlerLimit);
  if (!body) return fail(body.error());
  if (body->size() < 12) return fail("invalid MP4 track handler");
  // The hdlr body starts with four bytes of version and flags and four of pre_defined, so the
  // handler type is bytes 8 to 11.
  return body->substr(8, 4);
}

// The data reference must be one self-contained "url " entry (flags 1: media in this file).
Status check_data_reference(const Reader& r, const Box& minf) {
  auto dinf = one(r, minf, "dinf");
  if (!dinf) return fail(dinf.error());
  auto dref = one(r, *dinf, "dref");
  if (!dref) return fail(dref.error());
  auto b = contents(r, *dref, kHandlerLimit);
  if (!b) return fail(b.error());
  // The entry count at 4 must be 1. That entry's box size at 8 must be 12, a url box with no
  // location. Its type at 12 must be "url ", and its version and flags at 16 exactly 1.
  if (b->size() < 20 || be32(*b, 4) != 1 || be32(*b, 8) != 12 || b->substr(12, 4) != "url " ||
      be32(*b, 16) != 1) {
    return fail("external MP4 media references are unsupported");
  }
  return {};
}

// The one sample entry of a track: its type and body.
struct SampleEntry {
  std::string kind;
  std::string body;
};

Result<SampleEntry> sample_entry(const Reader& r, const Box& stbl) {
  auto stsd = one(r, stbl, "stsd");
  if (!stsd) return fail(stsd.error());
  auto table = contents(r, *stsd, kDescriptionLimit);
  if (!table) return fail(table.error());
  // The entry count at offset 4 must be 1; 16 bytes leave room for it and for one box header at
  // offset 8.
  if (table->size() < 16 || be32(*table, 4) != 1) return fail("MP4 requires one codec per track");
  // The table is in memory: its boxes are walked there, so no read can fail below.
  BytesReader in_table(*table);
  auto entries = boxes(in_table, 8, table->size());
  if (!entries || entries->size() != 1) return fail("invalid MP4 codec entry");
  auto body = contents(in_table, entries->front(), kDescriptionLimit);
  if (!body) return fail(body.error());
  // Offset 6 of a sample entry holds the data reference index, which must name the single dref
  // entry checked above.
  if (body->size() < 8 || be16(*body, 6) != 1) return fail("invalid MP4 sample entry");
  return SampleEntry{entries->front().kind, std::move(*body)};
}

// The codec configuration box `kind`, the only one among the boxes after the first `skip`
// bytes of a sample entry's body.
Result<std::string> codec_config(const SampleEntry& entry, size_t skip, std::string_view kind) {
  BytesReader in_entry(entry.body);
  auto box = only(in_entry, skip, entry.body.size(), kind);
  if (!box) return fail(box.error());
  return contents(in_entry, *box, kCodecConfigLimit);
}

// Duration in seconds from the media header: duration / time scale.
Result<double> media_duration(const Reader& r, const Box& mdia) {
  auto mdhd = one(r, mdia, "mdhd");
  if (!mdhd) return fail(mdhd.error());
  auto b = contents(r, *mdhd, kMediaHeaderLimit);
  if (!b) return fail(b.error());
  uint64_t scale = 0, duration = 0;
  // Version 0 has 32-bit creation and modification times, putting the time scale and duration at
  // 12 and 16. Version 1 has 64-bit times, putting them at 20 and 24. For example, scale 90000 and
  // duration 450000 give 5.0 seconds. Any other version leaves both at zero and fails.
  if (b->size() > 19 && (*b)[0] == 0) {
    scale = be32(*b, 12);
    duration = be32(*b, 16);
  } else if (b->size() >= 32 && (*b)[0] == 1) {
    scale = be32(*b, 20);
    duration = be64(*b, 24);
  }
  if (scale == 0 || duration == 0) return fail("invalid video duration");
  return static_cast<double>(duration) / static_cast<double>(scale);
}

Status check_audio(const SampleEntry& entry, Tracks& found) {
  // Offset 8 is the sound entry version; version 0 has a 28-byte fixed part, and the esds box is
  // looked for after it.
  if (found.audio || entry.kind != "mp4a" || entry.body.size() < 28 || be16(entry.body, 8) != 0) {
    return fail("use AAC audio or export without audio");
  }
  auto esds = codec_config(entry, 28, "esds");
  if (!esds) return fail(esds.error());
  if (!validAAC(*esds)) return fail("use AAC-LC audio or export without audio");
  found.audio = true;
  return {};
}

Status check_video(const Reader& r, const Box& mdia, const SampleEntry& entry, Tracks& found) {
  if (found.video || entry.kind != "avc1" || entry.body.size() < 78) {
    return fail("use H.264 video in MP4, not HEVC or other codecs");
  }
  // Width and height sit at offsets 24 and 26 of the visual entry, whose fixed part is 78 bytes.
  int width = be16(entry.body, 24), height = be16(entry.body, 26);
  if (width == 0 || width > kMaxDimension || height == 0 || height > kMaxDimension) {
    return fail("invalid video dimensions");
  }
  auto avcc = codec_config(entry, 78, "avcC");
  if (!avcc) return fail(avcc.error());
  if (!validAVC(*avcc)) return fail("use 8-bit H.264 Baseline, Main or High profile");
  auto duration = media_duration(r, mdia);
  if (!duration) return fail(duration.error());
  found.video = true;
  found.width = width;
  found.height = height;
  found.duration = *duration;
  return {};
}

}  // namespace

Status checkTrack(const Reader& r, const Box& trak, const Box& mdat, Tracks& found) {
  auto mdia = one(r, trak, "mdia");
  if (!mdia) return fail(mdia.error());
  auto handler = handler_type(r, *mdia);
  if (!handler) return fail(handler.error());
  if (*handler != "vide" && *handler != "soun")
    return fail("MP4 must contain only video and optional audio tracks");
  auto minf = one(r, *mdia, "minf");
  if (!minf) return fail(minf.error());
  if (auto st = check_data_reference(r, *minf); !st) return st;
  auto stbl = one(r, *minf, "stbl");
  if (!stbl) return fail(stbl.error());
  auto entry = sample_entry(r, *stbl);
  if (!entry) return fail(entry.error());
  auto st = *handler == "soun" ? check_audio(*entry, found) : check_video(r, *mdia, *entry, found);
  if (!st) return st;
  // The sample tables are read only after the codec entry passes, so an unsupported codec fails
  // with its codec message first.
  return validateSamples(r, *stbl, mdat);
}

}  // namespace plim::video
