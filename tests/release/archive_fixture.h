// Crafting release archives for tests: entries written with the tar layer (which writes any
// name it is given), or raw bytes, wrapped in gzip.
#pragma once

#include <string>
#include <vector>

#include "release/gzip.h"
#include "release/tar.h"

namespace plim::testing {

struct CraftedEntry {
  std::string name;
  char type = release::kTypeRegular;
  std::string data;
  int64_t size = -1;  // the header's size; -1 means data.size()
};

// The uncompressed tar bytes of `entries`, each entry's data written as given (a header
// size larger than the data leaves the archive short, as a cut stream would).
inline std::string tar_bytes(const std::vector<CraftedEntry>& entries, bool end = true) {
  std::string out;
  stream::StringWriter sink(out);
  release::TarWriter tar(sink);
  for (const auto& e : entries) {
    int64_t size = e.size >= 0 ? e.size : static_cast<int64_t>(e.data.size());
    uint32_t mode = e.type == release::kTypeDirectory ? 0755 : 0644;
    if (!tar.write_header({e.name, e.type, mode, size})) return {};
    if (static_cast<int64_t>(e.data.size()) != size) {
      out += e.data;
      return out;
    }
    if (!tar.write(e.data)) return {};
  }
  if (end && !tar.close()) return {};
  return out;
}

inline std::string gzip_bytes(std::string_view raw) {
  std::string out;
  stream::StringWriter sink(out);
  release::GzipWriter gz(sink);
  if (!gz.write(raw) || !gz.close()) return {};
  return out;
}

}  // namespace plim::testing
