// The session file's JSON form.
//
// One object; each member name is the hexadecimal SHA-256 of a session token, each value
// {"email", "host", "csrf", "last_active", "expires"} with RFC 3339 times. Written with
// two-space indentation, member names sorted, HTML-safe strings and a final line feed.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/encoding.h"
#include "base/error.h"
#include "owner/stamp.h"

namespace plim::owner {

inline constexpr size_t kMaxSessionFileBytes = 2097152;  // 2 MiB
inline constexpr size_t kMaxSessions = 2048;

struct Session {
  std::string email;
  std::string host;
  std::string csrf;
  Stamp last_active;
  Stamp expires;
};

// Sessions by the digest of their token.
using Sessions = std::map<Sha256Digest, Session>;

// A stored record as decoded, before its invariants are checked: the member name is kept as
// written.
using StoredSessions = std::map<std::string, Session>;

// Strict decoding: one JSON object of records with exactly the known keys (each at most
// once), strings and times of the right form, nothing but white space after it, not null.
// Any failure: "invalid session file".
Result<StoredSessions> decode_sessions(std::string_view bytes);

// Checks the invariants of every record and turns the names into digests. `idle_seconds` is
// the idle period. Error: "invalid session record" (name not 32 hexadecimal bytes, csrf not 64
// characters, empty host or email, zero last activity, expiry before last activity).
Result<Sessions> validate_sessions(const StoredSessions& stored);

// The file form of `sessions`.
std::string encode_sessions(const Sessions& sessions);

}  // namespace plim::owner
