// Feeds arbitrary bytes to the .env parser as the content of a real .env file. When it
// parses, saving one of its values back under a mail setting's name must give a file that
// parses again, with that value and every other assignment unchanged.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "localenv/env_file.h"
#include "localenv/localenv.h"

namespace {

const std::string& work_dir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/plim-fuzz-env-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (made == nullptr) std::abort();
    return std::string(made);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = plim::localenv::parse_env(text);
  if (!parsed || size > 65536) return 0;

  const std::string& dir = work_dir();
  std::ofstream(dir + "/.env", std::ios::binary | std::ios::trunc) << text;
  const std::string name(plim::localenv::kApiKeyName);
  const std::string value =
      parsed->empty() ? std::string(text.substr(0, 64)) : parsed->rbegin()->second;
  auto saved = plim::localenv::save(dir, {{name, value}}, {name});
  if (!saved) {
    // The only refusal of a parsable file is the size limit.
    if (saved.error().message() !=
        "The updated .env would exceed 64 KiB. Email settings were not saved.") {
      std::abort();
    }
    return 0;
  }
  auto back = plim::localenv::read(dir);
  if (!back) std::abort();
  auto want = *parsed;
  want[name] = value;
  if (*back != want) std::abort();
  return 0;
}
