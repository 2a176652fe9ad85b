// URL-encoded forms ("a=1&b=2") from a query string or a request body.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace plim::httpd {

class Request;

// Form fields in the order they were sent; a name may repeat. Plain data.
class Form {
 public:
  using Field = std::pair<std::string, std::string>;

  void add(std::string name, std::string value) {
    fields_.emplace_back(std::move(name), std::move(value));
  }
  // The first value of `name`, or "".
  [[nodiscard]] std::string_view get(std::string_view name) const;
  [[nodiscard]] std::vector<std::string_view> values(std::string_view name) const;
  [[nodiscard]] size_t count(std::string_view name) const;
  [[nodiscard]] bool has(std::string_view name) const { return count(name) > 0; }
  // Whether some name was sent more than once.
  [[nodiscard]] bool has_repeated() const;
  [[nodiscard]] const std::vector<Field>& fields() const { return fields_; }

 private:
  std::vector<Field> fields_;
};

// Parses "a=1&b=x+y&c=%41". Empty pieces are skipped; a piece without "=" has an empty value.
// Fails with "invalid semicolon separator in query" or "invalid URL escape %q".
Result<Form> parse_urlencoded(std::string_view text);

// Reads the request body (at most `limit` bytes, else body_too_large_error()) and parses it
// as an URL-encoded form. The caller checks the Content-Type first.
Result<Form> read_form(Request& r, uint64_t limit);

}  // namespace plim::httpd
