// Downloads from the release site over HTTPS, bounded in size, time and redirects.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace plim::selfupdate {

// Where downloaded bytes go. A write that fails ends the download with the interrupted
// message.
using ByteSink = std::function<Status(std::string_view bytes)>;

struct ReleaseClient {
  std::string base_url;  // https://host[:port][/path], no trailing "/"
  std::string ca_file;   // CA bundle to trust instead of the system's; empty: the system's
  std::chrono::milliseconds timeout{120000};  // each request, from its start to its end

  // GETs base_url + "/" + name and copies the body of a 200 answer into `sink`. Redirects
  // (301, 302, 303, 307, 308) are followed only to https addresses and only while fewer than
  // 5 requests have been made. Nothing reaches `sink` before the status and the declared
  // length have been checked. Errors (exact texts):
  //   "release downloads require HTTPS"     the address is not https or cannot be built
  //   "unsafe release redirect"             a redirect elsewhere than https, or a fifth one
  //   "could not download the release; check your connection and try again"
  //                                         no answer (connection, TLS, timeout)
  //   "release download unavailable (HTTP %d); nothing was changed"   any status but 200
  //   "release download exceeds its size limit"   declared or sent more than `limit` bytes
  //   "release download was interrupted; nothing was changed"
  //                                         the body broke off, or `sink` failed
  //   ctx.err()                             the context ended
  Status download(const Context& ctx, std::string_view name, const ByteSink& sink,
                  size_t limit) const;
};

// Whether `url` is an absolute https address with a host.
bool https_address(std::string_view url);

}  // namespace plim::selfupdate
