// plim_embed: exact bytes (binary, empty, hidden files) under sorted relative paths,
// including names with spaces, apostrophes and non-ASCII letters.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "support/read_file.h"

namespace plim::embedded {
// Returns (relative path, exact bytes) pairs; the checks below also index the table by position,
// so the sorted order is what makes entry 1 the binary file and entry 2 the empty one.
std::span<const std::pair<std::string_view, std::string_view>> embed_fixture() noexcept;
}

namespace {

using plim::testing::read_file;

// Reads the fixture file from the source tree, so each embedded entry is compared with the bytes
// it was made from.
std::string source(std::string_view rel) {
  return read_file(std::string(PLIM_SOURCE_DIR "/tests/starter/embed_fixture/") + std::string(rel));
}

TEST(PlimEmbed, SortedPathsAndExactBytes) {
  auto table = plim::embedded::embed_fixture();
  std::vector<std::string> paths;
  for (const auto& [path, bytes] : table) {
    paths.emplace_back(path);
    EXPECT_EQ(bytes, source(path)) << path;
  }
  EXPECT_EQ(paths, (std::vector<std::string>{".hidden", "all-bytes.bin", "empty",
                                             "sub dir/ünïcode name's.txt"}));
  // After sorting, entry 1 is all-bytes.bin; 512 bytes means each value from 0 to 255 appears
  // twice, e.g. byte 300 must be 300 % 256 = 44.
  std::string_view all = table[1].second;
  ASSERT_EQ(all.size(), 512u);
  for (size_t i = 0; i < all.size(); ++i)
    EXPECT_EQ(static_cast<unsigned char>(all[i]), i % 256) << i;
  // Entry 2 is the empty file, whose embedded bytes must have size zero.
  EXPECT_TRUE(table[2].second.empty());
}

}  // namespace
