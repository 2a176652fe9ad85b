/*
 * Decides how a Value behaves in conditions and in output. The Value overloads judge SafeHTML and
 * SafeURL by their text alone and pass every other kind to the JSON overloads, which switch on the
 * JSON kind. A Value with no JSON (nothing) and a JSON null both count as false and print nothing.
 */
#include "tmpl/value.h"

#include <boost/json/serialize.hpp>

#include "base/text.h"

namespace plim::tmpl {

namespace json = boost::json;

bool Value::is_nothing() const {
  // Trusted values are never nothing, even with empty text, although truthy counts empty trusted
  // text as false.
  if (kind_ == Kind::Html || kind_ == Kind::Url) return false;
  const json::value* j = json();
  return j == nullptr || j->is_null();
}

// A null pointer stands for a missing value and is false, like a JSON null.
bool truthy(const json::value* v) {
  if (v == nullptr) return false;
  switch (v->kind()) {
    case json::kind::null:
      return false;
    case json::kind::bool_:
      return v->get_bool();
    case json::kind::int64:
      return v->get_int64() != 0;
    case json::kind::uint64:
      return v->get_uint64() != 0;
    case json::kind::double_:
      return v->get_double() != 0;
    case json::kind::string:
      return !v->get_string().empty();
    case json::kind::array:
      return !v->get_array().empty();
    case json::kind::object:
      return !v->get_object().empty();
  }
  return false;
}

bool truthy(const Value& v) {
  if (v.is_safe_html() || v.is_safe_url()) return !v.trusted_text().empty();
  return truthy(v.json());
}

void append_text(std::string& out, const json::value* v) {
  if (v == nullptr) return;
  switch (v->kind()) {
    case json::kind::null:
      return;
    case json::kind::bool_:
      out += v->get_bool() ? "true" : "false";
      return;
    case json::kind::int64:
      // Integers are converted to double so that every number prints through format_number.
      out += format_number(static_cast<double>(v->get_int64()));
      return;
    case json::kind::uint64:
      out += format_number(static_cast<double>(v->get_uint64()));
      return;
    case json::kind::double_:
      out += format_number(v->get_double());
      return;
    case json::kind::string:
      out.append(v->get_string().data(), v->get_string().size());
      return;
    case json::kind::array:
    case json::kind::object:
      out += json::serialize(*v);
      return;
  }
}

void append_text(std::string& out, const Value& v) {
  if (v.is_safe_html() || v.is_safe_url()) {
    out += v.trusted_text();
  } else {
    append_text(out, v.json());
  }
}

}  // namespace plim::tmpl
