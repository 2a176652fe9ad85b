// A site folder for one test, inside a temporary folder that is removed at the end.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace plim::testing {

using Files = std::vector<std::pair<std::string, std::string>>;

class SiteFolder {
 public:
  // Creates <tmp>/<name>/site/ and writes each (relative path, text) below <tmp>/<name>.
  explicit SiteFolder(const Files& files, const std::string& name = "my-site")
      : root_(tmp_ / name) {
    std::filesystem::create_directories(root_ + "/site");
    for (const auto& [p, text] : files) tmp_.write(name + "/" + p, text);
  }
  [[nodiscard]] const std::string& root() const { return root_; }
  [[nodiscard]] const TempDir& tmp() const { return tmp_; }

 private:
  TempDir tmp_;
  std::string root_;
};

}  // namespace plim::testing
