// Values that templates print, test and loop over.
//
// Render data is JSON (boost::json::value). A Value is what an expression evaluates to: a
// reference into the render data, a JSON value owned by the Value (a function's result),
// trusted HTML, a trusted URL, or nothing (a missing key). Trusted kinds bypass part of the
// escaping: SafeHTML is inserted unescaped in HTML text (and escaped like a string anywhere
// else); SafeURL skips the URL scheme filter but is still normalised and escaped.
#pragma once

#include <string>
#include <variant>

#include <boost/json/value.hpp>

namespace plim::tmpl {

struct SafeHTML {
  std::string html;
};

struct SafeURL {
  std::string url;
};

class Value {
 public:
  Value() = default;  // nothing
  // A reference into data that outlives the Value (render data, a loop's array).
  static Value ref(const boost::json::value* v) {
    Value r;
    if (v != nullptr) r.v_ = v;
    return r;
  }
  Value(boost::json::value owned) : v_(std::move(owned)) {}  // NOLINT: implicit by design
  Value(SafeHTML h) : v_(std::move(h)) {}                     // NOLINT
  Value(SafeURL u) : v_(std::move(u)) {}                      // NOLINT

  // The JSON value, or nullptr for nothing and for the trusted kinds.
  [[nodiscard]] const boost::json::value* json() const;
  [[nodiscard]] const SafeHTML* safe_html() const { return std::get_if<SafeHTML>(&v_); }
  [[nodiscard]] const SafeURL* safe_url() const { return std::get_if<SafeURL>(&v_); }
  [[nodiscard]] bool is_nothing() const;

 private:
  std::variant<std::monostate, const boost::json::value*, boost::json::value, SafeHTML, SafeURL> v_;
};

// Truthiness for conditions: false, 0, nothing (missing or null), "", [] and {} are false;
// everything else is true (trusted values are true when not empty).
bool truthy(const Value& v);
bool truthy(const boost::json::value* v);

// Appends the printed form: strings as they are, numbers by format_number, true/false,
// nothing and null as nothing; arrays and objects as compact JSON. Trusted values give
// their text.
void append_text(std::string& out, const Value& v);
void append_text(std::string& out, const boost::json::value* v);

}  // namespace plim::tmpl
