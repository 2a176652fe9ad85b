/*
 * Builds the ssh-backed functions of a Session and runs root-only server commands through them.
 * Each Session function fills a Command for "ssh" and hands it to the session's runner.
 * stream_admin takes only a RemoteFn and a clean-up callback, so its sudo staging sequence
 * (mktemp, the sudo run, cat, rm) works with any runner. capture_admin wraps it with an in-memory,
 * size-limited sink.
 */
#include "remote/admin_ops.h"

#include <re2/re2.h>

#include <chrono>

#include "base/text.h"
#include "remote/output_limits.h"
#include "remote/shell.h"

namespace plim::remote {
namespace {

using namespace std::chrono_literals;

constexpr auto kCleanupTimeout = 5s;

// The mktemp answer must have exactly this form, with ten characters of [A-Za-z0-9] in place of
// the XXXXXXXXXX template. Anything else is refused before it goes into the sudo, cat and rm
// command texts.
const RE2& state_path_pattern() {
  static const RE2 re("/tmp/plim-state\\.[A-Za-z0-9]{10}");
  return re;
}

}  // namespace

RemoteFn Session::remote() const {
  // The lambda captures `this`, so folder, target, in_fd and err_out are read at each call rather
  // than when remote() ran.
  return [this](const Context& ctx, std::string_view text, bool tty, stream::Writer* out) {
    Command cmd;
    cmd.name = "ssh";
    cmd.args = ssh_args(folder, target, text, tty);
    cmd.in_fd = in_fd;
    cmd.out = out;
    cmd.err_out = err_out;
    return run(ctx, cmd);
  };
}

UploadFn Session::upload() const {
  return [this](const Context& ctx, std::string_view remote_path, stream::Reader& in) {
    Command cmd;
    cmd.name = "ssh";
    // in_fd keeps its default of -1 here, so execute feeds `in` to ssh through a pipe rather than
    // handing it a descriptor.
    cmd.args = ssh_args(folder, target, "cat > " + shell_quote(remote_path), false);
    cmd.in = &in;
    cmd.err_out = err_out;
    return run(ctx, cmd);
  };
}

void Session::close() const {
  // A background context is used instead of the caller's, so the shared connection is still closed
  // after the caller's context was cancelled or timed out.
  Context ctx = Context::background().with_timeout(kCleanupTimeout);
  Command cmd;
  cmd.name = "ssh";
  cmd.args = close_args(folder, target);
  (void)run(ctx, cmd);
}

void Session::cleanup(std::string_view text) const {
  Context ctx = Context::background().with_timeout(kCleanupTimeout);
  Command cmd;
  cmd.name = "ssh";
  cmd.args = ssh_args(folder, target, text, false);
  (void)run(ctx, cmd);
}

Status stream_admin(const Context& ctx, std::string_view server_command, const RemoteFn& remote,
                    const std::function<void(std::string_view)>& cleanup, bool root,
                    stream::Writer& out, stream::Writer* prompts) {
  if (root) {
    if (auto st = remote(ctx, server_command, false, &out); !st) {
      return fail(wrap(st.error(), "could not read live state"));
    }
    return {};
  }
  std::string made;
  stream::StringWriter made_sink(made);
  if (auto st = remote(ctx, "umask 077; mktemp /tmp/plim-state.XXXXXXXXXX", false, &made_sink);
      !st) {
    return st;
  }
  // mktemp ends its answer with a newline, so "/tmp/plim-state.Ab3dE5fG7h\n" must be trimmed
  // before it can match the full pattern.
  std::string path(trim_space(made));
  if (!RE2::FullMatch(path, state_path_pattern())) return fail("unexpected state staging path");
  std::string quoted = shell_quote(path);
  std::string remove = "rm -f -- " + quoted;
  // With a terminal, sudo can prompt through `prompts`, while the command's own output goes into
  // the file through the remote shell's redirect.
  if (auto st =
          remote(ctx, "sudo -- " + std::string(server_command) + " > " + quoted, true, prompts);
      !st) {
    cleanup(remove);
    return st;
  }
  auto read = remote(ctx, "cat -- " + quoted, false, &out);
  // The staging file is removed before the read's result is checked, so it goes whether cat
  // succeeded or not.
  cleanup(remove);
  if (!read) return fail(wrap(read.error(), "could not read live state"));
  return {};
}

std::pair<std::string, Status> capture_admin(const Context& ctx, std::string_view server_command,
                                             const RemoteFn& remote,
                                             const std::function<void(std::string_view)>& cleanup,
                                             bool root, stream::Writer* prompts) {
  // LimitedOutput caps the capture, and what was written before a failure is still returned
  // together with the error.
  LimitedOutput out;
  auto st = stream_admin(ctx, server_command, remote, cleanup, root, out, prompts);
  return {out.take(), st};
}

}  // namespace plim::remote
