/*
 * Table tests for two parsers used for remote work. The first is target_name, which turns a user's
 * SSH target into a normalised form or an error, with scp_host giving the form scp needs. The
 * second is parse_probe, which reads a remote probe's output into an architecture and a root flag.
 * Each case pairs an input with either the wanted value or the exact error message, so any change
 * to a message fails a test.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote/probe.h"
#include "remote/target.h"

namespace plim::remote {
namespace {

// Shared by every refusal about the host part: ports, leading dashes, shell characters, empty
// hosts and empty brackets.
constexpr const char* kBadHost = "invalid hostname or IP; configure custom ports in ~/.ssh/config";

struct TargetCase {
  std::string input;
  std::string want;  // normalised target, or the error message
  bool ok;
  // A bracketed IPv6 target is stored without brackets, and scp_host adds them back, with or
  // without a user.
  std::string scp;  // scp_host of the result
};

TEST(TargetTest, Table) {
  // Outer white space is trimmed. A port after a colon is refused, and so is a user that is empty,
  // starts with a dash or holds a space. Dots, dashes and underscores inside a user are allowed.
  const std::vector<TargetCase> cases = {
      {"example.com", "example.com", true, "example.com"},
      {"  deploy@example.com \n", "deploy@example.com", true, "deploy@example.com"},
      {"my_alias", "my_alias", true, "my_alias"},
      {"203.0.113.5", "203.0.113.5", true, "203.0.113.5"},
      {"user@[2001:db8::1]", "user@2001:db8::1", true, "user@[2001:db8::1]"},
      {"2001:db8::1", "2001:db8::1", true, "[2001:db8::1]"},
      {"host:2222", kBadHost, false, ""},
      {"user@host:22", kBadHost, false, ""},
      {"-oProxyCommand=x", kBadHost, false, ""},
      {"host;rm", kBadHost, false, ""},
      {"", kBadHost, false, ""},
      {"user@", kBadHost, false, ""},
      {"[]", kBadHost, false, ""},
      {"a@b@c", "enter a hostname, IP, SSH alias, or user@host", false, ""},
      {"-x@host", "invalid SSH username", false, ""},
      {"@host", "invalid SSH username", false, ""},
      {"us er@host", "invalid SSH username", false, ""},
      {"a.b-c_d@host", "a.b-c_d@host", true, "a.b-c_d@host"},
  };
  for (const auto& c : cases) {
    auto got = target_name(c.input);
    if (c.ok) {
      ASSERT_TRUE(got) << c.input << ": " << got.error().message();
      EXPECT_EQ(*got, c.want) << c.input;
      EXPECT_EQ(scp_host(*got), c.scp) << c.input;
    } else {
      ASSERT_FALSE(got) << c.input;
      EXPECT_EQ(got.error().message(), c.want) << c.input;
    }
  }
}

struct ProbeCase {
  std::string output;
  std::string want;  // "arch root" or the error message
};

TEST(ProbeTest, Table) {
  // The message for a marker line that is malformed or missing: a negative or empty user ID, too
  // few or too many fields, no prefix, or a prefix not at the start of its line.
  const std::string unknown = "could not identify remote Ubuntu version and architecture";
  // The marker may follow other lines and end in CRLF, and blanks after = are tolerated. When the
  // marker repeats, the first one decides, so the later debian line is ignored.
  const std::vector<ProbeCase> cases = {
      {"PLIM_SYSTEM=ubuntu:24.04:x86_64:0\n", "amd64 root"},
      {"motd line\nPLIM_SYSTEM=ubuntu:22.04:aarch64:1000\r\n", "arm64 user"},
      {"PLIM_SYSTEM=ubuntu:26.04:arm64:0", "arm64 root"},
      {"PLIM_SYSTEM= ubuntu:24.04:x86_64:0 \n", "amd64 root"},
      {"PLIM_SYSTEM=ubuntu:24.04:x86_64:00", "amd64 user"},
      {"PLIM_SYSTEM=ubuntu:24.04:x86_64:0\nPLIM_SYSTEM=debian:12:x86_64:0", "amd64 root"},
      {"PLIM_SYSTEM=debian:12:x86_64:0",
       "setup requires Ubuntu LTS 22.04, 24.04, or 26.04 with systemd; found debian 12"},
      {"PLIM_SYSTEM=ubuntu:23.10:x86_64:0",
       "setup requires Ubuntu LTS 22.04, 24.04, or 26.04 with systemd; found ubuntu 23.10"},
      {"PLIM_SYSTEM=ubuntu:24.04:riscv64:0", R"(unsupported server architecture "riscv64")"},
      {"PLIM_SYSTEM=ubuntu:24.04:x86_64:-1", unknown},
      {"PLIM_SYSTEM=ubuntu:24.04:x86_64:", unknown},
      {"PLIM_SYSTEM=ubuntu:24.04:x86_64", unknown},
      {"PLIM_SYSTEM=ubuntu:24.04:x86_64:0:extra", unknown},
      {"ubuntu:24.04:x86_64:0", unknown},
      {" PLIM_SYSTEM=ubuntu:24.04:x86_64:0", unknown},
      {"", unknown},
  };
  for (const auto& c : cases) {
    auto got = parse_probe(c.output);
    // Renders a success as "<arch> root" or "<arch> user", so one comparison covers both outcomes.
    // The cases show x86_64 becoming amd64 and aarch64 becoming arm64, and only a user ID written
    // exactly as 0 counts as root; 00 gives user.
    std::string text = got ? got->arch + (got->root ? " root" : " user") : got.error().message();
    EXPECT_EQ(text, c.want) << c.output;
  }
}

}  // namespace
}  // namespace plim::remote
