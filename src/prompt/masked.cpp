/*
 * Reads a secret from a descriptor without echoing it. On a terminal, ask_masked saves the modes,
 * turns off echo and canonical input, and gives the saved modes to a TerminalModes guard that puts
 * them back on every return. read_byte waits in short polls so the loop can notice the context
 * ending between bytes. LineBreak ends the prompt line on every way out, errors included.
 */
#include "prompt/masked.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/text.h"

namespace plim::prompt {
namespace {

// An entry may hold this many characters; one more printable byte fails instead of growing the
// buffer.
constexpr size_t kMaxSecret = 4096;
// How long one wait for input lasts before the context is checked again.
constexpr int kPollMillis = 100;

// Restores the saved terminal settings when it goes out of scope.
class TerminalModes {
 public:
  TerminalModes(int fd, const termios& saved) : fd_(fd), saved_(saved) {}
  ~TerminalModes() { ::tcsetattr(fd_, TCSANOW, &saved_); }
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;

 private:
  int fd_;
  termios saved_;
};

// Prints a line break when it goes out of scope.
struct LineBreak {
  std::ostream& out;
  ~LineBreak() {
    out << '\n';
    out.flush();
  }
};

// kNothing covers a poll timeout or an interrupted call, and the caller simply retries; kEnd is a
// read that returned zero bytes.
enum class ReadResult { kByte, kNothing, kEnd, kError };

// One byte when one arrives within the poll interval.
ReadResult read_byte(int fd, char& c) {
  pollfd p{fd, POLLIN, 0};
  int r = ::poll(&p, 1, kPollMillis);
  if (r < 0) return errno == EINTR ? ReadResult::kNothing : ReadResult::kError;
  if (r == 0) return ReadResult::kNothing;
  ssize_t n = ::read(fd, &c, 1);
  if (n == 1) return ReadResult::kByte;
  if (n == 0) return ReadResult::kEnd;
  return errno == EINTR || errno == EAGAIN ? ReadResult::kNothing : ReadResult::kError;
}

}  // namespace

Result<std::string> ask_masked(const Context& ctx, int in, std::ostream& out,
                               std::string_view label) {
  const bool terminal = ::isatty(in) == 1;
  std::optional<TerminalModes> restore;
  if (terminal) {
    termios saved{};
    if (::tcgetattr(in, &saved) != 0) {
      return fail(
          "Enter the API key in an interactive terminal, or set RESEND_API_KEY in your "
          "environment.");
    }
    termios raw = saved;
    // Without ICANON the bytes arrive one at a time, so backspace and Ctrl-U are handled in the
    // loop below rather than by the terminal. VMIN 0 with VTIME 1 lets a read return empty after a
    // tenth of a second.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 1;
    if (::tcsetattr(in, TCSANOW, &raw) != 0) {
      ::tcsetattr(in, TCSANOW, &saved);
      return fail("Could not hide your API key. Set RESEND_API_KEY in your environment instead.");
    }
    // The guard takes over only once the raw modes are set; the two failures above restore or
    // leave the modes themselves.
    restore.emplace(in, saved);
  }
  out << label << ": ";
  out.flush();
  // Declared after the guard, so it is destroyed first: the line break is printed before the
  // terminal modes are restored.
  LineBreak line_break{out};

  std::string typed;
  while (true) {
    if (auto err = ctx.err()) return fail(*err);
    char c = 0;
    ReadResult r = read_byte(in, c);
    if (r == ReadResult::kNothing) continue;
    // A terminal in this mode reports "no byte yet" as end of input.
    if (r == ReadResult::kEnd && terminal) continue;
    if (r != ReadResult::kByte) {
      std::string_view entry = trim_space(typed);
      // On a pipe or file, end of input after some text counts as a finished entry, like a last
      // line with no line feed.
      if (r == ReadResult::kEnd && !entry.empty()) return std::string(entry);
      return fail("API key input ended before confirmation");
    }
    auto b = static_cast<unsigned char>(c);
    if (b == 3) return fail(canceled_error());
    if (b == 8 || b == 127) {
      if (!typed.empty()) {
        typed.pop_back();
        out << "\b \b";
        out.flush();
      }
    } else if (b == 21) {
      // Each "\b \b" steps back over one star, blanks it and steps back again, so the stars on
      // screen match the typed length.
      for (size_t i = 0; i < typed.size(); ++i) out << "\b \b";
      out.flush();
      typed.clear();
    } else if (b == '\n' || b == '\r') {
      return std::string(trim_space(typed));
    } else if (b >= 32 && b <= 126) {
      if (typed.size() >= kMaxSecret) return fail("API key is too long");
      typed += c;
      out << '*';
      out.flush();
    }
  }
}

}  // namespace plim::prompt
