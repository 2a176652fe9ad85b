/*
 * Prepares and starts the self-update. It finds and resolves the running executable's path, then
 * fills an Updater with the build platform, the release host, and the client's address and CA
 * bundle. Control then passes to Updater::run.
 */
#include "selfupdate/run.h"

#include <climits>
#include <cstdlib>
#include <string>

#include "selfupdate/updater.h"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#else
#include <unistd.h>
#endif

namespace plim::selfupdate {
namespace {

// The path the system started this process from, or an empty string.
std::string executable_path() {
#if defined(__APPLE__)
  uint32_t size = 0;
  // The first call, with a null buffer, only reports the needed size, so the second call gets a
  // buffer that is big enough.
  _NSGetExecutablePath(nullptr, &size);
  std::string path(size, '\0');
  if (_NSGetExecutablePath(path.data(), &size) != 0) return {};
  // The buffer can be longer than the path written into it, so the string is cut at the first NUL.
  path.resize(std::char_traits<char>::length(path.c_str()));
  return path;
#else
  std::string path(PATH_MAX, '\0');
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink does not add a NUL and cuts long paths short without saying so. A result that fills
  // the whole buffer may have been cut, so it is rejected.
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
  path.resize(static_cast<size_t>(n));
  return path;
#endif
}

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

}  // namespace

std::string_view default_release_url() { return PLIM_RELEASE_URL_DEFAULT; }

std::string_view release_host() { return PLIM_RELEASE_HOST; }

std::string_view build_os() {
#if defined(__linux__)
  return "linux";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "unknown";
#endif
}

std::string_view build_arch() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#else
  return "unknown";
#endif
}

Status Run(const Context& ctx, std::string_view current_version, std::ostream& out) {
  std::string path = executable_path();
  if (path.empty()) return fail("could not locate this PlimCMS executable");
  char resolved[PATH_MAX];
  // realpath resolves symbolic links and relative parts, so updater.executable names the file
  // itself rather than a link to it.
  if (::realpath(path.c_str(), resolved) == nullptr) {
    return fail("could not resolve this PlimCMS executable");
  }
  Updater updater;
  updater.os = build_os();
  updater.arch = build_arch();
  updater.executable = resolved;
  updater.host = release_host();
  // An unset variable and an empty one both fall back to the built-in address.
  updater.client.base_url = env_or_empty(std::string(kReleaseUrlVariable).c_str());
  if (updater.client.base_url.empty()) updater.client.base_url = default_release_url();
  while (updater.client.base_url.ends_with('/')) updater.client.base_url.pop_back();
  updater.client.ca_file = env_or_empty("SSL_CERT_FILE");
  return updater.run(ctx, current_version, out);
}

}  // namespace plim::selfupdate
