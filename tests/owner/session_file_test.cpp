/*
 * Tests session_transaction. It opens runtime/sessions.json under a lock file and checks the file
 * and each record. It drops expired sessions and those of addresses not in the owner set, shortens
 * expiry to last activity plus the idle days, and applies an optional change. It writes back only
 * when the serialised bytes differ. record and file_of reproduce that serialisation exactly so
 * tests can compare bytes, and write sets the file mode the store checks.
 */
#include "owner/session_file.h"

#include "owner/tokens.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace plim::owner {
namespace {

using testing::TempDir;

// 64 characters, the length a stored csrf must have; 63 is refused below.
const std::string kCsrf(64, 'c');
// Fixed clock shared by every transaction in this file.
const Stamp kNow = *parse_rfc3339("2026-12-14T12:00:00Z");

// Sessions are keyed by token_digest and the file names each record by that digest in hex, so
// digest_hex("a") names the session stored as token_digest("a").
std::string digest_hex(std::string_view token) {
  auto d = token_digest(token);
  return hex_encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

// One stored record as the file holds it.
std::string record(std::string_view name, std::string_view email, std::string_view last,
                   std::string_view expires, std::string_view csrf = kCsrf) {
  // Two-space indent and a fixed key order, matching what the store writes, so the outputs compare
  // byte for byte.
  return fmt::format(
      "  \"{}\": {{\n    \"email\": \"{}\",\n    \"host\": \"localhost:8080\",\n    \"csrf\": "
      "\"{}\",\n    \"last_active\": \"{}\",\n    \"expires\": \"{}\"\n  }}",
      name, email, csrf, last, expires);
}
std::string file_of(std::initializer_list<std::string> records) {
  std::string out = "{\n";
  bool first = true;
  for (const auto& r : records) {
    if (!first) out += ",\n";
    first = false;
    out += r;
  }
  return out + "\n}\n";
}

class SessionFileTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(dir_ / "runtime"); }
  [[nodiscard]] std::string path() const { return dir_ / "runtime/sessions.json"; }
  void write(std::string_view bytes, mode_t mode = 0600) const {
    dir_.write("runtime/sessions.json", bytes);
    ::chmod(path().c_str(), mode);
  }
  // Defaults: no change, 30 idle days and one owner; a null change still loads, checks and prunes.
  Result<Sessions> run(const SessionChange& change = nullptr, int idle_days = 30,
                       std::set<std::string> owners = {"owner@example.com"}) const {
    return session_transaction({path(), idle_days}, owners, kNow, change);
  }
  TempDir dir_;
};

// Active one hour before kNow, expiring 30 days after that activity, so it survives with the
// 30-day default.
const std::string kLive =
    record(digest_hex("a"), "owner@example.com", "2026-12-14T11:00:00Z", "2027-01-13T11:00:00Z");

