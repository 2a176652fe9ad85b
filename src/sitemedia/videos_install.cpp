// Installing the videos a content file references into another media directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/encoding.h"
#include "fsafe/files.h"
#include "fsafe/root.h"
#include "sitemedia/storage.h"
#include "sitemedia/videos.h"
#include "video/reader.h"

namespace plim::sitemedia {
namespace {

// Creates the target media directory if needed and opens it pinned.
Result<fsafe::Root> open_target(const std::string& dir) {
  // EINTR retries the mkdir and EEXIST accepts an existing entry. Whether that entry is really a
  // directory is decided by pinned_media_dir.
  while (::mkdir(dir.c_str(), 0750) != 0) {
    if (errno == EINTR) continue;
    if (errno == EEXIST) break;
    return fail(Error::from_errno(errno, "mkdir " + dir));
  }
  return pinned_media_dir(dir);
}

// The bytes of the video files already in the target ("retained files").
Result<int64_t> retained_bytes(const fsafe::Root& target) {
  auto entries = fsafe::read_dir(target, ".");
  if (!entries) return fail(entries.error());
  int64_t total = 0;
  for (const auto& e : *entries) {
    // Dot names are skipped and any other non-regular entry fails the install. Regular files
    // without a video name are not counted.
    if (e.name.front() == '.') continue;
    if (e.type != S_IFREG) return fail("invalid video file");
    if (!valid_video_name(e.name)) continue;
    auto st = target.lstat(e.name);
    if (!st) return fail(st.error());
    // Checked again with lstat, because the listing's type may differ from the entry's current
    // status.
    if (!S_ISREG(st->st_mode)) return fail("invalid video file");
    total += st->st_size;
  }
  return total;
}

// Copies one checked source video into the target; `total` counts the target's videos.
Status copy_video(const std::string& source, const fsafe::Root& target, const video::Video& record,
                  int64_t& total) {
  auto file = open_video(source, record.File);
  if (!file) return fail(file.error());
  // The source is verified against the record before its size is counted or its bytes are read.
  if (auto st = check_video(*file, record); !st) return st;
  // Example: 62914560 retained bytes plus a 5242880-byte video is 68157440, above 67108864, so
  // this copy fails.
  if (total + record.Size > kMaxVideoStorageBytes)
    return fail("video storage exceeds 64 MiB including retained files");
  std::string bytes(static_cast<size_t>(record.Size), '\0');
  video::FileReader reader(file->fd());
  auto got = reader.read_at(0, std::span<char>(bytes.data(), bytes.size()));
  if (!got) return fail(got.error());
  // Hashing the bytes actually read and comparing the hash with the name catches a source
  // rewritten after check_video.
  if (*got != bytes.size() || sha256_hex(bytes) + ".mp4" != record.File)
    return fail("video changed while copying");
  if (auto st = fsafe::write_site_file(target, record.File, bytes); !st) return st;
  // total grows with each copy, so later records in the install loop see the space already used.
  total += record.Size;
  return {};
}

}  // namespace

Status install_videos(const std::string& source, const std::string& target,
                      const snips::Store& store) {
  auto videos = store.VideoAssets();
  if (videos.empty()) return {};
  auto root = open_target(target);
  if (!root) return fail(root.error());
  auto total = retained_bytes(*root);
  if (!total) return fail(total.error());
  for (const auto& record : videos) {
    // A video already in the target is only checked, never rewritten. Only a not-found error leads
    // to a copy.
    auto present = open_video(target, record->File);
    if (present) {
      if (auto st = check_video(*present, *record); !st) return st;
      continue;
    }
    if (!is_not_exist(present.error())) return fail(present.error());
    if (auto st = copy_video(source, *root, *record, *total); !st) return st;
  }
  return {};
}

}  // namespace plim::sitemedia
