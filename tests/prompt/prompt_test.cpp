/*
 * Tests ask, which prints a question with any default in brackets, reads one line from a
 * descriptor and returns it trimmed. A blank line takes the default, a partial last line at end of
 * input still counts as an answer, and end of input with nothing read is an error whatever the
 * default. Cancellation returns without waiting for the pending read.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "prompt/prompt.h"

namespace plim::prompt {
namespace {

// A pipe whose write end is fed `input` and closed unless `keep_open`.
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

TEST(Prompt, AnswersTable) {
  struct Case {
    std::string input, def, want, err;
  } cases[] = {
      {"Acme\n", "", "Acme", ""},
      {"   \n", "My Site", "My Site", ""},
      {"   \n", "", "", ""},
      {"  partial  ", "", "partial", ""},
      {"yes\r\n", "", "yes", ""},
      {"", "x", "", "Please run this command in a terminal so you can answer the setup questions."},
  };
  // The question shows "[default]" only when a default is given, whatever the answer turns out to
  // be.
  for (const auto& c : cases) {
    Pipe p(c.input);
    std::ostringstream out;
    auto r = ask(Context::background(), p.fds[0], out, "Site name", c.def);
    if (c.err.empty()) {
      ASSERT_TRUE(r) << c.input;
      EXPECT_EQ(*r, c.want);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.err);
    }
    EXPECT_EQ(out.str(), c.def.empty() ? "Site name: " : "Site name [" + c.def + "]: ");
  }
}

TEST(Prompt, LeavesTheRestOfTheInputUnread) {
  Pipe p("x\nrest of input");
  std::ostringstream out;
  // The read must stop at the newline so that a following question finds the rest of the input.
  ASSERT_EQ(*ask(Context::background(), p.fds[0], out, "Q", ""), "x");
  char buf[64] = {};
  ssize_t n = ::read(p.fds[0], buf, sizeof buf);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "rest of input");
}

TEST(Prompt, CancellationReturnsAtOnce) {
  Pipe p("", /*keep_open=*/true);
  Context ctx = Context::background().with_cancel();
  std::thread cancel([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ctx.cancel();
  });
  std::ostringstream out;
  // The write end stays open, so only the cancellation after about 20 ms can return this call.
  auto r = ask(ctx, p.fds[0], out, "Q", "");
  cancel.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(is(r.error(), canceled_error()));
  p.close_write();  // lets the abandoned reader finish
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace
}  // namespace plim::prompt
