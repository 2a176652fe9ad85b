/*
 * Builds the argument lists for ssh and scp runs that share one multiplexed connection, and quotes
 * text for a POSIX shell on the server. Every list starts with the same connection options. That
 * is how the close list reaches the same control socket the ssh and scp runs opened.
 */
#include "remote/shell.h"

#include "remote/target.h"

namespace plim::remote {

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Closes the quote, writes an escaped quote, and reopens it: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::vector<std::string> connection_options(std::string_view folder) {
  std::vector<std::string> out;
  for (std::string_view opt :
       {"StrictHostKeyChecking=accept-new", "ConnectTimeout=10", "ConnectionAttempts=1",
        "ServerAliveInterval=15", "ServerAliveCountMax=3", "ControlMaster=auto",
        "ControlPersist=60"}) {
    out.emplace_back("-o");
    out.emplace_back(opt);
  }
  out.emplace_back("-o");
  // Every run given the same folder finds the same socket path, so all the runs of one command
  // reuse a single connection.
  out.push_back("ControlPath=" + std::string(folder) + "/ssh");
  return out;
}

std::vector<std::string> ssh_args(std::string_view folder, std::string_view target,
                                  std::string_view command, bool tty) {
  auto out = connection_options(folder);
  out.emplace_back(tty ? "-tt" : "-T");
  // The "--" ends option parsing, so the target is always read as a destination and never as an
  // option.
  out.emplace_back("--");
  out.emplace_back(target);
  out.emplace_back(command);
  return out;
}

std::vector<std::string> scp_args(std::string_view folder, std::string_view target,
                                  const std::vector<std::string>& local_files,
                                  std::string_view remote_path) {
  auto out = connection_options(folder);
  out.emplace_back("--");
  out.insert(out.end(), local_files.begin(), local_files.end());
  // scp_host brackets an IPv6 host, so its colons are not read as the host/path separator.
  out.push_back(scp_host(target) + ":" + std::string(remote_path));
  return out;
}

std::vector<std::string> close_args(std::string_view folder, std::string_view target) {
  auto out = connection_options(folder);
  out.emplace_back("-O");
  out.emplace_back("exit");
  out.emplace_back("--");
  out.emplace_back(target);
  return out;
}

}  // namespace plim::remote
