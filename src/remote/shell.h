// Building remote command lines and the SSH option set.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plim::remote {

// `text` as one word for a POSIX shell: in single quotes, each ' inside written as '\''.
// Every value placed in a remote command line goes through here.
std::string shell_quote(std::string_view text);

// The 16 arguments of the SSH options every ssh and scp run of one command shares: host
// keys accepted on first use only, bounded connection and keep-alive times, and one master
// connection whose socket is the file "ssh" inside `folder` (the command's private
// temporary folder), so one authentication serves the whole command.
std::vector<std::string> connection_options(std::string_view folder);

// The argument lists of ssh and scp.
//   ssh: options, "-tt" or "-T", "--", target, command text.
//   scp: options, "--", local files, scp_host(target) + ":" + remote path.
//   close: options, "-O", "exit", "--", target (ends the shared connection).
std::vector<std::string> ssh_args(std::string_view folder, std::string_view target,
                                  std::string_view command, bool tty);
std::vector<std::string> scp_args(std::string_view folder, std::string_view target,
                                  const std::vector<std::string>& local_files,
                                  std::string_view remote_path);
std::vector<std::string> close_args(std::string_view folder, std::string_view target);

}  // namespace plim::remote
