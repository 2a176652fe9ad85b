/*
 * Tests validate_mapping, which checks a branch's settings against the rules for SSH target, site
 * name, domains, WWW redirect, HTTPS and expected IPs, and against what other branches in the map
 * already own. Each table case is validated as branch dev against a map holding only main; an
 * empty message means the settings must pass, otherwise the error text must match exactly. A final
 * check shows that a branch's own saved entry does not conflict with itself.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deploycfg/mapping.h"

namespace plim::deploycfg {
namespace {

// Only target, domain and name are set; https, www_redirect and expected_ips keep their defaults.
DeploySettings settings(std::string target, std::string domain, std::string name) {
  DeploySettings s;
  s.target = std::move(target);
  s.domain = std::move(domain);
  s.name = std::move(name);
  return s;
}

struct MappingCase {
  const char* label;
  DeploySettings s;
  std::string message;  // empty: valid
};

TEST(ValidateMappingTest, Table) {
  DeploymentMap map;
  map["main"] = settings("root@host", "example.com", "site");
  map["main"].www_redirect = true;
  // Each helper takes settings by value and returns the changed copy, so cases can be built
  // inline.
  auto www = [](DeploySettings s) {
    s.www_redirect = true;
    return s;
  };
  // HTTPS cases also agree to the terms and give an email, so only the domain decides the outcome.
  auto https = [](DeploySettings s) {
    s.https = true;
    s.agree_tos = true;
    s.email = "a@example.com";
    return s;
  };
  auto ips = [](DeploySettings s, std::vector<std::string> v) {
    s.expected_ips = std::move(v);
    return s;
  };
  // "same target and name" fails on the target and name pair alone, though its domain differs from
  // main's.
  const std::vector<MappingCase> cases = {
      {"fine", settings("host", "dev.example.com", "site"), ""},
      {"target with port", settings("host:2222", "dev.example.com", "x"),
       "invalid hostname or IP; configure custom ports in ~/.ssh/config"},
      {"bad name", settings("host", "dev.example.com", "a b"),
       "site name must be 1-64 letters, digits, hyphens or underscores"},
      {"www prefix with redirect", www(settings("host", "www.example.org", "x")),
       "WWW redirect requires one primary domain without the www prefix"},
      // The www alias of a list is not a hostname, which the options check finds first.
      {"two domains with redirect", www(settings("host", "example.org,shop.example.org", "x")),
       R"(invalid or duplicate hostname "www.example.org,shop.example.org")"},
      {"www prefix without redirect", settings("host", "www.example.org", "x"), ""},
      {"two domains without redirect", settings("host", "example.org,shop.example.org", "x"), ""},
      {"ip with redirect", www(settings("host", "203.0.113.5", "x")),
       "WWW redirect requires one primary domain without the www prefix"},
      {"https on ip", https(settings("host", "203.0.113.5", "x")),
       "HTTPS requires a DNS domain, not an IP or wildcard: 203.0.113.5"},
      {"wildcard", settings("host", "*.example.org", "x"),
       R"(invalid or duplicate hostname "*.example.org")"},
      {"https localhost", https(settings("host", "example.localhost", "x")),
       "HTTPS requires a DNS domain, not an IP or wildcard: example.localhost"},
      {"http localhost", settings("host", "example.localhost", "x"), ""},
      {"expected ips", ips(settings("host", "example.org", "x"), {"203.0.113.5", "2001:db8::1"}),
       ""},
      {"bad expected ip", ips(settings("host", "example.org", "x"), {"203.0.113.500"}),
       R"(invalid expected IP "203.0.113.500")"},
      {"same target and name", settings("root@host", "example.org", "site"),
       "site name site on root@host already belongs to branch main"},
      {"hostname taken", settings("other", "example.com", "x"),
       "hostname example.com already belongs to branch main"},
      {"www alias taken", settings("other", "www.example.com", "x"),
       "hostname www.example.com already belongs to branch main"},
  };
  // The message after EXPECT_TRUE is built only when the check fails, so st.error() is read only
  // on an error result.
  for (const auto& c : cases) {
    auto st = validate_mapping("dev", map, c.s);
    if (c.message.empty()) {
      EXPECT_TRUE(st) << c.label << ": " << st.error().message();
    } else {
      ASSERT_FALSE(st) << c.label;
      EXPECT_EQ(st.error().message(), c.message) << c.label;
    }
  }
  // The branch's own saved entry is no conflict.
  EXPECT_TRUE(validate_mapping("main", map, map["main"]));
}

}  // namespace
}  // namespace plim::deploycfg
