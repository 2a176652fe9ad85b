/*
 * Splits the embedded starter tree into the example site's files and the clean variants on first
 * use, and serves both as sorted spans that live for the whole run. SiteFiles builds a new site's
 * file list from them: the example files unchanged, or, for a clean site, without the example
 * pages and with each clean variant swapped in by path through a binary search. Find looks a path
 * up in the example files only.
 */
#include "starter/files.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace plim::embedded {
std::span<const std::pair<std::string_view, std::string_view>> starter_tree() noexcept;
}

namespace plim::starter {
namespace {

constexpr std::string_view kFilesPrefix = "files/";
constexpr std::string_view kCleanPrefix = "clean/";

// Full relative paths inside the site, compared exactly by ExampleOnly.
constexpr std::array<std::string_view, 4> kExamplePages = {
    "site/contact.html",
    "site/team.html",
    "site/test.html",
    "site/thank-you.html",
};

struct Trees {
  std::vector<File> files;
  std::vector<File> clean;
};

// Splits the embedded tree into its two parts once. The embedded table is sorted by its full
// path, so each part stays sorted after its prefix is removed.
const Trees& trees() {
  // A function-local static is built once, on the first call of any accessor, and C++ makes that
  // first initialisation thread-safe; entries under neither prefix are dropped.
  static const Trees t = [] {
    Trees out;
    for (const auto& [path, bytes] : embedded::starter_tree()) {
      if (path.starts_with(kFilesPrefix)) {
        out.files.push_back(File{path.substr(kFilesPrefix.size()), bytes});
      } else if (path.starts_with(kCleanPrefix)) {
        out.clean.push_back(File{path.substr(kCleanPrefix.size()), bytes});
      }
    }
    return out;
  }();
  return t;
}

// A binary search that needs `files` sorted by path in byte order, as std::string_view's <
// compares; a path that is absent gives nullptr.
const File* find_in(std::span<const File> files, std::string_view path) {
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const File& f, std::string_view p) { return f.path < p; });
  return it != files.end() && it->path == path ? &*it : nullptr;
}

}  // namespace

std::span<const File> Files() { return trees().files; }

std::span<const File> CleanVariants() { return trees().clean; }

bool ExampleOnly(std::string_view path) {
  return std::find(kExamplePages.begin(), kExamplePages.end(), path) != kExamplePages.end();
}

std::vector<File> SiteFiles(bool starter) {
  std::vector<File> out;
  // Enough for the example site; a clean site ends up to four entries shorter.
  out.reserve(Files().size());
  for (const File& f : Files()) {
    if (starter) {
      out.push_back(f);
      continue;
    }
    if (ExampleOnly(f.path)) continue;
    const File* clean = find_in(CleanVariants(), f.path);
    // A clean variant has the same path as the file it replaces, so the output stays in path
    // order.
    out.push_back(clean != nullptr ? *clean : f);
  }
  return out;
}

std::optional<std::string_view> Find(std::string_view path) {
  const File* f = find_in(Files(), path);
  if (f == nullptr) return std::nullopt;
  return f->bytes;
}

}  // namespace plim::starter
