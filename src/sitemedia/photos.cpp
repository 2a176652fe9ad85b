// Managed photos of a site: seed photo import and reading stored photos.
#include "sitemedia/photos.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "base/text.h"
#include "fsafe/files.h"
#include "photo/process.h"
#include "sitemedia/storage.h"

namespace plim::sitemedia {
namespace {

// Bounds draw_library_key, so a source that keeps producing IDs not starting with a letter ends in
// an error instead of looping.
constexpr int kMaxKeyDraws = 128;

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The bytes the media directory's photo files take, not counting `replaced` (the file an
// import would write again: rewriting it does not add to the storage).
Result<size_t> photo_storage(const fsafe::Root& media, std::string_view replaced) {
  auto entries = fsafe::read_dir(media, ".");
  if (!entries) return fail(entries.error());
  size_t total = 0;
  for (const auto& e : *entries) {
    // Videos are left out because they have their own limit. The file being rewritten is left out
    // because the caller adds its new size.
    if (has_suffix(e.name, ".mp4") || e.name == replaced) continue;
    auto st = media.lstat(e.name);
    if (!st) {
      if (is_not_exist(st.error())) continue;  // removed while listing
      return fail(st.error());
    }
    total += static_cast<size_t>(st->st_size);
  }
  return total;
}

}  // namespace

Result<std::string> draw_library_key(const snips::RandomSource& source,
                                     std::set<std::string>& used) {
  for (int draw = 0; draw < kMaxKeyDraws; ++draw) {
    auto id = snips::reserveID(source, &used);
    if (!id) return fail(id.error());
    if (is_letter(id->front())) return id;
  }
  return fail("could not allocate photo ID");
}

Result<std::string> import_photo(const fsafe::Root& folder, std::string_view seed,
                                 std::string_view alt, snips::Store& store,
                                 std::set<std::string>& used) {
  // Refuses seeds holding a colon, '?', '#' or a backslash, so only plain relative paths reach the
  // file read.
  if (seed.find_first_of(":?#\\") != std::string_view::npos)
    return fail("photo seed must use a local JPEG/PNG path");
  if (has_prefix(seed, "/")) seed.remove_prefix(1);
  auto bytes = fsafe::read_file_bounded(folder, "site/" + std::string(seed), photo::kMaxPhotoBytes);
  if (!bytes) return fail(bytes.error());
  auto processed = photo::Process(*bytes, fsafe::path_base(seed), alt);
  if (!processed) return fail(processed.error());
  const photo::Photo& photo = processed->photo;

  // All library keys are reserved first, so a new key cannot collide with an existing entry, even
  // when the reuse loop below returns early.
  for (const auto& [key, record] : store.Media) {
    used.insert(key);
  }
  for (const auto& [key, record] : store.Media) {
    // Reuse needs both the file and the alt text to match, so the same image with new alt text
    // gets its own key.
    if (record && record->File == photo.File && record->Alt == photo.Alt) return key;
  }
  if (store.Media.size() >= photo::kMaxLibraryPhotos) return fail("photo library is full");
  auto key = draw_library_key(snips::secure_source(), used);
  if (!key) return fail(key.error());

  if (auto st = fsafe::make_dirs(folder, kMediaDir, 0755); !st) return fail(st.error());
  auto media = fsafe::pinned_dir(folder, kMediaDir);
  if (!media) return fail(media.error());
  auto stored = photo_storage(*media, photo.File);
  if (!stored) return fail(stored.error());
  // Example: 60 MiB of other photos plus a 5 MiB processed file gives 65 MiB, over the 64 MiB
  // limit, so nothing is written and no record is stored.
  if (*stored + processed->bytes.size() > static_cast<size_t>(kMaxPhotoStorageBytes))
    return fail("photo storage exceeds 64 MiB");

  auto existing = fsafe::read_file_bounded(*media, photo.File, photo::kMaxPhotoBytes);
  // An existing file with this name must match the processed photo before it is written again. A
  // missing file is accepted, and any other read error stops the import.
  if (existing) {
    if (auto st = photo::CheckBytes(photo, *existing); !st) return fail(st.error());
  } else if (!is_not_exist(existing.error())) {
    return fail(existing.error());
  }
  if (auto st = fsafe::write_site_file(*media, photo.File, processed->bytes); !st)
    return fail(st.error());
  // The record is added only after the write succeeds, so a failed write leaves the library
  // unchanged.
  store.Media[*key] = std::make_shared<const photo::Photo>(photo);
  return *key;
}

Result<std::string> read_photo(const std::string& dir, std::string_view name) {
  if (!photo::valid_photo_file(name)) return fail("invalid photo filename");
  struct stat examined {};
  // lstat does not follow a final link, so a symlinked directory shows as a non-directory here.
  if (::lstat(dir.c_str(), &examined) != 0) return fail(Error::from_errno(errno, "lstat " + dir));
  if (!S_ISDIR(examined.st_mode)) return fail("photo directory is not a real directory");
  auto root = fsafe::Root::open(dir);
  if (!root) return fail(root.error());
  struct stat opened {};
  // Comparing the lstat result with the opened descriptor catches a directory replaced between the
  // check and the open.
  if (::fstat(root->fd(), &opened) != 0 || !fsafe::same_file(examined, opened)) {
    return fail("photo directory is not a real directory");
  }
  return fsafe::read_file_bounded(*root, name, photo::kMaxPhotoBytes);
}

std::string managed_media_root(std::string_view content_file) {
  // Example: "plim/snips.json" gives "plim/media". lexically_normal folds "." and ".." without
  // touching the disk.
  return (std::filesystem::path(content_file).parent_path() / "media").lexically_normal().string();
}

}  // namespace plim::sitemedia
