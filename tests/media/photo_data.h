// The shared photo test data: the manifest and the files it lists.
#pragma once

#include <boost/json.hpp>
#include <fstream>
#include <iterator>
#include <string>

namespace plim::media::testing {

inline std::string photos_dir() { return PLIM_SHARED_DIR "/testdata/photos/"; }

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline boost::json::array manifest_files() {
  auto doc = boost::json::parse(read_bytes(photos_dir() + "manifest.json"));
  return doc.as_object().at("files").as_array();
}

inline std::string photo(const std::string& file) { return read_bytes(photos_dir() + file); }

}  // namespace plim::media::testing
