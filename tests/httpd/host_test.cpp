// Host headers: which forms are well formed, which host they name, and which of them pass
// for this machine; the server refuses the malformed ones before any handler sees them.
#include <gtest/gtest.h>

#include "client.h"
#include "httpd/host.h"
#include "httpd/request.h"
#include "httpd/response.h"

namespace plim::httpd {
namespace {

struct HostCase {
  std::string_view text;
  bool valid;
  std::string_view host;
  bool local;  // taken for this machine: "localhost" or a loopback IP
};

// This helper combines host_part and is_loopback_ip without checking validity. That is why the
// bare "::1" counts as local here even though it is not a valid Host header.
bool names_this_machine(std::string_view hostport) {
  std::string_view h = host_part(hostport);
  return h == "localhost" || is_loopback_ip(h);
}

TEST(Host, PortsMustBeDigits) {
  const HostCase cases[] = {
      {"localhost", true, "localhost", true},
      {"localhost:8080", true, "localhost", true},
      {"localhost:", true, "localhost", true},
      {"localhost:evil", false, "", false},
      {"localhost:8080,evil.com", false, "", false},
      {"localhost:80 ", false, "", false},
      {"localhost:+80", false, "", false},
      {"localhost:80:81", false, "localhost:80:81", false},
      {"localhost,evil.com", true, "localhost,evil.com", false},
      {"127.0.0.1:3000", true, "127.0.0.1", true},
      {"127.0.0.1:3o00", false, "", false},
      {"127.0.0.1:-1", false, "", false},
      {"[::1]", true, "::1", true},
      {"[::1]:3000", true, "::1", true},
      {"[::1]:", true, "::1", true},
      {"[::1]:evil", false, "", false},
      {"[::1]:3000,evil.com", false, "", false},
      {"[::1]evil", false, "", false},
      {"[::1]]", false, "", false},
      {"[::1", false, "", false},
      {"[::ffff:127.0.0.1]:80", true, "::ffff:127.0.0.1", true},
      {"::1", false, "::1", true},  // bare IPv6: refused by the server, see below
      {"example.test:8080", true, "example.test", false},
      {"192.0.2.10", true, "192.0.2.10", false},
      {"", true, "", false},
      {"local host", false, "local host", false},
      {"user@localhost", false, "user@localhost", false},
      {"x[y]", false, "x[y]", false},
  };
  // Validity, host extraction and locality are checked separately. A bad port yields an empty
  // host, while "localhost:80:81" and other malformed forms yield the whole text. An empty port,
  // an empty header and a comma without a port all count as valid. The comma form is still not
  // local, because the comma stays part of the host.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(valid_host_header(c.text), c.valid);
    EXPECT_EQ(host_part(c.text), c.host);
    EXPECT_EQ(names_this_machine(c.text), c.local);
  }
}

// IPv4 addresses, including IPv4-mapped IPv6 ones, count one address each. Other IPv6 addresses
// count by their /64 prefix, and text that is not an address is returned unchanged.
TEST(Host, ClientsCountByAddressOrIPv6Network) {
  const struct {
    std::string_view ip, network;
  } cases[] = {
      {"192.0.2.7", "192.0.2.7"},
      {"127.0.0.1", "127.0.0.1"},
      {"::ffff:192.0.2.7", "192.0.2.7"},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"::1", "::/64"},
      {"not an address", "not an address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ip);
    EXPECT_EQ(client_network(c.ip), c.network);
  }
  // Two hosts of one /64 share a count; another /64 has its own.
  EXPECT_EQ(client_network("2001:db8::1"), client_network("2001:db8::ffff:1"));
  EXPECT_NE(client_network("2001:db8::1"), client_network("2001:db8:0:1::1"));
}

TEST(Host, TheServerRefusesMalformedHostsBeforeAnyHandler) {
  testing::TestServer s([](Request& r, ResponseWriter& w) { (void)w.write("host " + r.host); });
  const struct {
    std::string_view request;
    int status;
    std::string_view body;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: localhost:evil\r\n\r\n", 400,
       "400 Bad Request: malformed Host header"},
      {"GET / HTTP/1.1\r\nHost: localhost:1234,evil.com\r\n\r\n", 400,
       "400 Bad Request: malformed Host header"},
      {"GET / HTTP/1.1\r\nHost: [::1]:evil\r\n\r\n", 400, "400 Bad Request: malformed Host header"},
      {"GET / HTTP/1.1\r\nHost: ::1\r\n\r\n", 400, "400 Bad Request: malformed Host header"},
      {"GET http://localhost:evil/ HTTP/1.1\r\nHost: localhost\r\n\r\n", 400,
       "400 Bad Request: malformed Host header"},
      {"GET / HTTP/1.1\r\nHost: localhost:1234\r\n\r\n", 200, "host localhost:1234"},
      {"GET / HTTP/1.1\r\nHost: [::1]:1234\r\n\r\n", 200, "host [::1]:1234"},
      {"GET http://127.0.0.1:80/ HTTP/1.1\r\nHost: x\r\n\r\n", 200, "host 127.0.0.1:80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto r = testing::fetch(s.port(), c.request);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body, c.body);
  }
}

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

// A peer must carry a port, and a name such as localhost is never looked up, so only the loopback
// addresses themselves pass.
TEST(IsLoopbackPeer, PeersAreAnAddressAndAPort) {
  EXPECT_TRUE(is_loopback_peer("127.0.0.1:40000"));
  EXPECT_TRUE(is_loopback_peer("[::1]:40000"));
  EXPECT_FALSE(is_loopback_peer("127.0.0.1"));
  EXPECT_FALSE(is_loopback_peer("localhost:40000"));
  EXPECT_FALSE(is_loopback_peer("10.1.2.3:40000"));
}

}  // namespace
}  // namespace plim::httpd
