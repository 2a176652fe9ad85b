// The one test of "this machine" that every local-only answer relies on.
#include "httpd/host.h"

#include <gtest/gtest.h>

namespace plim::httpd {
namespace {

TEST(IsLocalHost, OnlyLocalNamesWithDigitPortsPass) {
  struct Case {
    std::string_view host;
    bool local;
  } cases[] = {
      {"localhost", true},
      {"LocalHost:3000", true},
      {"127.0.0.1", true},
      {"127.9.9.9:80", true},
      {"[::1]", true},
      {"[::1]:3000", true},
      {"[::ffff:127.0.0.1]:3000", true},
      {"localhost:evil", false},
      {"localhost:3000,evil.com", false},
      {"localhost:", false},
      {"localhost:123456", false},
      {"localhost:30 00", false},
      {"localhost.evil.com", false},
      {"evil.com", false},
      {"10.0.0.1:3000", false},
      {"::1", false},  // a Host header writes an IPv6 address in brackets
      {"[::1]x", false},
      {"[::1", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(is_local_host(c.host), c.local);
  }
}

TEST(IsLoopbackPeer, PeersAreAnAddressAndAPort) {
  EXPECT_TRUE(is_loopback_peer("127.0.0.1:40000"));
  EXPECT_TRUE(is_loopback_peer("[::1]:40000"));
  EXPECT_FALSE(is_loopback_peer("127.0.0.1"));
  EXPECT_FALSE(is_loopback_peer("localhost:40000"));
  EXPECT_FALSE(is_loopback_peer("10.1.2.3:40000"));
}

}  // namespace
}  // namespace plim::httpd
