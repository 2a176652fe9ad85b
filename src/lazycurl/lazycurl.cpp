/*
 * Provides libcurl's C entry points as forwarders that open libcurl.so.4 with dlopen on first use
 * and call the real functions through a table of pointers. functions() opens the library and
 * resolves every symbol once, then caches either the table or null; every forwarder and
 * available() go through it. When the table is null, a forwarder calls nothing and returns the
 * failure value libcurl itself uses for that return type, so callers handle a missing library as
 * an ordinary libcurl error. Callers need no set-up call, because whichever call comes first
 * triggers the load.
 */
#include "lazycurl/lazycurl.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace plim::lazycurl {
namespace {

constexpr const char* kLibrary = "libcurl.so.4";

// The library's own functions, found once.
struct Functions {
  // Each pointer has the signature of the libcurl function it is resolved from, so the forwarders
  // pass their arguments straight through.
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_perform)(CURL*);
  // Kept variadic like libcurl's own, so each call must pass exactly one argument of the type the
  // option expects; curl_easy_setopt below picks that type.
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  const char* (*easy_strerror)(CURLcode);
  void (*free)(void*);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLM* (*multi_init)();
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd[], unsigned int, int, int*);
  CURLMcode (*multi_wakeup)(CURLM*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  CURLU* (*url)();
  void (*url_cleanup)(CURLU*);
  CURLUcode (*url_get)(CURLU*, CURLUPart, char**, unsigned int);
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
};

// Stores the symbol cast to the pointer type of `out` and returns false when it is absent, which
// stops the && chain in functions() at the first missing name.
template <class F>
bool find(void* lib, const char* name, F*& out) {
  out = reinterpret_cast<F*>(dlsym(lib, name));
  return out != nullptr;
}

// The loaded functions, or null (after one attempt) when the library or one of them is
// missing.
const Functions* functions() {
  // A function-local static is initialised once even with concurrent first callers, so the library
  // is opened at most once and a failure is remembered rather than retried.
  static const Functions* loaded = []() -> const Functions* {
    // RTLD_NOW resolves the library's undefined symbols before dlopen returns, and RTLD_LOCAL
    // keeps its symbols out of the global scope used by libraries loaded later.
    void* lib = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return nullptr;
    // Static so the pointer returned from the lambda stays valid.
    static Functions f;
    bool ok = find(lib, "curl_global_init", f.global_init) &&
              find(lib, "curl_easy_init", f.easy_init) &&
              find(lib, "curl_easy_cleanup", f.easy_cleanup) &&
              find(lib, "curl_easy_perform", f.easy_perform) &&
              find(lib, "curl_easy_setopt", f.easy_setopt) &&
              find(lib, "curl_easy_getinfo", f.easy_getinfo) &&
              find(lib, "curl_easy_strerror", f.easy_strerror) && find(lib, "curl_free", f.free) &&
              find(lib, "curl_slist_append", f.slist_append) &&
              find(lib, "curl_slist_free_all", f.slist_free_all) &&
              find(lib, "curl_multi_init", f.multi_init) &&
              find(lib, "curl_multi_cleanup", f.multi_cleanup) &&
              find(lib, "curl_multi_add_handle", f.multi_add_handle) &&
              find(lib, "curl_multi_remove_handle", f.multi_remove_handle) &&
              find(lib, "curl_multi_perform", f.multi_perform) &&
              find(lib, "curl_multi_poll", f.multi_poll) &&
              find(lib, "curl_multi_wakeup", f.multi_wakeup) &&
              find(lib, "curl_multi_info_read", f.multi_info_read) &&
              find(lib, "curl_url", f.url) && find(lib, "curl_url_cleanup", f.url_cleanup) &&
              find(lib, "curl_url_get", f.url_get) && find(lib, "curl_url_set", f.url_set);
    // A library that lacks any one of the functions yields null, exactly as if it could not be
    // opened.
    return ok ? &f : nullptr;
  }();
  return loaded;
}

}  // namespace

bool available() { return functions() != nullptr; }

}  // namespace plim::lazycurl

using plim::lazycurl::functions;