TEST_F(SessionFileTest, DamagedFilesFailAndAreNeverRewritten) {
  // 2049 well-formed records, more than the store accepts.
  std::string many = "{";
  for (int i = 0; i < 2049; ++i) {
    many += (i ? ",\n" : "\n") + record(digest_hex(std::to_string(i)), "owner@example.com",
                                        "2026-12-14T11:00:00Z", "2026-12-15T11:00:00Z");
  }
  many += "\n}\n";
  // Unparsable text, unknown keys or wrong types give "invalid session file"; a parsable record
  // with a 63-character csrf, a short name, an empty email, a zero time or an expiry before
  // activity gives "invalid session record".
  struct Case {
    std::string name;
    std::string bytes;
    mode_t mode;
    std::string error;
  };
  const Case cases[] = {
      {"null", "null", 0600, "invalid session file"},
      {"array", "[]", 0600, "invalid session file"},
      {"trailing text", file_of({kLive}) + "x", 0600, "invalid session file"},
      {"unknown key",
       "{\"" + digest_hex("a") + "\": {\"email\": \"owner@example.com\", \"role\": \"x\"}}", 0600,
       "invalid session file"},
      {"number for a string", "{\"" + digest_hex("a") + "\": {\"email\": 1}}", 0600,
       "invalid session file"},
      {"bad time",
       file_of({record(digest_hex("a"), "owner@example.com", "yesterday", "2027-01-13T11:00:00Z")}),
       0600, "invalid session file"},
      {"63-character csrf",
       file_of({record(digest_hex("a"), "owner@example.com", "2026-12-14T11:00:00Z",
                       "2027-01-13T11:00:00Z", std::string(63, 'c'))}),
       0600, "invalid session record"},
      {"short name",
       file_of(
           {record("abcd", "owner@example.com", "2026-12-14T11:00:00Z", "2027-01-13T11:00:00Z")}),
       0600, "invalid session record"},
      {"empty email",
       file_of({record(digest_hex("a"), "", "2026-12-14T11:00:00Z", "2027-01-13T11:00:00Z")}), 0600,
       "invalid session record"},
      {"zero last activity",
       file_of({record(digest_hex("a"), "owner@example.com", "0001-01-01T00:00:00Z",
                       "2027-01-13T11:00:00Z")}),
       0600, "invalid session record"},
      {"expiry before activity",
       file_of({record(digest_hex("a"), "owner@example.com", "2026-12-14T11:00:00Z",
                       "2026-12-14T10:00:00Z")}),
       0600, "invalid session record"},
      {"too many", many, 0600, "too many stored sessions"},
      {"too large", std::string(2097153, ' '), 0600, "session file exceeds 2 MiB"},
      {"readable by others", file_of({kLive}), 0644,
       "sessions.json must be a private regular file (0600)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.bytes, c.mode);
    // The change would empty the store, so a check that wrongly passed would rewrite the file and
    // fail the byte comparison.
    auto result = run([](Sessions& s) {
      s.clear();
      return Status{};
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.error);
    EXPECT_EQ(dir_.read("runtime/sessions.json"), c.bytes);
  }
}

TEST_F(SessionFileTest, RefusesLinksAndSharedFiles) {
  write(file_of({kLive}));
  // A second hard link makes the file shared, which is refused like a wrong mode.
  ASSERT_EQ(::link(path().c_str(), (dir_ / "other.json").c_str()), 0);
  auto linked = run();
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().message(), "sessions.json must be a private regular file (0600)");
  ::unlink((dir_ / "other.json").c_str());

  std::filesystem::rename(path(), dir_ / "real.json");
  // A symlink at the session path is refused even though its target is private.
  std::filesystem::create_symlink(dir_ / "real.json", path());
  auto symlinked = run();
  ASSERT_FALSE(symlinked);
  EXPECT_EQ(symlinked.error().message(), "sessions.json must be a private regular file (0600)");

  std::filesystem::create_directories(dir_ / "elsewhere");
  // The directory that holds the file must not itself be a symlink.
  std::filesystem::create_directory_symlink(dir_ / "elsewhere", dir_ / "linked");
  auto dir_link = session_transaction({dir_ / "linked/sessions.json", 30}, {}, kNow, nullptr);
  ASSERT_FALSE(dir_link);
  EXPECT_EQ(dir_link.error().message(), "session directory must be a real directory");

  // A lock readable by others is refused; removing sessions.json shows this check does not depend
  // on the session file.
  dir_.write("runtime/.sessions-lock", "");
  ::chmod((dir_ / "runtime/.sessions-lock").c_str(), 0644);
  std::filesystem::remove(path());
  auto lock = run();
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().message(), "session lock must be a private regular file");

  // An empty path and 366 idle days both count as unconfigured.
  auto unset = session_transaction({"", 30}, {}, kNow, nullptr);
  EXPECT_EQ(unset.error().message(), "session storage is not configured");
  auto bad_days = session_transaction({path(), 366}, {}, kNow, nullptr);
  EXPECT_EQ(bad_days.error().message(), "session storage is not configured");
}

TEST_F(SessionFileTest, CreatesNothingForNothing) {
  auto r = run();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->empty());
  // With nothing to store and no file present, no sessions.json is created.
  EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST_F(SessionFileTest, WritesOnlyWhenTheBytesChange) {
  auto added = run([](Sessions& s) {
    s[token_digest("a")] =
        Session{"owner@example.com", "localhost:8080", kCsrf,
                *parse_rfc3339("2026-12-14T11:00:00Z"), *parse_rfc3339("2027-01-13T11:00:00Z")};
    return Status{};
  });
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_EQ(dir_.read("runtime/sessions.json"), file_of({kLive}));
  struct stat before {};
  ::stat(path().c_str(), &before);
  // The newly created file is private.
  EXPECT_EQ(before.st_mode & 0777, 0600u);

  ASSERT_TRUE(run());
  struct stat after {};
  ::stat(path().c_str(), &after);
  // A run without a change produces the same bytes, so the file keeps its inode instead of being
  // replaced.
  EXPECT_EQ(before.st_ino, after.st_ino) << "an unchanged file was replaced";
  // Only the file and the lock remain; no temporary is left behind.
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "runtime")) {
    auto name = e.path().filename().string();
    EXPECT_TRUE(name == "sessions.json" || name == ".sessions-lock") << name;
  }
}

