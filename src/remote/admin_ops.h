// Running server operations over a command's shared SSH connection.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "remote/command.h"

namespace plim::remote {

// Runs one command text on the server: ssh with the shared options, "-tt" when `tty` is set
// (a terminal for sudo's password prompt) or "-T", "--", the target and the text. Its
// standard output goes to `out` (null discards).
using RemoteFn = std::function<Status(const Context& ctx, std::string_view command_text, bool tty,
                                      stream::Writer* out)>;
// Writes a stream to a file on the server ("cat > " + the quoted path, without a terminal).
using UploadFn =
    std::function<Status(const Context& ctx, std::string_view remote_path, stream::Reader& in)>;

// The session of one deployment command against one target: its runner, the private local
// folder that holds the shared connection's socket, and the streams the remote runs use
// (standard input and standard error of the command). The functions that remote() and
// upload() return refer to the session, which must outlive them.
struct Session {
  Runner run;
  std::string folder;
  std::string target;
  int in_fd = 0;                      // the terminal passed to ssh (sudo's prompt)
  stream::Writer* err_out = nullptr;  // ssh's messages and prompts

  [[nodiscard]] RemoteFn remote() const;
  [[nodiscard]] UploadFn upload() const;
  // Ends the shared connection ("ssh <options> -O exit -- <target>") on a fresh 5-second
  // context, output discarded, result ignored: the last clean-up before the folder goes.
  void close() const;
  // Runs a clean-up command text (removing staging files) the same way: a fresh 5-second
  // context, output discarded, errors ignored, so it also runs after cancellation.
  void cleanup(std::string_view command_text) const;
};

// Runs a root-only server command line and streams its standard output into `out`. As root
// the command runs directly. Otherwise its output goes to a private staging file made by
// "umask 077; mktemp /tmp/plim-state.XXXXXXXXXX" (any other answer fails with "unexpected
// state staging path"), the command runs as "sudo -- <command> > <quoted path>" with a
// terminal, the file is read back with "cat -- <quoted path>", and it is removed with
// "rm -f -- <quoted path>" as a clean-up. What the terminal run prints (sudo's password
// prompt and messages) goes to `prompts`, the local standard error. A failure of the final
// run is "could not read live state: %w"; a failure of the sudo run is returned unchanged.
Status stream_admin(const Context& ctx, std::string_view server_command, const RemoteFn& remote,
                    const std::function<void(std::string_view)>& cleanup, bool root,
                    stream::Writer& out, stream::Writer* prompts);

// stream_admin into memory, at most 8 MiB ("remote state exceeds size limit"); returns what
// was captured with the error, if any.
std::pair<std::string, Status> capture_admin(const Context& ctx, std::string_view server_command,
                                             const RemoteFn& remote,
                                             const std::function<void(std::string_view)>& cleanup,
                                             bool root, stream::Writer* prompts);

}  // namespace plim::remote
