/*
 * Checks a photo library: first the count limit, then every record's key, file name, text lengths,
 * UTF-8 and dimensions, failing at the first bad record.
 */
#include "photo/photo.h"

#include <re2/re2.h>

#include "base/text.h"

namespace plim::photo {

bool valid_library_key(std::string_view key) {
  // Keys must be exactly ten bytes, and the tests are plain ASCII ranges, so no locale affects
  // them.
  if (key.size() != 10) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!alpha(key[0])) return false;
  for (char c : key.substr(1)) {
    if (!alpha(c) && !digit(c)) return false;
  }
  return true;
}

bool valid_photo_file(std::string_view file) {
  // Compiled once, and FullMatch must cover the whole string, so uppercase hex or extra characters
  // fail.
  static const RE2 kFile("^[0-9a-f]{64}\\.(jpg|png)$");
  return RE2::FullMatch(file, kFile);
}

Status Validate(const PhotoLibrary& library) {
  if (library.size() > kMaxLibraryPhotos) return fail("photo library is limited to 100 photos");
  for (const auto& [key, p] : library) {
    // The null test comes first, so short-circuiting keeps a null record from being dereferenced.
    bool ok = p != nullptr && valid_library_key(key) && valid_photo_file(p->File) &&
              p->Name.size() <= 200 && p->Alt.size() <= 1000 && valid_utf8(p->Name + p->Alt) &&
              p->Width >= 1 && p->Width <= 2048 && p->Height >= 1 && p->Height <= 2048;
    if (!ok) return fail("invalid photo metadata");
  }
  return {};
}

}  // namespace plim::photo
