/*
 * Tests the pure helpers that build and guard remote commands: single-quote shell quoting, the
 * ssh, scp and close argument lists built around a control folder, the writer that spots host-key
 * warnings in ssh's error output, and the two size-capped writers. kOptions is the option block
 * every argument list begins with, and with_options appends the rest of a list to it.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote/output_limits.h"
#include "remote/shell.h"

namespace plim::remote {
namespace {

using Args = std::vector<std::string>;

// Eight -o pairs (16 strings); ControlPath is the control folder given to connection_options
// followed by /ssh.
const Args kOptions = {"-o", "StrictHostKeyChecking=accept-new",
                       "-o", "ConnectTimeout=10",
                       "-o", "ConnectionAttempts=1",
                       "-o", "ServerAliveInterval=15",
                       "-o", "ServerAliveCountMax=3",
                       "-o", "ControlMaster=auto",
                       "-o", "ControlPersist=60",
                       "-o", "ControlPath=/tmp/plim-abc/ssh"};

Args with_options(const Args& rest) {
  Args out = kOptions;
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

TEST(ShellQuoteTest, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "''"},
      {"plain", "'plain'"},
      {"it's", R"('it'\''s')"},
      {"$(rm -rf /); `x` \"y\" \\", R"('$(rm -rf /); `x` "y" \')"},
      {"''", R"(''\'''\''')"},
      {"line\nbreak", "'line\nbreak'"},
  };
  // Each input is wrapped in single quotes and every single quote inside becomes '\'', so $,
  // backticks, double quotes, backslashes and newlines pass through literally; "it's" becomes
  // 'it'\''s'.
  for (const auto& [in, want] : cases) EXPECT_EQ(shell_quote(in), want) << in;
}

TEST(CommandLineTest, GoldenSshScpAndClose) {
  EXPECT_EQ(connection_options("/tmp/plim-abc"), kOptions);
  EXPECT_EQ(connection_options("/tmp/plim-abc").size(), 16U);
  // Without a terminal ssh gets -T and with one -tt; the -- always comes before the host, so
  // nothing after it is read as an option.
  EXPECT_EQ(
      ssh_args("/tmp/plim-abc", "deploy@example.com", "/usr/local/bin/plim-server '-protocol'",
               false),
      with_options({"-T", "--", "deploy@example.com", "/usr/local/bin/plim-server '-protocol'"}));
  EXPECT_EQ(ssh_args("/tmp/plim-abc", "host", "sudo -- x", true),
            with_options({"-tt", "--", "host", "sudo -- x"}));
  // An IPv6 host is bracketed in the scp target, so the colons in the address are not taken as the
  // host/path separator.
  EXPECT_EQ(scp_args("/tmp/plim-abc", "root@2001:db8::1", {"/tmp/a.tar.gz", "/tmp/b.mp4"},
                     "/tmp/plim-release.AbCdEfGhIj/"),
            with_options({"--", "/tmp/a.tar.gz", "/tmp/b.mp4",
                          "root@[2001:db8::1]:/tmp/plim-release.AbCdEfGhIj/"}));
  EXPECT_EQ(close_args("/tmp/plim-abc", "host"), with_options({"-O", "exit", "--", "host"}));
}

TEST(SshErrorWriterTest, FindsMarkerSplitAcrossWritesAndPassesBytesOn) {
  const std::vector<std::vector<std::string>> changed = {
      {"@@@ WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! @@@\n"},
      {"WARNING: REMOTE HOST IDENT", "IFICATION HAS CHANGED!"},
      {std::string(5000, 'x'), "REVOKED HOST ", "KEY DETECTED"},
  };
  // Each case needs the writer to report a change and to pass every byte on unchanged, even when
  // the marker is split across writes or follows 5000 bytes of other text.
  for (const auto& writes : changed) {
    std::string passed;
    stream::StringWriter sink(passed);
    SshErrorWriter w(&sink);
    std::string all;
    for (const auto& s : writes) {
      ASSERT_TRUE(w.write(s));
      all += s;
    }
    EXPECT_TRUE(w.changed());
    EXPECT_EQ(passed, all);
  }
  // A marker whose first half scrolled out of the last 4096 bytes is not joined up.
  SshErrorWriter w(nullptr);
  ASSERT_TRUE(w.write("REMOTE HOST IDENTIFICATION "));
  // 4096 bytes between the halves push the first half out of the window that is kept, so the two
  // halves are never joined.
  ASSERT_TRUE(w.write(std::string(4096, 'x')));
  ASSERT_TRUE(w.write("HAS CHANGED"));
  EXPECT_FALSE(w.changed());
}

TEST(LimitedOutputTest, ExactlyEightMiBFitsOneMoreByteFails) {
  LimitedOutput out;
  // 8388607 + 1 = 8388608 bytes, exactly 8 MiB, is accepted; the next byte is refused and leaves
  // the buffer untouched.
  ASSERT_TRUE(out.write(std::string(8388607, 'a')));
  ASSERT_TRUE(out.write("b"));
  EXPECT_EQ(out.bytes().size(), 8388608U);
  auto st = out.write("c");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "remote state exceeds size limit");
  EXPECT_EQ(out.bytes().size(), 8388608U);
}

TEST(BoundedDownloadTest, WriteBeyondBudgetWritesNothing) {
  std::string dst;
  stream::StringWriter sink(dst);
  // With a budget of 5: "abc" leaves 2, "def" needs 3 and is refused whole, writing nothing, and
  // "de" then uses up the rest exactly.
  BoundedDownload d(sink, 5);
  ASSERT_TRUE(d.write("abc"));
  auto st = d.write("def");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "backup exceeds size limit");
  EXPECT_EQ(dst, "abc");
  ASSERT_TRUE(d.write("de"));
  EXPECT_EQ(d.remaining(), 0);
}

}  // namespace
}  // namespace plim::remote
