// The loaded project is read-only outside the loader: no module can make, copy or assign a
// Project, and the loader's steps (which take a mutable one) are reached from site alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "site/project.h"

namespace plim::site {
namespace {

static_assert(!std::is_default_constructible_v<Project>);
static_assert(!std::is_copy_constructible_v<Project>);
static_assert(!std::is_copy_assignable_v<Project>);
static_assert(!std::is_default_constructible_v<ProjectKey>);

// Every source file that includes the loader's step header, relative to the source tree.
std::vector<std::string> step_header_includers() {
  namespace fs = std::filesystem;
  const fs::path root = PLIM_SOURCE_DIR;
  std::vector<std::string> found;
  for (const char* top : {"src", "tests", "bench", "fuzz"}) {
    if (!fs::exists(root / top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      if (text.str().find("#include \"site/load_steps.h\"") != std::string::npos) {
        found.push_back(fs::relative(entry.path(), root).generic_string());
      }
    }
  }
  return found;
}

TEST(ProjectContract, OnlySiteReachesTheLoadSteps) {
  const std::vector<std::string> includers = step_header_includers();
  EXPECT_FALSE(includers.empty());  // the scan looked at the right tree
  for (const std::string& path : includers) {
    EXPECT_TRUE(path.starts_with("src/site/") || path.starts_with("tests/site/")) << path;
  }
}

}  // namespace
}  // namespace plim::site
