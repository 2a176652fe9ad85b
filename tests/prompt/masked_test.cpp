/*
 * Drives ask_masked, which prints a label, reads a key from a descriptor and echoes one star per
 * kept character to the given stream. Pipes deliver whole inputs and then close, so the table
 * covers editing keys, end of input, cancellation and the length limit; a pseudo-terminal shows
 * echo is switched off during the read and the terminal's modes restored after.
 */
#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "prompt/masked.h"

namespace plim::prompt {
namespace {

constexpr std::string_view kLabel = "Resend API key (masked)";

// Writes all input before the reader starts, so the input must fit in the pipe's buffer; keep_open
// leaves the write end open so the reader blocks instead of seeing end of input.
struct Pipe {
  int fds[2] = {-1, -1};
  explicit Pipe(std::string_view input, bool keep_open = false) {
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    if (!keep_open) close_write();
  }
  void close_write() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  ~Pipe() {
    close_write();
    ::close(fds[0]);
  }
};

TEST(AskMasked, EntriesOnAStream) {
  const std::string too_long(4097, 'k');
  struct Case {
    std::string input, want, shown, err;
  } cases[] = {
      {"re_key\n", "re_key", "******\n", ""},
      {"re_key\r", "re_key", "******\n", ""},
      {"  re_key  \n", "re_key", "**********\n", ""},
      {"re_kex\x7fy\n", "re_key", "******\b \b*\n", ""},
      {"ab\bc\n", "ac", "**\b \b*\n", ""},
      {"\x7f\x08x\n", "x", "*\n", ""},
      {"wrong\x15re_key\n", "re_key", "*****\b \b\b \b\b \b\b \b\b \b******\n", ""},
      {"re\x01_\x1bkey\xc3\xa9\n", "re_key", "******\n", ""},
      {"re_key", "re_key", "******\n", ""},
      {"", "", "\n", "API key input ended before confirmation"},
      {"   ", "", "***\n", "API key input ended before confirmation"},
      {"re_\x03key\n", "", "***\n", "context canceled"},
      {too_long + "\n", "", std::string(4096, '*') + "\n", "API key is too long"},
  };
  // Per the table, DEL and backspace erase one star with "\b \b" and do nothing on an empty key,
  // Ctrl-U erases every star, other control bytes and bytes above 0x7f are dropped unechoed,
  // spaces are echoed but trimmed, Ctrl-C cancels, and the 4097th character ends the read with
  // 4096 stars shown.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 40));
    Pipe p(c.input);
    std::ostringstream out;
    auto got = ask_masked(Context::background(), p.fds[0], out, kLabel);
    EXPECT_EQ(out.str(), std::string(kLabel) + ": " + c.shown);
    if (c.err.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(), c.err);
    }
  }
}

TEST(AskMasked, LeavesTheNextLineUnread) {
  Pipe p("re_key\nStudio\n");
  std::ostringstream out;
  ASSERT_EQ(ask_masked(Context::background(), p.fds[0], out, kLabel).value_or(""), "re_key");
  char rest[16] = {};
  // Seven bytes remain, so the reader stopped right after the newline instead of reading ahead.
  EXPECT_EQ(::read(p.fds[0], rest, sizeof rest), 7);
  EXPECT_EQ(std::string(rest, 7), "Studio\n");
}

TEST(AskMasked, CancellationEndsAWaitWithoutInput) {
  Pipe p("re_", /*keep_open=*/true);
  // Cancels after 50 ms while the write end stays open, so only cancellation can end the read; the
  // three stars for "re_" and a closing newline are still printed.
  Context ctx = Context::background().with_cancel();
  std::thread cancel([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ctx.cancel();
  });
  std::ostringstream out;
  auto got = ask_masked(ctx, p.fds[0], out, kLabel);
  cancel.join();
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(is(got.error(), canceled_error()));
  EXPECT_EQ(out.str(), std::string(kLabel) + ": ***\n");
}

// On a terminal the key is not echoed while typed, and the terminal's modes are back as
// they were afterwards.
TEST(AskMasked, TerminalEchoIsOffWhileReadingAndRestored) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ECHO);

  std::ostringstream out;
  Result<std::string> got = fail("not run");
  std::thread reader([&] { got = ask_masked(Context::background(), slave, out, kLabel); });
  // Type only once echo is off, as a person typing after the label appeared would.
  for (int i = 0; i < 500; ++i) {
    termios now{};
    ::tcgetattr(slave, &now);
    if (!(now.c_lflag & ECHO)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Up to 500 polls of 10 ms wait for echo to go off; the carriage return ends the entry like a
  // newline does.
  ASSERT_EQ(::write(master, "re_secret\r", 10), 10);
  reader.join();
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(*got, "re_secret");

  // The local flags, VMIN and VTIME must equal their values from before the call.
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
  // Nothing of the key came back as echo on the terminal.
  ::close(slave);
  std::string echoed;
  char buf[256];
  // With the slave closed, reads on the master return 0 or fail, so this loop drains whatever the
  // terminal echoed and then stops.
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
    echoed.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(echoed.find("secret"), std::string::npos) << echoed;
  ::close(master);
}

}  // namespace
}  // namespace plim::prompt
