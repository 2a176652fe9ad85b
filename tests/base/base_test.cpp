/*
 * Unit tests of the base utilities: Go-style quoting, lexical path cleaning, number formatting,
 * Unicode trimming, error wrapping and matching, source excerpts, encodings and cancellable
 * contexts. The table tests stream each input so a failure names its case.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/context.h"
#include "base/encoding.h"
#include "base/error.h"
#include "base/slash_path.h"
#include "base/source_error.h"
#include "base/text.h"

namespace plim {
namespace {

TEST(Quote, MatchesGoStringLiterals) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"plain/path.html", R"("plain/path.html")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\there\nnl\r\a\b\f\v", R"("tab\there\nnl\r\a\b\f\v")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x7f", R"("\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"bad\xff", R"("bad\xff")"},
      {"\xc2\xa0", R"("\u00a0")"},                   // no-break space is not printable
      {"\xe2\x80\x8b", R"("\u200b")"},               // zero-width space (format)
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // emoji is printable
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},       // language tag (format)
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

// Cleaning is textual only: ".." above the root collapses to "/", leading ".." in relative paths
// is kept, and an empty result becomes ".".
TEST(CleanPath, LexicalOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "."},         {"/", "/"},
      {"a/b/", "a/b"},   {"/a//b/./c", "/a/b/c"},
      {"/a/../..", "/"}, {"a/../../b", "../b"},
      {"./", "."},       {"/srv/x/../y", "/srv/y"},
      {"..", ".."},      {"a/..", "."},
      {"/../a", "/a"},   {"../../a/./b/..", "../../a"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(clean_path(in), want) << in;
}

// Exponent form is used below 1e-4 and from 1e6 up: 999999 and 0.0001 print plainly, while 1000000
// gives "1e+06" and 0.00001 gives "1e-05", with at least two exponent digits.
TEST(FormatNumber, ShortestWithExponentRule) {
  struct Case {
    double in;
    std::string want;
  } cases[] = {
      {42, "42"},
      {2.5, "2.5"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {5550100, "5.5501e+06"},
      {123456, "123456"},
      {1e21, "1e+21"},
      {-3.25, "-3.25"},
      {0, "0"},
      {1e100, "1e+100"},
      {0.1 + 0.2, "0.30000000000000004"},
      {999999, "999999"},
      {1000000, "1e+06"},
      {1234567, "1.234567e+06"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_number(c.in), c.want) << c.in;
}

// Multi-byte Unicode spaces are trimmed like ASCII ones, and input made only of spaces becomes
// empty.
TEST(TrimSpace, UnicodeSpaces) {
  EXPECT_EQ(trim_space("  a b\t\n"), "a b");
  EXPECT_EQ(trim_space("\xc2\xa0x\xe3\x80\x80"), "x");
  EXPECT_EQ(trim_space("   "), "");
}

// `is` matches by identity: the sentinel wrapped twice still matches, but a new Error with the
// same text does not. `as` finds the SourceError through the outer wrap.
TEST(Error, WrapIsAndAs) {
  static const Error sentinel("host key changed");
  Error e = wrap(wrap(sentinel, "connect"), "deploy");
  EXPECT_EQ(e.message(), "deploy: connect: host key changed");
  EXPECT_TRUE(is(e, sentinel));
  EXPECT_FALSE(is(e, Error("host key changed")));

  Error src = source_error_at("a.json", "{\n\"x\": ,\n}", 7, Error("invalid JSON: bad"));
  Error outer = wrap(src, "load");
  const SourceError* se = as<SourceError>(outer);
  ASSERT_NE(se, nullptr);
  EXPECT_EQ(se->line, 2);
  EXPECT_EQ(src.message(), "a.json:2: invalid JSON: bad");
  EXPECT_TRUE(is_not_exist(wrap(Error::from_errno(ENOENT, "open x"), "read")));
}

TEST(SourceErrorExcerpt, FiveLinesAroundAndLongLinesCut) {
  std::string text;
  for (int i = 1; i <= 20; ++i)
    text += (i == 10 ? std::string(400, 'x') : "line" + std::to_string(i)) + "\n";
  auto lines = excerpt(text, 10);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines.front().number, 5);
  EXPECT_EQ(lines.back().number, 15);
  EXPECT_TRUE(lines[5].highlight);
  EXPECT_EQ(lines[5].text, std::string(300, 'x') + " …");
  auto top = excerpt("one\ntwo", 1);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].text, "one");
}

TEST(Encoding, HexBase64Sha) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(base64_encode("hello"), "aGVsbG8=");
  EXPECT_EQ(base64_decode("aGVsbG8=").value(), "hello");
  // 16 random bytes come back as 32 hex characters; the call returns a Result because it can fail.
  auto r = random_hex(16);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 32u);
  EXPECT_TRUE(constant_time_equal("abc", "abc"));
  EXPECT_FALSE(constant_time_equal("abc", "abd"));
}

// Cancelling the root marks the child done, runs its callback once and sets a canceled error, and
// a child made after the cancel starts done.
TEST(Context, CancelPropagatesToChildrenAndCallbacks) {
  Context root = Context::background();
  Context child = root.with_cancel();
  int calls = 0;
  auto reg = child.on_cancel([&] { ++calls; });
  EXPECT_FALSE(child.done());
  root.cancel();
  EXPECT_TRUE(child.done());
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(is(*child.err(), canceled_error()));
  Context late = root.with_cancel();
  EXPECT_TRUE(late.done());
}

// Creates and drops 100000 children before the one it keeps, then checks that the cancel still
// reaches the kept one.
TEST(Context, ManyShortLivedChildrenStillCancel) {
  Context root = Context::background();
  for (int i = 0; i < 100000; ++i) (void)root.with_cancel();
  Context kept = root.with_cancel();
  root.cancel();
  EXPECT_TRUE(kept.done());
}

// The 20 ms deadline passes well inside the 5 s wait, so wait_for returns true and err reports a
// deadline exceeded.
TEST(Context, DeadlineEnds) {
  Context c = Context::background().with_timeout(std::chrono::milliseconds(20));
  EXPECT_TRUE(c.wait_for(std::chrono::seconds(5)));
  EXPECT_TRUE(is(*c.err(), deadline_exceeded_error()));
}

}  // namespace
}  // namespace plim
