// The Resend sender: posts each message to the provider's HTTP API.
//
// Every request carries "Authorization: Bearer <api key>"; the API base address is
// https://api.resend.com unless PLIM_RESEND_API_URL names another one. Only https is
// accepted, and plain http only for a loopback host (a local stand-in), so the key never
// crosses a network in the clear. Requests time out after 10 seconds, follow no redirects
// and read at most 4096 bytes of an answer.
#pragma once

#include <chrono>
#include <string>

#include "mailer/message.h"
#include "mailer/settings.h"

namespace plim::mailer {

inline constexpr std::string_view kDefaultResendApi = "https://api.resend.com";
inline constexpr std::string_view kResendApiVariable = "PLIM_RESEND_API_URL";

// `url` without trailing slashes when it is an https address, or an http address whose host
// is a loopback IP or "localhost"; it must have a host and no user information, query or
// fragment. Otherwise fails naming PLIM_RESEND_API_URL.
Result<std::string> check_api_base(std::string_view url);
// The API base: PLIM_RESEND_API_URL when set and not empty (checked as above), else the
// provider's public address.
Result<std::string> api_base_from_environment();

class Resend final : public Sender, public Checker {
 public:
  // `api_base` must come from check_api_base or api_base_from_environment.
  Resend(Settings settings, std::string api_base,
         std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // POST /emails. Errors: "Could not prepare the login email." (a field is not valid UTF-8),
  // "Email delivery is unavailable. Please try again later." (no answer; also when `ctx`
  // ends), "Email delivery is unavailable (HTTP %d)." (any status outside 200-299).
  Status send(const Context& ctx, const Message& message) override;

  // GET /domains?limit=1: a full key and a sending-only key are both accepted, with a
  // message that says what was and was not tested. Errors: "Could not connect to Resend.
  // Check your connection and try again." and "Resend could not verify the connection
  // (HTTP %d). Check your API key and try again. Nothing was saved.".
  Result<std::string> check(const Context& ctx) override;

 private:
  Settings settings_;
  std::string api_base_;
  std::chrono::milliseconds timeout_;
};

// A sender built from validated settings and the API base of the environment.
Result<Resend> new_resend(const Settings& settings);

}  // namespace plim::mailer
