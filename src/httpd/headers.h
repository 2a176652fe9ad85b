// HTTP header fields: an ordered list of (name, value) pairs with case-insensitive names.
//
// A Headers value is plain data: copyable, not synchronised (one thread at a time). Names keep
// the spelling they were given; every lookup compares names without regard to ASCII case.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plim::httpd {

bool iequals(std::string_view a, std::string_view b);

class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  // The first value of `name`, or "" when absent.
  [[nodiscard]] std::string_view get(std::string_view name) const;
  // Every value of `name` in order.
  [[nodiscard]] std::vector<std::string_view> values(std::string_view name) const;
  [[nodiscard]] bool has(std::string_view name) const;
  // Replaces every field of `name` with one field holding `value`.
  void set(std::string_view name, std::string_view value);
  // Appends one more field (Set-Cookie and other repeatable fields).
  void add(std::string_view name, std::string_view value);
  void remove(std::string_view name);
  void clear() { fields_.clear(); }

  [[nodiscard]] const std::vector<Field>& fields() const { return fields_; }
  [[nodiscard]] bool empty() const { return fields_.empty(); }

 private:
  std::vector<Field> fields_;
};

// Trims ASCII space, tab, CR and LF from both ends (header value white space).
std::string_view trim_ows(std::string_view s);

// Whether the comma-separated header value list `value` holds `token` (any ASCII case).
bool has_token(std::string_view value, std::string_view token);

}  // namespace plim::httpd
