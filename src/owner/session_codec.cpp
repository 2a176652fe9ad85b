/*
 * Decodes the session file strictly into records keyed by their names as written. A separate
 * validation step checks each record's invariants and turns the hex names into digests. Encoding
 * is written by hand in a fixed layout, walking the digests in the map's key order.
 */
#include "owner/session_codec.h"

#include <boost/json.hpp>

#include "jsonx/parse.h"
#include "jsonx/raw.h"

namespace plim::owner {
namespace json = boost::json;

namespace {

Error invalid_file() { return Error("invalid session file"); }

// One record; false when it is not exactly the known keys with values of the right type.
bool decode_record(const json::value& v, Session& out) {
  if (!v.is_object()) return false;
  const json::object& o = v.as_object();
  // Allows at most five members, each one a known key; missing keys keep their defaults for
  // validate_sessions to judge.
  if (o.size() > 5) return false;
  for (const auto& [key, value] : o) {
    if (key == "last_active" || key == "expires") {
      if (!value.is_string()) return false;
      auto t = parse_rfc3339(value.as_string());
      if (!t) return false;
      (key == "last_active" ? out.last_active : out.expires) = *t;
    } else if (key == "email" || key == "host" || key == "csrf") {
      if (!value.is_string()) return false;
      std::string s(value.as_string());
      (key == "email" ? out.email : key == "host" ? out.host : out.csrf) = std::move(s);
    } else {
      return false;
    }
  }
  return true;
}

std::optional<Sha256Digest> decode_digest(std::string_view name) {
  // Needs 64 digits for 32 bytes and accepts either letter case; for example, "0a" decodes to the
  // byte 0x0a.
  if (name.size() != 64) return std::nullopt;
  Sha256Digest d{};
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < 32; ++i) {
    int hi = nibble(name[2 * i]), lo = nibble(name[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    d[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return d;
}

}  // namespace

Result<StoredSessions> decode_sessions(std::string_view bytes) {
  auto parsed = jsonx::parse(bytes);
  if (!parsed || !parsed->is_object()) return fail(invalid_file());
  StoredSessions out;
  for (const auto& [name, value] : parsed->as_object()) {
    Session s;
    // Both times start at zero so that a missing last_active shows up as is_zero in validation.
    s.last_active = Stamp{};
    s.expires = Stamp{};
    if (!decode_record(value, s)) return fail(invalid_file());
    out[std::string(name)] = std::move(s);
  }
  return out;
}

Result<Sessions> validate_sessions(const StoredSessions& stored) {
  Sessions out;
  for (const auto& [name, s] : stored) {
    auto digest = decode_digest(name);
    if (!digest || s.csrf.size() != 64 || s.host.empty() || s.email.empty() ||
        s.last_active.is_zero() || s.expires < s.last_active) {
      return fail("invalid session record");
    }
    out[*digest] = s;
  }
  return out;
}

std::string encode_sessions(const Sessions& sessions) {
  // An empty map is written as "{}\n" rather than an empty pair of braces spread over lines.
  if (sessions.empty()) return "{}\n";
  std::string out = "{";
  bool first = true;
  for (const auto& [digest, s] : sessions) {
    out += first ? "\n  " : ",\n  ";
    first = false;
    out += '"';
    out +=
        hex_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    // Members always appear in this order; the times are placed inside quotes without escaping.
    out += "\": {\n    \"email\": " + jsonx::quote_string(s.email);
    out += ",\n    \"host\": " + jsonx::quote_string(s.host);
    out += ",\n    \"csrf\": " + jsonx::quote_string(s.csrf);
    out += ",\n    \"last_active\": \"" + format_rfc3339(s.last_active);
    out += "\",\n    \"expires\": \"" + format_rfc3339(s.expires) + "\"\n  }";
  }
  out += "\n}\n";
  return out;
}

}  // namespace plim::owner