TEST_F(SessionFileTest, PrunesExpiredShortensAndDropsFormerOwners) {
  const std::string expired =
      record(digest_hex("b"), "owner@example.com", "2026-11-01T00:00:00Z", "2026-12-01T00:00:00Z");
  const std::string former =
      record(digest_hex("c"), "gone@example.com", "2026-12-14T11:00:00Z", "2027-01-13T11:00:00Z");
  write(file_of({kLive, expired, former}));
  // With 1 idle day, the live session's expiry is cut to one day after its last activity; the
  // expired session and the one for an address not in owners are dropped.
  auto r = run(nullptr, 1);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ(format_rfc3339(r->begin()->second.expires), "2026-12-15T11:00:00Z");
  EXPECT_EQ(dir_.read("runtime/sessions.json"),
            file_of({record(digest_hex("a"), "owner@example.com", "2026-12-14T11:00:00Z",
                            "2026-12-15T11:00:00Z")}));
}

TEST_F(SessionFileTest, ChangeErrorsAndTheSessionCapAbortWithoutWriting) {
  write(file_of({kLive}));
  // An error returned by the change becomes the transaction's error unchanged.
  auto refused = run([](Sessions&) -> Status { return fail("session no longer active"); });
  EXPECT_EQ(refused.error().message(), "session no longer active");
  auto too_many = run([](Sessions& s) {
    Session copy = s.begin()->second;
    // Adding 2049 sessions to the existing one exceeds the cap, so the whole change is refused.
    for (int i = 0; i < 2049; ++i) s[token_digest(std::to_string(i))] = copy;
    return Status{};
  });
  EXPECT_EQ(too_many.error().message(), "too many sessions");
  // Neither failure touched the file.
  EXPECT_EQ(dir_.read("runtime/sessions.json"), file_of({kLive}));
}

// A write killed between creating its temporary and the rename leaves ".sessions-<hex>"
// behind; the store removes exactly such files when it opens and nothing that merely looks
// like one.
TEST_F(SessionFileTest, OpeningRemovesLeftoverTemporariesOnly) {
  namespace fs = std::filesystem;
  const std::string hex(64, 'a');
  // The only kind of name the store deletes: ".sessions-" followed by exactly 64 lowercase hex
  // digits, on a regular file.
  const std::string leftover = ".sessions-" + hex;
  struct Kept {
    std::string name;
    std::string why;
  };
  const Kept kept[] = {
      {".sessions-" + std::string(63, 'a'), "one digit short"},
      {".sessions-" + std::string(65, 'a'), "one digit over"},
      {".sessions-" + std::string(64, 'A'), "upper-case digits"},
      {".sessions-" + std::string(63, 'a') + "g", "not a hex digit"},
      {"x.sessions-" + hex, "other prefix"},
      {".sessions-lock", "the lock file"},
      {"notes.txt", "an unrelated file"},
  };
  dir_.write("runtime/" + leftover, "{}");
  for (const Kept& k : kept) dir_.write("runtime/" + k.name, "keep");
  dir_.write("outside.txt", "target");
  const std::string linked = ".sessions-" + std::string(64, 'b');
  // Names of the right form that are a symlink or a directory are kept, and the symlink's target
  // is left untouched.
  fs::create_symlink(dir_ / "outside.txt", dir_ / ("runtime/" + linked));
  const std::string folder = ".sessions-" + std::string(64, 'c');
  fs::create_directory(dir_ / ("runtime/" + folder));
  ::chmod((dir_ / "runtime/.sessions-lock").c_str(), 0600);

  // The lock written among the kept names was made 0600 above, because a lock readable by others
  // would stop the run before any cleanup.
  auto r = run();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(fs::exists(dir_ / ("runtime/" + leftover)));
  for (const Kept& k : kept) EXPECT_TRUE(fs::exists(dir_ / ("runtime/" + k.name))) << k.why;
  EXPECT_TRUE(fs::is_symlink(dir_ / ("runtime/" + linked)));
  EXPECT_EQ(dir_.read("outside.txt"), "target");
  EXPECT_TRUE(fs::is_directory(dir_ / ("runtime/" + folder)));
  // Opening without a change still creates no session file.
  EXPECT_FALSE(fs::exists(path()));
}

}  // namespace
}  // namespace plim::owner
