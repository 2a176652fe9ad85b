// Child processes of the deployment commands: the command record, the replaceable runner
// that starts it, and the default runner.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "stream/stream.h"

namespace plim::remote {

// One child process to run.
struct Command {
  std::string name;               // program name, looked up in the absolute elements of $PATH
  std::vector<std::string> args;  // after the program name
  std::string dir;                // working folder; empty means the current one
  std::vector<std::string> env;   // "NAME=value"; empty inherits the environment
  // Standard input: an inherited descriptor (a terminal the child talks to directly), or a
  // stream fed through a pipe (it must end on its own), or, with neither, /dev/null.
  int in_fd = -1;
  stream::Reader* in = nullptr;
  stream::Writer* out = nullptr;      // standard output; null discards
  stream::Writer* err_out = nullptr;  // standard error; null discards
};

// Starts a command and waits for it. Every function that runs a process receives one, so
// that callers can wrap it (to log, to stand in for a server in tests).
using Runner = std::function<Status(const Context&, const Command&)>;

// The default runner. Starts `name` with `args`, `dir` and `env`, bound to `ctx`: when the
// context ends the child is killed and the context's error returned. After the child ends,
// its output streams get at most 2 seconds more to close (a shared SSH connection's master
// process may keep them open); what arrives later is dropped. The error stream of ssh and
// scp is watched for host-key warnings.
//
// Errors: "<name>: executable file not found in $PATH", a start failure, the context's
// error, the first failed write to `out` or `err_out`, host_key_changed_error() for a
// failed ssh or scp run that warned about the host key, "exit status %d" or
// "signal: <name>" for a failed run. The name "extract-server" is reserved for unpacking
// the embedded server program in-process, which this build does not carry: it fails with
// "the embedded server program is not part of this build".
Status execute(const Context& ctx, const Command& command);

}  // namespace plim::remote
