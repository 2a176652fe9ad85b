/*
 * Keeps previewed messages in memory and serves them to the local browser. send checks sizes,
 * draws a random id and stores the message with its dates in a deque guarded by mu_, then calls
 * the opener outside the lock. handle filters each request by peer, host, Origin, fetch site,
 * method and path. It then expires old entries and copies the match out for render_page.
 */
#include "mailpreview/preview.h"

#include <ctime>

#include <fmt/format.h>

#include "base/encoding.h"
#include "httpd/host.h"
#include "httpd/reply.h"
#include "httpd/security_headers.h"
#include "proc/run.h"

namespace plim::mailpreview {
namespace {

constexpr auto kLifetime = std::chrono::minutes(10);
constexpr size_t kMaxMessages = 20;
constexpr size_t kMaxBody = 262144;
constexpr size_t kMaxEnvelope = 8192;
// random_hex is asked for half of kIdLength, and handle accepts only an id part exactly kIdLength
// characters long.
constexpr size_t kIdLength = 64;
constexpr auto kOpenLimit = std::chrono::seconds(3);

}  // namespace

Status open_in_browser(const Context& ctx, const std::string& address) {
  std::string program = proc::find_on_path("xdg-open");
  if (program.empty()) return fail("xdg-open is not installed");
  // The derived context caps the run at three seconds, and it still ends early when ctx does.
  Context limited = ctx.with_timeout(kOpenLimit);
  proc::Command command;
  command.program = program;
  command.args = {address};
  auto outcome = proc::run(limited, command);
  limited.cancel();
  if (!outcome) return fail(outcome.error());
  if (!outcome->ok()) return failf("xdg-open exited with status {}", outcome->exit_code);
  return {};
}

Result<std::unique_ptr<Preview>> Preview::create(std::string_view origin, std::string_view name,
                                                 std::string_view address, Logger logger) {
  Options options;
  options.logger = std::move(logger);
  return create(origin, name, address, std::move(options));
}

Result<std::unique_ptr<Preview>> Preview::create(std::string_view origin, std::string_view name,
                                                 std::string_view address, Options options) {
  constexpr std::string_view kScheme = "http://";
  if (!origin.starts_with(kScheme)) return fail("email previews require a loopback HTTP address");
  std::string_view hostport = origin.substr(kScheme.size());
  if (hostport.find_first_of("/?#@\\") != std::string_view::npos ||
      !httpd::is_loopback_peer(hostport)) {
    return fail("email previews require a loopback HTTP address");
  }
  return std::unique_ptr<Preview>(new Preview(
      std::string(origin), std::string(hostport), name.empty() ? "PlimCMS" : std::string(name),
      address.empty() ? "preview@localhost" : std::string(address), std::move(options)));
}

Preview::Preview(std::string origin, std::string host, std::string name, std::string address,
                 Options options)
    : origin_(std::move(origin)),
      host_(std::move(host)),
      name_(std::move(name)),
      address_(std::move(address)),
      options_(std::move(options)) {}

// Stops at the first entry younger than kLifetime, which relies on the deque staying oldest first.
void Preview::expire(Clock::time_point now) {
  while (!messages_.empty() && now - messages_.front().created >= kLifetime) messages_.pop_front();
}

Status Preview::send(const Context& ctx, const mailer::Message& message) {
  if (auto err = ctx.err()) return fail(*err);
  if (message.html.size() > kMaxBody || message.text.size() > kMaxBody ||
      message.to.size() + message.subject.size() + message.reply_to.size() > kMaxEnvelope) {
    return fail("email preview exceeds size limits");
  }
  // The id and address are made before the lock is taken, so only the deque update runs under it.
  auto id = random_hex(kIdLength / 2);
  if (!id) return fail("could not create email preview");
  const std::string address = origin_ + std::string(kPathPrefix) + *id;
  {
    std::lock_guard lock(mu_);
    Clock::time_point now = options_.now();
    // Expiry runs first, so the kMaxMessages cap drops a live entry only when the deque is still
    // full. The date strings are computed once here, not on each view.
    expire(now);
    if (messages_.size() >= kMaxMessages) messages_.pop_front();
    messages_.push_back(
        Previewed{message, *id, name_, address_, now, long_date(now), rfc3339(now)});
  }
  // The opener runs after the lock is released. A missing opener counts as a failure, and any
  // failure only logs the address, so send still succeeds.
  if (auto opened = options_.open ? options_.open(ctx, address) : Status(fail("no browser"));
      !opened) {
    if (options_.logger) options_.logger("Open this local email preview: " + address);
  }
  return {};
}

void Preview::serve_http(httpd::Request& r, httpd::ResponseWriter& w) {
  httpd::send_reply(handle(r), w);
}

httpd::Reply Preview::handle(const httpd::Request& r) {
  httpd::Reply reply;
  httpd::Headers& h = reply.headers();
  httpd::set_security_headers(h, httpd::HeaderSet::kEmailPreview);
  auto not_found = [&](std::string_view text) {
    httpd::http_error(reply, text, 404);
    return reply;
  };
  // An absent Origin header is allowed. Any other peer, Host or Origin, or a cross-site fetch,
  // gets the plain not-found answer.
  const bool origin_ok = !r.headers.has("Origin") || r.headers.get("Origin") == origin_;
  if (!httpd::is_loopback_peer(r.remote_addr) || r.host != host_ || !origin_ok ||
      r.headers.get("Sec-Fetch-Site") == "cross-site") {
    return not_found(httpd::kNotFoundText);
  }
  if (r.method != "GET" && r.method != "HEAD") {
    h.set("Allow", "GET, HEAD");
    httpd::http_error(reply, "Method not allowed", 405);
    return reply;
  }
  if (!r.path.starts_with(kPathPrefix) || r.path.size() != kPathPrefix.size() + kIdLength) {
    return not_found(httpd::kNotFoundText);
  }
  const std::string id = r.path.substr(kPathPrefix.size());
  // The entry is copied out under the lock and rendered after release. For HEAD, the headers,
  // including the page's Content-Length, are set but no body is written.
  std::optional<Previewed> found;
  {
    std::lock_guard lock(mu_);
    expire(options_.now());
    for (const Previewed& m : messages_) {
      if (m.id == id) found = m;
    }
  }
  if (!found) return not_found("This email preview has expired or is no longer available.");
  std::string page = render_page(*found);
  h.set("Content-Type", "text/html; charset=utf-8");
  h.set("Content-Length", std::to_string(page.size()));
  reply.write_header(200);
  if (r.method == "GET") (void)reply.write(page);
  return reply;
}

std::string long_date(Clock::time_point t) {
  std::time_t secs = Clock::to_time_t(t);
  std::tm local{};
  ::localtime_r(&secs, &local);
  auto part = [&](const char* format) {
    char buf[64];
    return std::string(buf, std::strftime(buf, sizeof buf, format, &local));
  };
  // Hours use a 12-hour clock, so 0 shows as 12 and 14 as 2. Each named part comes from strftime
  // and is empty if it does not fit the buffer.
  const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  return fmt::format("{}, {} {}, {} at {}:{} {} {}", part("%A"), part("%B"), local.tm_mday,
                     part("%Y"), hour12, part("%M"), part("%p"), part("%Z"));
}

std::string rfc3339(Clock::time_point t) {
  std::time_t secs = Clock::to_time_t(t);
  std::tm local{};
  ::localtime_r(&secs, &local);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  std::string out(buf, n);
  // tm_gmtoff is seconds east of UTC: 0 gives "Z", -18000 gives "-05:00" and 19800 gives "+05:30".
  long offset = local.tm_gmtoff;
  if (offset == 0) return out + "Z";
  char sign = offset < 0 ? '-' : '+';
  offset = offset < 0 ? -offset : offset;
  return out + fmt::format("{}{:02}:{:02}", sign, offset / 3600, (offset % 3600) / 60);
}

}  // namespace plim::mailpreview
