#include "prompt/prompt.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/text.h"

namespace plim::prompt {
namespace {

// One line read by the background reader, and the error that ended it (if any).
struct Answer {
  std::string line;
  std::optional<Error> err;
  bool eof = false;
};

// The one-slot queue between the reader and the prompt. Shared, so an abandoned reader
// can still deliver into it after the prompt has returned.
struct Slot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Answer> answer;
};

void read_line(int fd, const std::shared_ptr<Slot>& slot) {
  Answer a;
  while (true) {
    char c = 0;
    ssize_t n = ::read(fd, &c, 1);
    if (n == 1) {
      if (c == '\n') break;
      a.line += c;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      a.eof = true;
      a.err = Error("EOF");
    } else {
      a.err = Error::from_errno(errno, "read standard input");
    }
    break;
  }
  {
    std::lock_guard lock(slot->mu);
    slot->answer = std::move(a);
  }
  slot->cv.notify_all();
}

}  // namespace

Result<std::string> ask(const Context& ctx, int in, std::ostream& out, std::string_view label,
                        std::string_view def) {
  out << label;
  if (!def.empty()) out << " [" << def << "]";
  out << ": ";
  out.flush();

  auto slot = std::make_shared<Slot>();
  std::thread(read_line, in, slot).detach();
  auto wake = ctx.on_cancel([slot] {
    std::lock_guard lock(slot->mu);
    slot->cv.notify_all();
  });
  Answer a;
  {
    std::unique_lock lock(slot->mu);
    slot->cv.wait(lock, [&] { return slot->answer.has_value() || ctx.done(); });
    if (!slot->answer) return fail(*ctx.err());
    a = std::move(*slot->answer);
  }
  if (a.err && !(a.eof && !a.line.empty())) {
    return fail("Please run this command in a terminal so you can answer the setup questions.");
  }
  std::string_view t = trim_space(a.line);
  if (t.empty()) return std::string(def);
  return std::string(t);
}

}  // namespace plim::prompt
