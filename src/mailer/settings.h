// Mail provider settings and their validation.
#pragma once

#include <string>

#include "base/error.h"

namespace plim::mailer {

// The provider settings, also the JSON object {"api_key", "from", "name"} that is handed
// to a server ("name" left out when empty).
struct Settings {
  std::string api_key;  // "re_" followed by 8 to 256 of [A-Za-z0-9_-]
  std::string from;     // one bare address, shorter than 255 bytes
  std::string name;     // display name: at most 100 bytes, no CR, LF or NUL

  // Checks the name, then the key, then the sender address, and fails with the first
  // problem as a sentence for the developer.
  [[nodiscard]] Status validate() const;
  // The JSON form, ending without a line feed.
  [[nodiscard]] std::string to_json() const;
};

// The sender field of a message: `address`, or `name` and `address` as a name-address
// ("Name <a@b>"), the name quoted or written as RFC 2047 encoded words where needed.
std::string format_sender(std::string_view name, std::string_view address);

}  // namespace plim::mailer
