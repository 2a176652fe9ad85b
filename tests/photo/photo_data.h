// The shared photo test data: the manifest and the files it lists.
#pragma once

#include <boost/json.hpp>
#include <string>

#include "support/read_file.h"

namespace plim::photo::testing {

using plim::testing::read_file;

inline std::string photos_dir() { return PLIM_SHARED_DIR "/testdata/photos/"; }

inline boost::json::array manifest_files() {
  auto doc = boost::json::parse(read_file(photos_dir() + "manifest.json"));
  return doc.as_object().at("files").as_array();
}

inline std::string photo(const std::string& file) { return read_file(photos_dir() + file); }

}  // namespace plim::photo::testing
