/*
 * Fetches a named file from the release site with libcurl, using one easy handle per request.
 * Redirects are followed by hand, so each new address is checked before it is requested. An
 * Exchange ties a request to the write and progress callbacks. The write callback checks the
 * status and declared length on the first chunk, enforces the byte limit and forwards bytes to the
 * sink. When it aborts, it records why in Exchange::stop, and download maps that reason to an
 * error after curl_easy_perform returns.
 */
#include "selfupdate/release_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <boost/url/parse.hpp>

#include "base/text.h"

namespace plim::selfupdate {
namespace {

// Counts every request including the first, so at most four redirects are followed.
constexpr int kMaxRequests = 5;

bool redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void global_init() {
  static std::once_flag once;
  // curl_global_init must run before any handle is made; call_once makes sure it runs a single
  // time even when several threads download.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Why the write callback stopped a transfer on purpose.
enum class Stop { kNone, kNotBody, kTooLarge, kSinkFailed };

// One request's state, shared with libcurl's callbacks.
struct Exchange {
  CURL* curl = nullptr;
  const Context* ctx = nullptr;
  const ByteSink* sink = nullptr;
  size_t limit = 0;
  size_t received = 0;
  // on_body sets this when it returns a short count, which makes libcurl abort the transfer.
  // download reads it to tell deliberate stops from network errors.
  Stop stop = Stop::kNone;
};

long status_of(CURL* c) {
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

bool declared_over(CURL* c, size_t limit) {
  curl_off_t declared = -1;
  curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  // An unknown length (-1) passes this check; the running count in on_body still enforces the
  // limit.
  return declared >= 0 && static_cast<uint64_t>(declared) > limit;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  size_t n = size * count;
  // received is zero only on the first call that carries data. So the status and declared length
  // are checked once, before anything reaches the sink.
  if (x.received == 0) {
    // The first bytes: only the body of a 200 answer of an acceptable length is kept.
    if (status_of(x.curl) != 200) {
      // Redirect and error bodies are refused here; download can still read the status and, for a
      // redirect, the next address.
      x.stop = Stop::kNotBody;
      return 0;
    }
    if (declared_over(x.curl, x.limit)) {
      x.stop = Stop::kTooLarge;
      return 0;
    }
  }
  // The subtraction form avoids overflow. For example, limit 128 and received 100 let through at
  // most 28 more bytes.
  if (n > x.limit - x.received) {
    x.stop = Stop::kTooLarge;
    return 0;
  }
  x.received += n;
  if (!(*x.sink)(std::string_view(data, n))) {
    x.stop = Stop::kSinkFailed;
    return 0;
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return makes libcurl abort, so an ended context stops a transfer midway; download
  // then reports ctx.err().
  return static_cast<Exchange*>(user)->ctx->done() ? 1 : 0;
}

std::unexpected<Error> transport_failure() {
  return fail("could not download the release; check your connection and try again");
}
std::unexpected<Error> too_large() { return fail("release download exceeds its size limit"); }
std::unexpected<Error> interrupted() {
  return fail("release download was interrupted; nothing was changed");
}
std::unexpected<Error> unsafe_redirect() { return fail("unsafe release redirect"); }

}  // namespace

bool https_address(std::string_view url) {
  auto u = boost::urls::parse_absolute_uri(url);
  return u && to_lower_ascii(u->scheme()) == "https" && u->has_authority() &&
         !u->encoded_host().empty();
}

Status ReleaseClient::download(const Context& ctx, std::string_view name, const ByteSink& sink,
                               size_t limit) const {
  std::string url = fmt::format("{}/{}", base_url, name);
  if (!https_address(url)) return fail("release downloads require HTTPS");
  global_init();
  for (int requests = 1;; ++requests) {
    if (auto e = ctx.err()) return fail(*e);
    // A fresh handle per request means nothing from a refused or followed redirect carries into
    // the next request.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return fail("release downloads require HTTPS");
    CURL* c = curl.get();
    Exchange x;
    x.curl = c;
    x.ctx = &ctx;
    x.sink = &sink;
    x.limit = limit;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Allowing only https and turning off automatic redirects keeps libcurl from leaving https on
    // its own; the loop below follows redirects after checking them.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // NOSIGNAL keeps libcurl from using signals for its timeouts.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(c, CURLOPT_USERAGENT, "plim");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
    // Progress reporting must be switched on for on_progress, the cancellation check, to be
    // called.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);
    if (!ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
    CURLcode rc = curl_easy_perform(c);

    // This is checked first, so an ended context wins over whatever error its abort produced.
    if (auto e = ctx.err()) return fail(*e);
    if (x.stop == Stop::kSinkFailed) return interrupted();
    if (x.stop == Stop::kTooLarge) return too_large();
    long status = status_of(c);
    // Status 0 means no HTTP answer arrived at all, for example after a DNS, TLS or timeout
    // failure.
    if (status == 0) return transport_failure();
    // A redirect arrives either as a completed transfer or as one that on_body stopped with
    // kNotBody. A redirect with any other curl error falls through to the non-200 error.
    if (redirect_status(status) && (rc == CURLE_OK || x.stop == Stop::kNotBody)) {
      char* next = nullptr;
      curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
      // With requests counting from 1, a redirect seen on the fifth request is refused, so no more
      // than five requests are ever made.
      if (next == nullptr || !https_address(next) || requests >= kMaxRequests) {
        return unsafe_redirect();
      }
      url = next;
      continue;
    }
    if (status != 200) {
      return failf("release download unavailable (HTTP {}); nothing was changed", status);
    }
    // This is checked again for a 200 answer with an empty body, where on_body never ran to check
    // the declared length.
    if (declared_over(c, limit)) return too_large();
    // A 200 answer that ends with a curl error, for example a connection drop mid-body, is
    // reported as interrupted; the sink may already hold part of the body.
    if (rc != CURLE_OK) return interrupted();
    return {};
  }
}

}  // namespace plim::selfupdate
