/*
 * Chooses the CDN address that icons come from and downloads one icon into a site's cache.
 * icon_source accepts https, or http only when loopback reports a local host. download_icon
 * validates the name, fetches with the source's timeout and the SVG size cap, and sanitises the
 * reply. It then builds the cache file and checks it once more before opening the site folder and
 * writing.
 */
#include "icons/download.h"

#include <cstdlib>

#include <fmt/format.h>
#include <boost/url/parse.hpp>

#include "base/text.h"
#include "fsafe/root.h"
#include "icons/cache.h"
#include "icons/fetch.h"
#include "icons/name.h"
#include "icons/sanitize.h"

namespace plim::icons {

namespace {

bool loopback(const boost::urls::url_view& u) {
  switch (u.host_type()) {
    case boost::urls::host_type::ipv4:
      return u.host_ipv4_address().is_loopback();
    case boost::urls::host_type::ipv6:
      return u.host_ipv6_address().is_loopback();
    case boost::urls::host_type::name:
      return to_lower_ascii(u.encoded_host()) == "localhost";
    default:
      return false;
  }
}

}  // namespace

Result<IconSource> icon_source(std::string_view base_url) {
  auto bad = [&] {
    return failf("{} must be an https:// address (http:// only for a loopback host): {}",
                 kIconCdnVariable, quote(base_url));
  };
  auto u = boost::urls::parse_absolute_uri(base_url);
  if (!u || !u->has_authority() || u->encoded_host().empty() || u->has_userinfo() ||
      u->has_query() || u->has_fragment()) {
    return bad();
  }
  std::string scheme = to_lower_ascii(u->scheme());
  if (scheme != "https" && !(scheme == "http" && loopback(*u))) return bad();
  IconSource source;
  source.base_url = std::string(base_url);
  while (source.base_url.ends_with('/')) source.base_url.pop_back();
  return source;
}

Result<IconSource> icon_source_from_env() {
  const char* value = std::getenv(std::string(kIconCdnVariable).c_str());
  // An unset variable and an empty one both mean the default source, not an error.
  if (value == nullptr || *value == '\0') return IconSource{};
  return icon_source(value);
}

Status download_icon(const Context& ctx, const std::string& folder, std::string_view name,
                     const IconSource& source) {
  // The name is checked first because it goes into both the URL and the cache file name.
  if (!valid_icon_name(name)) return failf("invalid icon name {}", quote(name));
  std::string file = fmt::format("icons/{}.svg", name);
  std::string url = fmt::format("{}/lucide-static@{}/{}", source.base_url, kLucideVersion, file);
  auto reply = fetch(ctx, url, FetchLimits{source.timeout, kMaxSvgBytes});
  if (!reply) return fail(reply.error());
  if (reply->status != 200)
    return failf("Lucide {}: HTTP {} for {}", kLucideVersion, reply->status, file);
  auto body = sanitize_icon(reply->body);
  if (!body) return fail(invalid_icon_error(body.error()));
  std::string bytes = cache_file(*body);
  // read_cached_icon sanitises the whole stored file, licence comment included, so the exact bytes
  // to be written are checked here.
  if (auto again = sanitize_icon(bytes); !again) return fail(invalid_icon_error(again.error()));
  // The site folder is opened only after the download has passed every check, so a failed download
  // leaves the folder untouched.
  auto site = fsafe::Root::open(folder);
  if (!site) return fail(site.error());
  return write_cache_file(*site, name, bytes);
}

}  // namespace plim::icons
