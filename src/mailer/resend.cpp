/*
 * Talks to the Resend HTTP API. check_api_base validates an API base address with libcurl's URL
 * parser and allows plain http only for loopback hosts, and api_base_from_environment applies it
 * to PLIM_RESEND_API_URL. Resend::send posts a Message as JSON to /emails, and Resend::check makes
 * a GET to /domains. Both go through http_do and turn its failures and HTTP statuses into their
 * own sentences for the developer.
 */
#include "mailer/resend.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include <curl/curl.h>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "base/text.h"
#include "mailer/http_client.h"

namespace plim::mailer {
namespace {

constexpr size_t kAnswerLimit = 4096;

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

Error bad_api_base() {
  return Error(
      "PLIM_RESEND_API_URL must be an https:// address (http:// only for a loopback host) with "
      "no user, query or fragment");
}

bool loopback_host(std::string host) {
  if (host == "localhost") return true;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    in6_addr a6{};
    return ::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &a6) == 1 &&
           IN6_IS_ADDR_LOOPBACK(&a6);
  }
  in_addr a4{};
  return ::inet_pton(AF_INET, host.c_str(), &a4) == 1 && (ntohl(a4.s_addr) >> 24) == 127;
}

// Parsing with an error_code makes a malformed or truncated body return false instead of throwing.
// Only an object whose "name" is the string "restricted_api_key" matches.
bool restricted_key_answer(const std::string& body) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(body, ec);
  if (ec || !v.is_object()) return false;
  const boost::json::value* name = v.get_object().if_contains("name");
  return name != nullptr && name->is_string() && name->get_string() == "restricted_api_key";
}

}  // namespace

Result<std::string> check_api_base(std::string_view url) {
  // curl's own parser reads the address, so the host checked is the host it connects to.
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  // A failed allocation and an address libcurl cannot parse both give the same error as every
  // other rejection.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return fail(bad_api_base());
  }
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(u.get(), which, &value, 0) != CURLUE_OK || value == nullptr)
      return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
  };
  const std::optional<std::string> scheme = part(CURLUPART_SCHEME);
  const std::optional<std::string> host = part(CURLUPART_HOST);
  // part yields nullopt when libcurl reports a component as absent, so any user, password, query
  // or fragment that is present rejects the address. The text itself must also contain "://".
  if (!scheme || !host || host->empty() || part(CURLUPART_USER) || part(CURLUPART_PASSWORD) ||
      part(CURLUPART_QUERY) || part(CURLUPART_FRAGMENT) ||
      url.find("://") == std::string_view::npos) {
    return fail(bad_api_base());
  }
  if (*scheme == "http") {
    if (!loopback_host(to_lower_ascii(*host))) return fail(bad_api_base());
  } else if (*scheme != "https") {
    return fail(bad_api_base());
  }
  std::string out(url);
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

Result<std::string> api_base_from_environment() {
  const char* v = std::getenv(std::string(kResendApiVariable).c_str());
  // An unset or empty variable gives the default address, which skips check_api_base.
  if (v == nullptr || *v == '\0') return std::string(kDefaultResendApi);
  return check_api_base(v);
}

Resend::Resend(Settings settings, std::string api_base, std::chrono::milliseconds timeout)
    : settings_(std::move(settings)), api_base_(std::move(api_base)), timeout_(timeout) {}

Status Resend::send(const Context& ctx, const Message& message) {
  // Every text field is checked before any JSON is built. A field that is not valid UTF-8 fails
  // with the same sentence as a request that could not be built.
  for (std::string_view field : {std::string_view(settings_.name), std::string_view(settings_.from),
                                 std::string_view(message.to), std::string_view(message.subject),
                                 std::string_view(message.text), std::string_view(message.reply_to),
                                 std::string_view(message.html)}) {
    if (!valid_utf8(field)) return fail("Could not prepare the login email.");
  }
  boost::json::object body;
  body["from"] = format_sender(settings_.name, settings_.from);
  // The recipient is sent as a one-element array; reply_to and html are added only when not empty.
  body["to"] = boost::json::array{boost::json::string(message.to)};
  body["subject"] = message.subject;
  body["text"] = message.text;
  if (!message.reply_to.empty()) body["reply_to"] = message.reply_to;
  if (!message.html.empty()) body["html"] = message.html;

  HttpRequest request;
  request.method = "POST";
  request.url = api_base_ + "/emails";
  request.headers = {"Authorization: Bearer " + settings_.api_key,
                     "Content-Type: application/json"};
  request.body = boost::json::serialize(body);
  request.timeout = timeout_;
  request.max_body = kAnswerLimit;
  auto answer = http_do(ctx, request);
  // This case is tested first because the general failure sentence below would otherwise cover it
  // too.
  if (!answer && is(answer.error(), request_not_built_error()))
    return fail("Could not prepare the login email.");
  if (!answer) return fail("Email delivery is unavailable. Please try again later.");
  if (answer->status < 200 || answer->status > 299) {
    return failf("Email delivery is unavailable (HTTP {}).", answer->status);
  }
  return {};
}

Result<std::string> Resend::check(const Context& ctx) {
  HttpRequest request;
  request.method = "GET";
  request.url = api_base_ + "/domains?limit=1";
  request.headers = {"Authorization: Bearer " + settings_.api_key};
  request.timeout = timeout_;
  request.max_body = kAnswerLimit;
  auto answer = http_do(ctx, request);
  if (!answer && is(answer.error(), request_not_built_error())) {
    return fail("Could not prepare the Resend connection check.");
  }
  if (!answer) return fail("Could not connect to Resend. Check your connection and try again.");
  if (answer->status == 200)
    return std::string("Connected to Resend.\nNo email was sent; delivery has not been tested.");
  // A 401 whose body names a restricted key still counts as connected, with a sending-only
  // message.
  if (answer->status == 401 && restricted_key_answer(answer->body)) {
    return std::string(
        "Connected to Resend with a sending-only key.\nDomain verification and delivery have not "
        "been tested. No email was sent.");
  }
  return failf(
      "Resend could not verify the connection (HTTP {}). Check your API key and try again. "
      "Nothing was saved.",
      answer->status);
}

// An error from the environment is passed on unchanged, and the timeout is the constructor's
// default.
Result<Resend> new_resend(const Settings& settings) {
  auto base = api_base_from_environment();
  if (!base) return fail(base.error());
  return Resend(settings, std::move(*base));
}

}  // namespace plim::mailer
