/*
 * Tests reading and saving the deploy section of .plim.config.json in a temporary folder. The
 * table test writes a file, or none, reads the branch map and compares either the branch names or
 * the exact error text. The save tests check that unrelated top-level keys survive, that output is
 * two-space indented with top-level and branch keys in name order, and that a settings file that
 * is missing or not an object is refused and left untouched.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deploycfg/config_file.h"
#include "support/temp_dir.h"

namespace plim::deploycfg {
namespace {

using plim::testing::TempDir;

// A missing file and a missing or null deploy or branches all give an empty map, not an error; a
// null branch entry still counts as a branch.
TEST(ReadDeploymentConfigTest, Table) {
  struct Case {
    const char* label;
    std::string file;  // "-" for no file
    // Names come out in map order, so "dev,main" although main is written first.
    std::string want;  // branch names joined by ",", or the error
  };
  const std::vector<Case> cases = {
      {"no file", "-", ""},
      {"no deploy", R"({"app":{}})", ""},
      {"null branches", R"({"deploy":{"branches":null}})", ""},
      {"null deploy", R"({"deploy":null})", ""},
      {"two branches", R"({"deploy":{"branches":{"main":{"target":"h"},"dev":null}}})", "dev,main"},
      {"null top", "null", ".plim.config.json must be an object"},
      {"array top", "[]", ".plim.config.json must be an object"},
      {"bad json", "{", "unexpected end of JSON input"},
      {"unknown deploy key", R"({"deploy":{"branch":{}}})",
       R"(.plim.config.json: unknown key "branch" in deploy)"},
      {"unknown settings key", R"({"deploy":{"branches":{"main":{"port":22}}}})",
       R"(.plim.config.json: unknown key "port" in deploy.branches.main)"},
      {"wrong type", R"({"deploy":{"branches":{"main":{"https":"yes"}}}})",
       ".plim.config.json: deploy.branches.main.https must be a boolean, not string"},
      {"ips not strings", R"({"deploy":{"branches":{"main":{"expected_ips":[1]}}}})",
       ".plim.config.json: deploy.branches.main.expected_ips[] must be a string, not number"},
  };
  for (const auto& c : cases) {
    // A fresh folder per case keeps one case's file from reaching the next.
    TempDir dir;
    if (c.file != "-") dir.write(".plim.config.json", c.file);
    auto map = read_deployment_config(dir.path());
    std::string got;
    if (map) {
      // Joins branch names with commas and no trailing separator.
      for (const auto& [branch, s] : *map) got += (got.empty() ? "" : ",") + branch;
    } else {
      got = map.error().message();
    }
    EXPECT_EQ(got, c.want) << c.label;
  }
}

TEST(SaveDeploymentConfigTest, KeepsOtherKeysAndRoundTrips) {
  TempDir dir;
  dir.write(".plim.config.json",
            R"({"zeta": [1,2], "app": {"site_name": "A <b>"}, "deploy": {"branches": {}}})");
  DeploymentMap map;
  DeploySettings s;
  s.target = "deploy@example.com";
  s.domain = "example.com";
  s.name = "my-site-main";
  s.https = true;
  s.email = "a@example.com";
  s.agree_tos = true;
  s.www_redirect = true;
  s.with_snips = true;  // never stored
  map["main"] = s;
  // A branch with expected IPs; main has none, and its saved entry has no expected_ips key at all,
  // while empty email is still written.
  DeploySettings ip;
  ip.target = "203.0.113.5";
  ip.domain = "203.0.113.5";
  ip.name = "x";
  ip.expected_ips = {"198.51.100.1"};
  map["ip"] = ip;
  ASSERT_TRUE(save_deployment_config(dir.path(), map));
  EXPECT_EQ(dir.read(".plim.config.json"), R"({
  "app": {
    "site_name": "A \u003cb\u003e"
  },
  "deploy": {
    "branches": {
      "ip": {
        "target": "203.0.113.5",
        "domain": "203.0.113.5",
        "name": "x",
        "https": false,
        "email": "",
        "agree_tos": false,
        "www_redirect": false,
        "expected_ips": [
          "198.51.100.1"
        ]
      },
      "main": {
        "target": "deploy@example.com",
        "domain": "example.com",
        "name": "my-site-main",
        "https": true,
        "email": "a@example.com",
        "agree_tos": true,
        "www_redirect": true
      }
    }
  },
  "zeta": [
    1,
    2
  ]
}
)");
  // Reading back the saved file restores the values, with with_snips at its default false.
  auto back = read_deployment_config(dir.path());
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->at("main").target, "deploy@example.com");
  EXPECT_FALSE(back->at("main").with_snips);
  EXPECT_EQ(back->at("ip").expected_ips, std::vector<std::string>{"198.51.100.1"});
}

// With no file the save fails; with a JSON array it fails with the message below and the file
// keeps its bytes.
TEST(SaveDeploymentConfigTest, RefusesMissingOrBrokenFile) {
  TempDir dir;
  EXPECT_FALSE(save_deployment_config(dir.path(), {}));
  dir.write(".plim.config.json", "[1]");
  auto st = save_deployment_config(dir.path(), {});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), ".plim.config.json must be a valid object");
  EXPECT_EQ(dir.read(".plim.config.json"), "[1]");
}

}  // namespace
}  // namespace plim::deploycfg
