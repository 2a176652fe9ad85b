/*
 * Performs one HTTP or HTTPS GET through libcurl with a time limit, a cap on the body size, and no
 * following of redirects. fetch sets up an easy handle and points the write and progress callbacks
 * at a Transfer on its stack. It then runs the exchange synchronously. Afterwards it turns the
 * flags that the callbacks left in the Transfer into the error texts of the header. The body
 * callback refuses any redirect answer and any chunk that would pass the cap, and the progress
 * callback stops the transfer once the context is done.
 */
#include "icons/fetch.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace plim::icons {

namespace {

// The redirect codes. Any of these makes fetch fail, even when the answer has an empty body.
bool redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// State shared by fetch and both callbacks for one transfer. It lives on fetch's stack and must
// outlive curl_easy_perform. The flags record why a callback aborted, because libcurl itself
// reports only a generic write failure.
struct Transfer {
  CURL* curl = nullptr;
  const Context* ctx = nullptr;
  size_t max_body = 0;
  std::string body;
  bool redirect = false;
  bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  long status = 0;
  // The status is known before the first body byte arrives. So a redirect is caught on its first
  // chunk, and none of its bytes are kept.
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  if (redirect_status(status)) {
    t.redirect = true;
    return 0;  // aborts the transfer
  }
  size_t n = size * count;
  // body.size() never exceeds max_body, so this subtraction cannot wrap, unlike body.size() + n.
  // Example: with max_body 65536 and 65000 bytes stored, a 600-byte chunk is refused and nothing
  // of it is appended.
  if (n > t.max_body - t.body.size()) {
    t.too_large = true;
    return 0;
  }
  t.body.append(data, n);
  return n;
}

// libcurl calls this repeatedly during the transfer, and a nonzero return aborts it. So
// cancellation takes effect at the next call, not instantly.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->ctx->done() ? 1 : 0;
}

// curl_global_init must run before the first handle is made and is not thread-safe, so call_once
// runs it once per process.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

Result<FetchReply> fetch(const Context& ctx, const std::string& url, const FetchLimits& limits) {
  if (auto e = ctx.err()) return fail(*e);
  global_init();
  // curl_easy_cleanup releases the handle on every return path.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return failf("GET {}: cannot start a transfer", url);
  Transfer t;
  t.curl = curl.get();
  t.ctx = &ctx;
  t.max_body = limits.max_body;
  char detail[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are left unfollowed, so a 3xx answer reaches the checks below and is rejected there.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Stops libcurl from using signals for timeouts, which matters when transfers run on several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.timeout.count()));
  curl_easy_setopt(c, CURLOPT_USERAGENT, "plim");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // Progress reporting is off by default in libcurl; turning it on is what makes on_progress run.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // The callback flags are checked before rc because their aborts come back from curl_easy_perform
  // as a write error, which would hide the real reason.
  if (t.redirect || redirect_status(status)) return fail("icon source redirects are not allowed");
  if (t.too_large) return failf("download exceeds {} bytes", limits.max_body);
  // A progress abort leaves rc as an abort code. Reporting the context's own error instead tells
  // callers the exchange was cancelled, not broken.
  if (auto e = ctx.err()) return fail(*e);
  if (rc != CURLE_OK)
    return failf("GET {}: {}", url, detail[0] != '\0' ? detail : curl_easy_strerror(rc));
  // Any other status, such as 404, counts as success here, so callers must check status
  // themselves.
  return FetchReply{status, std::move(t.body)};
}

}  // namespace plim::icons
