// One command line and everything it must print, for table-driven command-line tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/run_plim.h"
#include "support/temp_dir.h"

namespace plim::e2e {

using plim::testing::TempDir;

struct CliCase {
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int exit_code;
};

inline std::string Describe(const std::vector<std::string>& args) {
  std::string text = "plim";
  for (const std::string& a : args) text += " [" + a + "]";
  return text;
}

// Runs every case in an empty folder and compares the streams byte for byte.
inline void ExpectCases(const std::vector<CliCase>& cases) {
  for (const CliCase& c : cases) {
    SCOPED_TRACE(Describe(c.args));
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    PlimResult r = RunPlim(Args(c.args, dir.path()));
    ASSERT_EQ(r.spawn_error, "");
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_code, c.exit_code);
  }
}

}  // namespace plim::e2e
