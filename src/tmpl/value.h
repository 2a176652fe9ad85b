// Values that templates print, test and loop over.
//
// Render data is JSON (boost::json::value). A Value is what an expression evaluates to: a
// reference into the render data, a JSON value owned by the Value (a function's result),
// trusted HTML, a trusted URL, or nothing (a missing key). Trusted kinds bypass part of the
// escaping: SafeHTML is inserted unescaped in HTML text (and escaped like a string anywhere
// else); SafeURL skips the URL scheme filter but is still normalised and escaped.
#pragma once

#include <cstdint>
#include <string>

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
    r.ref_ = v;
    return r;
  }
  Value(boost::json::value owned)
      : kind_(Kind::Owned), owned_(std::move(owned)) {}               // NOLINT: implicit
  Value(SafeHTML h) : kind_(Kind::Html), text_(std::move(h.html)) {}  // NOLINT
  Value(SafeURL u) : kind_(Kind::Url), text_(std::move(u.url)) {}     // NOLINT

  // The JSON value, or nullptr for nothing and for the trusted kinds.
  [[nodiscard]] const boost::json::value* json() const {
    return kind_ == Kind::Json ? ref_ : kind_ == Kind::Owned ? &owned_ : nullptr;
  }
  [[nodiscard]] bool is_safe_html() const { return kind_ == Kind::Html; }
  [[nodiscard]] bool is_safe_url() const { return kind_ == Kind::Url; }
  // The text of a trusted value.
  [[nodiscard]] const std::string& trusted_text() const { return text_; }
  [[nodiscard]] bool is_nothing() const;

 private:
  enum class Kind : uint8_t { Json, Owned, Html, Url };
  Kind kind_ = Kind::Json;
  const boost::json::value* ref_ = nullptr;  // Json: nullptr is nothing
  boost::json::value owned_;
  std::string text_;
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
