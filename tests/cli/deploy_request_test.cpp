/*
 * Tests read_destination_request against the deploy command's real option definitions. Each test
 * parses arguments with those definitions and checks the request's fields and the set of option
 * names recorded as given.
 */
#include "cli/deploy_request.h"

#include <gtest/gtest.h>

#include "cli/command.h"

namespace plim::cli {
namespace {

// Uses EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a function that returns
// a value.
DestinationRequest read(DeployMode mode, std::vector<std::string> args) {
  const Command* deploy = find_command("deploy");
  EXPECT_NE(deploy, nullptr);
  OptionSet options(deploy->options);
  EXPECT_EQ(options.parse(args).kind, ParseOutcome::kParsed);
  return read_destination_request(mode, options);
}

TEST(ReadDestinationRequest, DefaultsWhenNothingIsGiven) {
  DestinationRequest r = read(DeployMode::kHttps, {});
  EXPECT_EQ(r.mode, DeployMode::kHttps);
  EXPECT_TRUE(r.www_redirect);
  EXPECT_FALSE(r.https);
  EXPECT_FALSE(r.configure);
  EXPECT_TRUE(r.expected_ips.empty());
  EXPECT_TRUE(r.given.empty());
}

// "-name=" counts as given even with an empty value, and "-www-redirect=false" counts whatever its
// value. "-configure", "-with-snips" and "-with-theme" are left out of `given`.
TEST(ReadDestinationRequest, GivenOptionsExceptThePublishAndConfigureFlags) {
  DestinationRequest r =
      read(DeployMode::kDeploy, {"-configure", "-with-snips", "--with-theme=false", "-target",
                                 "root@h", "-www-redirect=false", "-name=", "-agree-tos"});
  EXPECT_TRUE(r.configure);
  EXPECT_EQ(r.target, "root@h");
  EXPECT_FALSE(r.www_redirect);
  EXPECT_TRUE(r.agree_tos);
  EXPECT_EQ(r.given, (std::set<std::string>{"agree-tos", "name", "target", "www-redirect"}));
}

// The value is split on commas and each piece trimmed, Unicode spaces included. Empty pieces
// between commas are kept, an empty value gives no entries, and in every case the option counts as
// given.
TEST(ReadDestinationRequest, ExpectedIpsSplitAndTrimmed) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"192.0.2.1", {"192.0.2.1"}},
      {" 192.0.2.1 ,\t2001:db8::1\n", {"192.0.2.1", "2001:db8::1"}},
      {"192.0.2.1,,", {"192.0.2.1", "", ""}},
      {"\u00A0192.0.2.1\u2003", {"192.0.2.1"}},
      {"", {}},
  };
  for (const auto& [value, want] : cases) {
    DestinationRequest r = read(DeployMode::kDeploy, {"-expected-ips", value});
    EXPECT_EQ(r.expected_ips, want) << value;
    EXPECT_EQ(r.given, std::set<std::string>{"expected-ips"});
  }
}

}  // namespace
}  // namespace plim::cli