// The forwarders, with libcurl's names and signatures. The variadic ones take the one
// argument their option or info code says: curl_easy_setopt a long, a pointer or a curl_off_t
// by the option's type range, curl_easy_getinfo always a pointer.
extern "C" {

CURLcode curl_global_init(long flags) {
  const auto* f = functions();
  return f != nullptr ? f->global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  const auto* f = functions();
  return f != nullptr ? f->easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* h) {
  if (const auto* f = functions(); f != nullptr) f->easy_cleanup(h);
}

CURLcode curl_easy_perform(CURL* h) {
  const auto* f = functions();
  return f != nullptr ? f->easy_perform(h) : CURLE_FAILED_INIT;
}

// The parentheses around the name keep a function-like macro of that name, if <curl/curl.h>
// defines one, from expanding in this definition.
CURLcode(curl_easy_setopt)(CURL* h, CURLoption option, ...) {
  const auto* f = functions();
  if (f == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode out;
  // libcurl groups option codes by type: long options below CURLOPTTYPE_OBJECTPOINT, then object,
  // string and function pointers, then curl_off_t from CURLOPTTYPE_OFF_T, then blobs from
  // CURLOPTTYPE_BLOB. Reading the argument with its exact type keeps it whole where long, pointers
  // and curl_off_t differ in size.
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    out = f->easy_setopt(h, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_OFF_T) {
    out = f->easy_setopt(h, option, va_arg(args, void*));  // objects, strings and functions
  } else if (option < CURLOPTTYPE_BLOB) {
    out = f->easy_setopt(h, option, va_arg(args, curl_off_t));
  } else {
    out = f->easy_setopt(h, option, va_arg(args, void*));
  }
  va_end(args);
  return out;
}

CURLcode(curl_easy_getinfo)(CURL* h, CURLINFO info, ...) {
  const auto* f = functions();
  if (f == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  // Every info code writes through one out-pointer, so the argument is read as void* whatever type
  // it points to.
  CURLcode out = f->easy_getinfo(h, info, va_arg(args, void*));
  va_end(args);
  return out;
}

const char* curl_easy_strerror(CURLcode code) {
  const auto* f = functions();
  // Without the library, every code gets this one fixed message.
  return f != nullptr ? f->easy_strerror(code) : "libcurl (libcurl.so.4) could not be loaded";
}

void curl_free(void* p) {
  if (const auto* f = functions(); f != nullptr) f->free(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* s) {
  const auto* f = functions();
  return f != nullptr ? f->slist_append(list, s) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (const auto* f = functions(); f != nullptr) f->slist_free_all(list);
}

CURLM* curl_multi_init() {
  const auto* f = functions();
  return f != nullptr ? f->multi_init() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* m) {
  const auto* f = functions();
  // Multi calls report a missing library as CURLM_INTERNAL_ERROR.
  return f != nullptr ? f->multi_cleanup(m) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_add_handle(CURLM* m, CURL* h) {
  const auto* f = functions();
  return f != nullptr ? f->multi_add_handle(m, h) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* m, CURL* h) {
  const auto* f = functions();
  return f != nullptr ? f->multi_remove_handle(m, h) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* m, int* running) {
  const auto* f = functions();
  return f != nullptr ? f->multi_perform(m, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* m, curl_waitfd extra_fds[], unsigned int extra_nfds,
                          int timeout_ms, int* ret) {
  const auto* f = functions();
  return f != nullptr ? f->multi_poll(m, extra_fds, extra_nfds, timeout_ms, ret)
                      : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_wakeup(CURLM* m) {
  const auto* f = functions();
  return f != nullptr ? f->multi_wakeup(m) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* m, int* left) {
  const auto* f = functions();
  return f != nullptr ? f->multi_info_read(m, left) : nullptr;
}

CURLU* curl_url() {
  const auto* f = functions();
  return f != nullptr ? f->url() : nullptr;
}

void curl_url_cleanup(CURLU* u) {
  if (const auto* f = functions(); f != nullptr) f->url_cleanup(u);
}

CURLUcode curl_url_get(CURLU* u, CURLUPart what, char** part, unsigned int flags) {
  const auto* f = functions();
  // URL calls report a missing library as CURLUE_OUT_OF_MEMORY, and *part is not written.
  return f != nullptr ? f->url_get(u, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* u, CURLUPart what, const char* part, unsigned int flags) {
  const auto* f = functions();
  return f != nullptr ? f->url_set(u, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"
