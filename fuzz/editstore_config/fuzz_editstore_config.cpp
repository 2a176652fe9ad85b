// Feeds arbitrary server configurations to the managed edit store's decoder. For every input:
//   - a decoded configuration confirms the files of each of its complete site keys;
//   - lexical cleaning of every path it names is idempotent, never empty, and leaves no empty,
//     "." or inner ".." element.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/slash_path.h"
#include "base/text.h"
#include "editstore/server_config.h"

namespace {

void check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

void check_clean(std::string_view path) {
  using plim::clean_path;
  std::string c = clean_path(path);
  check(!c.empty());
  check(clean_path(c) == c);
  if (c == "/" || c == ".") return;
  check(c.back() != '/');
  bool past_parents = false;
  std::string_view rest = c.front() == '/' ? std::string_view(c).substr(1) : std::string_view(c);
  for (std::string_view el : plim::split(rest, '/')) {
    check(!el.empty() && el != ".");
    if (el == "..") {
      check(!past_parents && c.front() != '/');
    } else {
      past_parents = true;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plim::editstore;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_clean(text);
  auto config = parse_server_config(text);
  if (!config) return 0;
  for (const auto& [key, site] : config->sites) {
    check_clean(site);
    auto content = config->content.find(key);
    if (content == config->content.end()) continue;
    check_clean(content->second);
    auto theme = config->themes.find(key);
    std::string theme_path = theme == config->themes.end() ? "" : theme->second;
    check(confirms(*config, site, content->second, theme_path));
    // The same files named another way: a trailing "/" and "." clean away.
    std::string other_content = content->second.empty() ? "" : content->second + "/.";
    std::string other_site = site.empty() ? "" : site + "/";
    check(confirms(*config, other_site, other_content, theme_path));
  }
  return 0;
}
