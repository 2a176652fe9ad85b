// Feeds arbitrary bytes to the release extractor: with a first byte of 0 the rest is the
// compressed stream itself, otherwise the rest is a tar archive that is compressed first, so
// that the fuzzer reaches the tar layer directly. Whatever the outcome, everything the
// extractor left in its folder must be a shippable directory or regular file, within the
// content limit.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "release/gzip.h"
#include "release/release.h"
#include "sitefiles/included.h"

namespace {

namespace fs = std::filesystem;

const std::string& work_dir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/plim-fuzz-release-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (made == nullptr) std::abort();
    return std::string(made);
  }();
  return dir;
}

std::string compress(std::string_view raw) {
  std::string out;
  plim::stream::StringWriter sink(out);
  plim::release::GzipWriter gz(sink);
  if (!gz.write(raw) || !gz.close()) std::abort();
  return out;
}

void check_and_clear(const std::string& dir) {
  uint64_t total = 0;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = fs::relative(it->path(), dir).string();
    if (!plim::sitefiles::Included(rel)) std::abort();
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) std::abort();
    if (S_ISREG(st.st_mode)) {
      total += static_cast<uint64_t>(st.st_size);
    } else if (!S_ISDIR(st.st_mode)) {
      std::abort();
    }
  }
  if (total > static_cast<uint64_t>(plim::release::kMaxContentBytes)) std::abort();
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string archive = data[0] == 0 ? std::string(body) : compress(body);
  const std::string& dir = work_dir();
  plim::stream::StringReader in(archive);
  (void)plim::release::extract(in, dir);
  check_and_clear(dir);
  return 0;
}
