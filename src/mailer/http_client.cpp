/*
 * Runs one HTTP GET or POST through libcurl's multi interface, so that a cancelled Context can
 * interrupt the wait. http_do sets up libcurl globally once and builds an easy handle with its
 * options. It drives the transfer with perform and poll, then reports, in order, the context's
 * error, a libcurl failure, or the status code and the body that on_body collected into a Sink.
 */
#include "mailer/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace plim::mailer {
namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// libcurl's global state must be set up once, before any other thread uses it.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string body;
  size_t limit = 0;
  bool full = false;  // the limit was reached and the transfer stopped on purpose
};

// Appends as much of each chunk as fits under limit. Returning less than size*count makes libcurl
// stop with CURLE_WRITE_ERROR, which http_do accepts when full is set. Example: with limit 4096
// and 4000 bytes held, a 200-byte chunk appends 96 bytes and ends the transfer.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  size_t room = sink->limit - sink->body.size();
  if (n <= room) {
    sink->body.append(data, n);
    return n;
  }
  sink->body.append(data, room);
  sink->full = true;
  return 0;  // stops the transfer with CURLE_WRITE_ERROR
}

Error not_built(std::string_view what) { return wrap(request_not_built_error(), what); }

}  // namespace

// A single function-local static, so every call returns the same Error that not_built wraps.
const Error& request_not_built_error() {
  static const Error kErr("http: the request could not be built");
  return kErr;
}

Result<HttpAnswer> http_do(const Context& ctx, const HttpRequest& request) {
  init_curl_once();
  if (auto err = ctx.err()) return fail(*err);
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return fail(not_built("curl"));

  std::unique_ptr<curl_slist, ListDeleter> headers;
  // curl_slist_append returns the list head, so the old head is released first; reset would
  // otherwise free the list that next still heads.
  for (const std::string& h : request.headers) {
    curl_slist* next = curl_slist_append(headers.get(), h.c_str());
    if (next == nullptr) return fail(not_built("headers"));
    (void)headers.release();
    headers.reset(next);
  }
  Sink sink;
  sink.limit = request.max_body;
  char errbuf[CURL_ERROR_SIZE] = {};
  CURL* c = easy.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, "plim");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  // The size is set before the data so that libcurl sends exactly body.size() bytes, NUL bytes
  // included. POSTFIELDS keeps only the pointer, which stays valid while request lives.
  if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
  } else if (request.method != "GET") {
    return fail(not_built(request.method));
  }
  if (curl_multi_add_handle(multi.get(), c) != CURLM_OK) return fail(not_built("curl"));

  // The multi interface lets a cancellation wake the wait at once instead of at the next
  // progress callback.
  CURLM* m = multi.get();
  CURLcode result = CURLE_OK;
  bool finished = false;
  {
    auto wake = ctx.on_cancel([m] { curl_multi_wakeup(m); });
    while (!finished) {
      int running = 0;
      if (curl_multi_perform(m, &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(m, &queued)) {
        if (msg->msg == CURLMSG_DONE) {
          result = msg->data.result;
          finished = true;
        }
      }
      // The loop ends on a DONE message, when nothing is running, or when the context is done.
      // Otherwise poll waits up to a second, and curl_multi_wakeup from the cancel callback cuts
      // that wait short.
      if (finished || running == 0) break;
      if (ctx.done()) break;
      if (curl_multi_poll(m, nullptr, 0, 1000, nullptr) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
    }
  }
  curl_multi_remove_handle(m, c);
  // A cancelled or expired context is reported ahead of anything libcurl returned.
  if (auto err = ctx.err()) return fail(*err);
  if (!finished && result == CURLE_OK) return fail("http: request ended without an answer");
  // A write error caused by on_body reaching the limit is the deliberate stop, so the answer keeps
  // the truncated body.
  if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && sink.full)) {
    std::string what = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(result);
    return fail("http: " + what);
  }
  HttpAnswer answer;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(sink.body);
  return answer;
}

}  // namespace plim::mailer
