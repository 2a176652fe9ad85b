/*
 * Exercises the snips.json store. Decode parses and validates text into a Store and an ID index,
 * and Bytes writes the canonical form. Merge combines a base and an incoming store under a list of
 * placements, reserveID draws new IDs from a RandomSource, and the photo and video libraries check
 * their metadata limits. WriteFile and ReadFile move a Store to and from disk. Several tests pass
 * a store through Bytes and Decode or through the file functions and require identical bytes back.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "snips/file.h"
#include "snips/store.h"
#include "support/temp_dir.h"

namespace plim::snips {
namespace {

using plim::testing::TempDir;

// A 64-character file stem for the photo and video fixtures, which append ".jpg", ".png" or
// ".mp4".
const std::string kHash = std::string(64, 'a');

// Flattens Decode's two failure levels into one string. It returns Decode's own error if there is
// one, else the index error, else "" when both succeeded.
std::string decode_error(std::string_view text) {
  auto d = Decode(text);
  if (!d) return d.error().message();
  return d->index ? "" : d->index.error().message();
}

// The smallest accepted file. Bytes re-emits it with two-space indentation, one key per line and a
// trailing newline.
TEST(Decode, SmallestFileAndItsCanonicalForm) {
  auto d = Decode(R"({"pages": {}, "shared": {"snips": {}}})");
  ASSERT_TRUE(d);
  ASSERT_TRUE(d->index);
  EXPECT_EQ(d->store.Bytes(), "{\n  \"pages\": {},\n  \"shared\": {\n    \"snips\": {}\n  }\n}\n");
}

TEST(Decode, ErrorTable) {
  // A valid photo record, reused inside image snip entries and the media library rows.
  const std::string photo =
      R"({"file":")" + kHash + R"(.jpg","name":"a.jpg","alt":"","width":10,"height":10})";
  struct Case {
    std::string text, err;
  } cases[] = {
      {"", "snips.json must be an object"},
      {"[]", "snips.json must be an object"},
      {"\"x\"", "snips.json must be an object"},
      {"{} {}", "snips.json must contain one JSON object"},
      {"{} x", "snips.json must contain one JSON object"},
      {R"({"pages":{},"pages":{}})", R"(duplicate JSON key "pages" in snips.json)"},
      {R"({"pages":{"/":{"snips":{"abcdefghij":{},"abcdefghij":{}}}}})",
       R"(duplicate JSON key "abcdefghij" in snips.json)"},
      {R"({"pages":{},"shared":{"snips":{"abcdefghij":{"labels":"x"}}}})",
       R"(snips.json: unknown key "labels" in snip entry)"},
      {R"({"pages":{},"extra":1})", R"(snips.json: unknown key "extra" in snips.json)"},
      {R"({"pages":{"about":{}}})", R"(invalid snip page "about")"},
      {R"({"pages":{"/":null}})", R"(invalid snip page "/")"},
      {R"({"pages":{"/":{"snips":{"abcdefghi":{}}}}})", R"(invalid snip ID "abcdefghi")"},
      {R"({"pages":{"/":{"snips":{"abcdefghij":{}}}},"shared":{"snips":{"abcdefghij":{}}}})",
       "duplicate snip ID abcdefghij"},
      {R"({"pages":{"/":{"snips":{"abcdefghij":{}}}},"archive":{"abcdefghij":{}}})", ""},
      {R"({"pages":{},"shared":{"snips":{"abcdefghij":{"type":"image","content":"x","image":)" +
           photo + "}}}}",
       "snip abcdefghij: invalid image snip"},
      {R"({"pages":{},"shared":{"snips":{"abcdefghij":{"image":)" + photo + "}}}}",
       "snip abcdefghij: media requires an explicit snip type"},
      {R"({"pages":{},"shared":{"snips":{"abcdefghij":{"type":"audio"}}}})",
       "snip abcdefghij: unknown snip type"},
      {R"({"pages":{},"shared":{"snips":{"abcdefghij":{"type":"image","image":)" + photo + "}}}}",
       ""},
      {R"({"pages":{},"shared":{"multisnips":{"team":[]}}})",
       "multisnips belong to a page, not shared content"},
      {R"({"pages":{"/":{"multisnips":{"Team":[]}}}})",
       R"(/: multisnip "Team" must be an array of at most 200 items)"},
      {R"({"pages":{"/":{"multisnips":{"team":null}}}})",
       R"(/: multisnip "team" must be an array of at most 200 items)"},
      {R"({"pages":{"/":{"multisnips":{"team":[{"id":"abcdefghij","fields":{}}]}}}})",
       "/: multisnip items need 1–30 fields"},
      {R"({"pages":{"/":{"multisnips":{"a":[{"id":"abcdefghij","fields":{"x":"1"}}],"b":[{"id":"abcdefghij","fields":{"x":"1"}}]}}}})",
       "/: invalid or duplicate multisnip item ID"},
      {R"({"pages":{"/":{"multisnips":{"a":[{"id":"abcdefghij","fields":{"X":"1"}}]}}}})",
       "/: invalid or oversized multisnip field"},
      {R"({"media":{"1bcdefghij":)" + photo + R"(},"pages":{}})", "invalid photo metadata"},
      {R"({"pages":{},"shared":{"snips":{"abcdefghij":{"content":5}}}})",
       "snips.json: cannot use number as content (a string)"},
      {"{\"pages\":", "unexpected end of JSON input"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.text), c.err) << c.text;
  // Five MiB plus one spaces would otherwise fail as "must be an object", so this message shows
  // the size check runs before parsing.
  EXPECT_EQ(decode_error(std::string(kMaxFileBytes + 1, ' ')), "snips.json exceeds 5 MiB");
}

TEST(Bytes, CanonicalOrderAndEscapes) {
  Store s = empty_store();
  Page& home = s.page("/");
  home.Title = "Home & <more>";
  (*home.Snips)["bbbbbbbbbb"] =
      Entry{"Intro", "<p>Hi \xe2\x80\xa8</p>", "", nullptr, nullptr, nullptr};
  (*home.Snips)["aaaaaaaaaa"] = Entry{};
  // The fields are given as name, then bio, and come out as bio, name.
  home.Multis["team"] = std::vector<MultiItem>{{"cccccccccc", {{"name", "Ana"}, {"bio", "x"}}}};
  auto v = std::make_shared<Video>();
  v->File = std::string(64, 'b') + ".mp4";
  v->Size = 10;
  v->Width = 640;
  v->Height = 360;
  v->Duration = 2.5;
  v->Name = "clip.mp4";
  s.Videos["Vabcdefghi"] = v;
  EXPECT_EQ(s.Bytes(), R"({
  "videos": {
    "Vabcdefghi": {
      "file": ")" + std::string(64, 'b') +
                           R"(.mp4",
      "size": 10,
      "width": 640,
      "height": 360,
      "duration": 2.5,
      "name": "clip.mp4"
    }
  },
  "pages": {
    "/": {
      "title": "Home \u0026 \u003cmore\u003e",
      "snips": {
        "aaaaaaaaaa": {},
        "bbbbbbbbbb": {
          "label": "Intro",
          "content": "\u003cp\u003eHi \u2028\u003c/p\u003e"
        }
      },
      "multisnips": {
        "team": [
          {
            "id": "cccccccccc",
            "fields": {
              "bio": "x",
              "name": "Ana"
            }
          }
        ]
      }
    }
  },
  "shared": {
    "snips": {}
  }
}
)");
  // Decoding the canonical bytes and writing again must reproduce them exactly.
  auto again = Decode(s.Bytes());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->store.Bytes(), s.Bytes());
}

// Merge(base, incoming, placements) maps each snip ID to a page scope, and "" means shared.
// Placing the archived oldoldold1 on /about moves its content out of the archive. The live snip
// left unplaced is archived, and the page title survives.
TEST(Merge, PlacementArchivesAndRestores) {
  auto d = Decode(
      R"({"pages":{"/":{"title":"Home","snips":{"livelive01":{"label":"new label","content":"a"}}}},
    "archive":{"oldoldold1":{"content":"kept"}}})");
  ASSERT_TRUE(d);
  Store base = d->store;
  auto merged = Merge(base, base, {{"oldoldold1", "/about"}});
  ASSERT_TRUE(merged) << merged.error().message();
  EXPECT_EQ(merged->Pages.at("/about")->Snips->at("oldoldold1").Content, "kept");
  EXPECT_FALSE(merged->Archive.contains("oldoldold1"));
  EXPECT_TRUE(merged->Archive.contains("livelive01"));
  EXPECT_EQ(merged->Pages.at("/")->Title, "Home");
  // An ID found in neither store cannot be placed.
  EXPECT_EQ(Merge(base, base, {{"missing001", ""}}).error().message(),
            "missing content for snip missing001");

  // Incoming edits both label and content. The merged entry takes content from incoming and label
  // from base, and the "" placement puts it in Shared.Snips.
  Store incoming = base;
  (*incoming.page("/").Snips)["livelive01"].Label = "old label";
  (*incoming.page("/").Snips)["livelive01"].Content = "edited";
  merged = Merge(base, incoming, {{"livelive01", ""}});
  ASSERT_TRUE(merged);
  const Entry& e = merged->Shared.Snips->at("livelive01");
  EXPECT_EQ(e.Content, "edited");
  EXPECT_EQ(e.Label, "new label");  // the template's label wins
}

// Each call hands out the next byte, wrapping around the vector. Eleven bytes yield a
// ten-character ID, so exactly one byte is not used for a character, and the expected string fixes
// the mapping of the rest.
TEST(ReserveID, AlphabetRejectionAndExhaustion) {
  std::set<std::string> used;
  std::vector<uint8_t> bytes = {250, 0, 1, 61, 62, 247, 25, 26, 51, 52, 9};
  size_t pos = 0;
  RandomSource seq = [&](std::span<uint8_t> out) -> Status {
    out[0] = bytes[pos++ % bytes.size()];
    return {};
  };
  auto id = reserveID(seq, &used);
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, "ab9a9zAZ0j");
  EXPECT_TRUE(used.contains(*id));

  // A source that returns only 255 yields no character; reserveID stops after 1024 reads with the
  // "secure" message.
  size_t reads = 0;
  RandomSource high = [&](std::span<uint8_t> out) -> Status {
    ++reads;
    out[0] = 255;
    return {};
  };
  EXPECT_EQ(reserveID(high, &used).error().message(),
            "Could not generate a secure snip ID. Please try again.");
  EXPECT_EQ(reads, 1024u);
  // A source that always returns the same byte yields the same ID each time. Once that ID is in
  // used, every attempt collides and the uniqueness error is returned.
  RandomSource same = [](std::span<uint8_t> out) -> Status {
    out[0] = 0;
    return {};
  };
  used.insert("aaaaaaaaaa");
  EXPECT_EQ(reserveID(same, &used).error().message(),
            "Could not allocate a unique snip ID. No content was changed.");
  // Without the used-ID index, reserveID refuses to create an ID.
  EXPECT_EQ(reserveID(same, nullptr).error().message(),
            "Cannot create a snip ID without the existing ID index.");
  // A failing source's own message is appended after a colon.
  RandomSource broken = [](std::span<uint8_t>) -> Status { return fail("entropy gone"); };
  EXPECT_EQ(reserveID(broken, &used).error().message(),
            "Could not generate a secure snip ID: entropy gone");
  // secure_source is the real entropy source, and its result must pass valid_snip_id.
  auto real = reserveID(secure_source(), &used);
  ASSERT_TRUE(real);
  EXPECT_TRUE(valid_snip_id(*real));
}

TEST(Libraries, PhotoAndVideoChecks) {
  // Builds a photo of width w and height 1 as a shared const pointer, the type the library holds.
  auto photo = [](int w) {
    auto p = std::make_shared<Photo>();
    p->File = kHash + ".png";
    p->Width = w;
    p->Height = 1;
    return std::shared_ptr<const Photo>(p);
  };
  photo::PhotoLibrary lib;
  // 101 keys, each P plus six letters plus a number from 100 to 200, so every key is ten
  // characters and only the count is over the limit of 100.
  for (int i = 0; i < 101; ++i) lib["P" + std::string(6, 'a') + std::to_string(100 + i)] = photo(5);
  EXPECT_EQ(photo::Validate(lib).error().message(), "photo library is limited to 100 photos");
  // A width of 2049 is refused while 2048 passes, and a key starting with a digit is refused.
  EXPECT_EQ(photo::Validate({{"Pabcdefghi", photo(2049)}}).error().message(),
            "invalid photo metadata");
  EXPECT_EQ(photo::Validate({{"1abcdefghi", photo(5)}}).error().message(),
            "invalid photo metadata");
  EXPECT_TRUE(photo::Validate({{"Pabcdefghi", photo(2048)}}));

  auto vid = [](int64_t size, double dur, std::string poster) {
    auto v = std::make_shared<Video>();
    v->File = kHash + ".mp4";
    v->Size = size;
    v->Width = v->Height = 100;
    v->Duration = dur;
    v->Poster = std::move(poster);
    return std::shared_ptr<const Video>(v);
  };
  // Exactly kMaxVideoBytes passes and one byte more fails. A zero duration fails, and so does the
  // poster value "9abcdefghi".
  EXPECT_TRUE(video::Validate({{"Vabcdefghi", vid(video::kMaxVideoBytes, 1, "")}}));
  EXPECT_EQ(
      video::Validate({{"Vabcdefghi", vid(video::kMaxVideoBytes + 1, 1, "")}}).error().message(),
      "invalid video metadata");
  EXPECT_EQ(video::Validate({{"Vabcdefghi", vid(5, 0, "")}}).error().message(),
            "invalid video metadata");
  EXPECT_EQ(video::Validate({{"Vabcdefghi", vid(5, 1, "9abcdefghi")}}).error().message(),
            "invalid video metadata");
}

// A written store reads back byte for byte. A symlink is refused on write and on read, and its
// target keeps its content.
TEST(File, WriteReadAndRefuseLinks) {
  TempDir d;
  Store s = empty_store();
  (*s.page("/").Snips)["abcdefghij"] = Entry{"", "<p>x</p>", "", nullptr, nullptr, nullptr};
  ASSERT_TRUE(WriteFile(d / "snips.json", s));
  auto back = ReadFile(d / "snips.json");
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->Bytes(), s.Bytes());

  d.write("real.json", "{}");
  std::filesystem::create_symlink(d / "real.json", d / "link.json");
  EXPECT_EQ(WriteFile(d / "link.json", s).error().message(), "content must be a regular file");
  EXPECT_EQ(d.read("real.json"), "{}");
  EXPECT_EQ(ReadFile(d / "link.json").error().message(), "snips must be a regular file");

  // A store with an invalid ID fails to write, and the file written earlier still reads back
  // unchanged.
  Store bad = empty_store();
  (*bad.page("/").Snips)["short"] = Entry{};
  EXPECT_EQ(WriteFile(d / "snips.json", bad).error().message(), R"(invalid snip ID "short")");
  EXPECT_EQ(back->Bytes(), ReadFile(d / "snips.json")->Bytes());
  for (const auto& e : std::filesystem::directory_iterator(d.path())) {
    // rfind at position 0 is a prefix test: no file whose name starts with ".content-" may be left
    // in the directory.
    EXPECT_NE(e.path().filename().string().rfind(".content-", 0), 0u);
  }
}

}  // namespace
}  // namespace plim::snips
