// The deployment options that the command line checks before it connects and the server
// program checks again before it acts: one implementation for both sides.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace plim::admin {

// Where the terms of the certificate authority are published; named in the HTTPS messages
// and the HTTPS question.
inline constexpr std::string_view kLetsEncryptTerms = "https://letsencrypt.org/repository/";

struct Options {
  std::string archive;  // uploaded release archive; empty for an HTTPS-only run
  std::string name;     // stable site identifier on the server
  std::vector<std::string> domains;
  bool https = false;
  std::string email;       // certificate contact address
  bool agree_tos = false;  // the certificate authority's terms were accepted
  std::string canonical;   // primary domain when the www alias redirects to it
  std::string branch;
  std::string commit;

  // The first failure, in this order:
  //   "deployment requires a full Git commit ID" (a branch without a 40 or 64 hex commit),
  //   "site name must be 1-64 letters, digits, hyphens or underscores" (with an archive),
  //   "at least one domain or IPv4 address is required",
  //   "invalid or duplicate hostname %q",
  //   "HTTPS requires a DNS domain, not an IP or wildcard: %s",
  //   "HTTPS requires -email and explicit -agree-tos (<terms address>)",
  //   "HTTPS requires a valid contact email" (not exactly one bare address),
  //   "an archive or HTTPS action is required",
  //   "canonical redirect must pair the primary domain with its www alias".
  [[nodiscard]] Status validate() const;
};

// The hostnames of a comma-separated list: each piece trimmed and lower-cased; empty pieces
// stay (and fail validation).
std::vector<std::string> domains(std::string_view text);

}  // namespace plim::admin
