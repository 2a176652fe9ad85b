/*
 * Table tests of the host and domain checks and of Options::validate. Each HostCase states whether
 * a text is a site host and whether it is a DNS domain. Each OptionsCase starts from the valid
 * options of good(), applies one change and expects either success or an exact error message.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "admin/options.h"
#include "host/host.h"

namespace plim::admin {
namespace {

struct HostCase {
  std::string text;
  bool host;
  bool domain;
};

// Labels are limited to 63 characters and whole names to 253 bytes. For example, 61+63+63+63
// characters plus 3 dots make 253 and pass, while starting with 62 makes 254 and fails. IPv4
// addresses and names without a dot are hosts but not domains.
TEST(HostTest, Rules) {
  const std::vector<HostCase> cases = {
      {"example.com", true, true},
      {"a-b.example.com", true, true},
      {"203.0.113.5", true, false},
      {"2001:db8::1", false, false},  // IPv6 is never a site host
      {"Example.com", false, false},  // must already be lower case
      {"*.example.com", false, false},
      {"-a.example.com", false, false},
      {"a-.example.com", false, false},
      {"a..example.com", false, false},
      {"localhost", true, false},  // no dot
      {"example.localhost", true, false},
      {"under_score.com", false, false},
      {"", false, false},
      {std::string(63, 'a') + ".com", true, true},
      {std::string(64, 'a') + ".com", false, false},
      {std::string(61, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
           std::string(63, 'd'),
       true, true},  // 253 bytes
      {std::string(62, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
           std::string(63, 'd'),
       false, false},            // 254 bytes
      {"01.2.3.4", true, true},  // not an IP (a leading zero), but a fine name
  };
  // Streaming c.text names the failing case in the message.
  for (const auto& c : cases) {
    EXPECT_EQ(host::valid_host(c.text), c.host) << c.text;
    EXPECT_EQ(host::valid_domain(c.text), c.domain) << c.text;
  }
}

// Pieces are trimmed and lowercased, and a trailing comma leaves an empty last piece rather than
// being dropped, so validate can reject it (see the "empty piece" case).
TEST(DomainsTest, SplitsTrimsAndLowercasesKeepingEmptyPieces) {
  EXPECT_EQ(domains(" Example.COM , shop.example.com,"),
            (std::vector<std::string>{"example.com", "shop.example.com", ""}));
}

// A baseline that passes validate: an archive action, a name and one domain, so each case changes
// only what it tests.
Options good() {
  Options o;
  o.archive = "site.tar.gz";
  o.name = "my-site";
  o.domains = {"example.com"};
  return o;
}

// `change` is a lambda without captures, which converts to this function pointer.
struct OptionsCase {
  const char* label;
  void (*change)(Options&);
  std::string message;  // empty: valid
};

// Commits count as full only when they are 40 or 64 lower-case hex characters; 39, 52 or
// upper-case characters fail once a branch is set. Names must start with a letter, digit or
// underscore and have at most 64 characters.
TEST(OptionsTest, ValidateTable) {
  // Both HTTPS cases that lack the email or the agreement expect this one message.
  const std::string terms =
      "HTTPS requires -email and explicit -agree-tos (https://letsencrypt.org/repository/)";
  const std::vector<OptionsCase> cases = {
      {"plain", [](Options&) {}, ""},
      {"branch without commit", [](Options& o) { o.branch = "main"; },
       "deployment requires a full Git commit ID"},
      {"short commit",
       [](Options& o) {
         o.branch = "main";
         o.commit = std::string(39, 'a');
       },
       "deployment requires a full Git commit ID"},
      {"upper-case commit",
       [](Options& o) {
         o.branch = "main";
         o.commit = std::string(40, 'A');
       },
       "deployment requires a full Git commit ID"},
      {"sha1 commit",
       [](Options& o) {
         o.branch = "main";
         o.commit = std::string(40, 'a');
       },
       ""},
      {"sha256 commit",
       [](Options& o) {
         o.branch = "main";
         o.commit = std::string(64, 'f');
       },
       ""},
      {"52 hex",
       [](Options& o) {
         o.branch = "main";
         o.commit = std::string(52, 'f');
       },
       "deployment requires a full Git commit ID"},
      {"name starts with hyphen", [](Options& o) { o.name = "-x"; },
       "site name must be 1-64 letters, digits, hyphens or underscores"},
      {"name of 65", [](Options& o) { o.name = std::string(65, 'a'); },
       "site name must be 1-64 letters, digits, hyphens or underscores"},
      {"name of 64", [](Options& o) { o.name = std::string(64, 'a'); }, ""},
      {"name unchecked without archive",
       [](Options& o) {
         // Without an archive the site name is not checked, so "../x" passes as long as the HTTPS
         // action is complete.
         o.archive = "";
         o.name = "../x";
         o.https = true;
         o.agree_tos = true;
         o.email = "a@example.com";
       },
       ""},
      {"no domains", [](Options& o) { o.domains.clear(); },
       "at least one domain or IPv4 address is required"},
      {"empty piece",
       [](Options& o) {
         // An empty piece fails like a duplicate does, and the error quotes it as "".
         o.domains = {"example.com", ""};
       },
       R"(invalid or duplicate hostname "")"},
      {"duplicate",
       [](Options& o) {
         o.domains = {"example.com", "example.com"};
       },
       R"(invalid or duplicate hostname "example.com")"},
      {"wildcard", [](Options& o) { o.domains = {"*.example.com"}; },
       R"(invalid or duplicate hostname "*.example.com")"},
      {"ip over http", [](Options& o) { o.domains = {"203.0.113.5"}; }, ""},
      {"ip with https",
       [](Options& o) {
         // An IP address is accepted over plain HTTP, but HTTPS refuses it and names the offending
         // host.
         o.domains = {"203.0.113.5"};
         o.https = true;
       },
       "HTTPS requires a DNS domain, not an IP or wildcard: 203.0.113.5"},
      {"localhost with https",
       [](Options& o) {
         o.domains = {"example.localhost"};
         o.https = true;
       },
       "HTTPS requires a DNS domain, not an IP or wildcard: example.localhost"},
      {"https without terms",
       [](Options& o) {
         o.https = true;
         o.email = "a@example.com";
       },
       terms},
      {"https without email",
       [](Options& o) {
         o.https = true;
         o.agree_tos = true;
       },
       terms},
      {"named email",
       [](Options& o) {
         o.https = true;
         o.agree_tos = true;
         o.email = "Ann <a@example.com>";
       },
       "HTTPS requires a valid contact email"},
      {"no action", [](Options& o) { o.archive = ""; }, "an archive or HTTPS action is required"},
      {"canonical pair",
       [](Options& o) {
         // A canonical redirect passes only when the domains are exactly the primary and then its
         // www alias; the primary alone or the reversed order fails.
         o.canonical = "example.com";
         o.domains = {"example.com", "www.example.com"};
       },
       ""},
      {"canonical alone", [](Options& o) { o.canonical = "example.com"; },
       "canonical redirect must pair the primary domain with its www alias"},
      {"canonical reversed",
       [](Options& o) {
         o.canonical = "example.com";
         o.domains = {"www.example.com", "example.com"};
       },
       "canonical redirect must pair the primary domain with its www alias"},
  };
  // Each case starts from a fresh copy of good(), so no change carries over to the next case.
  for (const auto& c : cases) {
    Options o = good();
    c.change(o);
    auto st = o.validate();
    if (c.message.empty()) {
      // Gtest builds the streamed message only when the check fails, so st.error() is read only
      // for a failed status.
      EXPECT_TRUE(st) << c.label << ": " << st.error().message();
    } else {
      // ASSERT ends the whole test when a case wrongly passes, so st.error() is never read from a
      // successful status.
      ASSERT_FALSE(st) << c.label;
      EXPECT_EQ(st.error().message(), c.message) << c.label;
    }
  }
}

}  // namespace
}  // namespace plim::admin
