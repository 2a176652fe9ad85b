// An outgoing email and the interfaces that deliver it or check a provider connection.
#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"

namespace plim::mailer {

struct Message {
  std::string to;  // one recipient address
  std::string subject;
  std::string text;      // plain-text body, always sent
  std::string reply_to;  // empty for none
  std::string html;      // empty for none
};

// Delivers one message. Implementations are safe for concurrent use and never retry; a
// failure is returned for the caller to log.
class Sender {
 public:
  virtual ~Sender() = default;
  virtual Status send(const Context& ctx, const Message& message) = 0;
};

// Checks a provider connection without sending anything: a message for the developer, or
// the error that explains why the settings cannot be used.
class Checker {
 public:
  virtual ~Checker() = default;
  virtual Result<std::string> check(const Context& ctx) = 0;
};

}  // namespace plim::mailer
