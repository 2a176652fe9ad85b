// The whole content of a file, for tests that read fixtures and results ("" when it cannot be
// opened; the test's own assertions then fail).
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace plim::testing {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace plim::testing
