/*
 * Runs the slow media work of a page save before the lock and caches each outcome per change.
 * prepare walks the edit's changes, chooses photo or video work for each upload, and stores the
 * results keyed by the change's address. Each lookup returns the cached outcome of its kind when
 * there is one; otherwise it makes the same call at once. A test hook is read under a mutex and
 * run before each upload's processing.
 */
#include "editstore/prepared_media.h"

#include <mutex>

#include "base/text.h"
#include "photo/header.h"
#include "video/mp4.h"
#include "video/reader.h"

namespace plim::editstore {
namespace {

std::mutex hook_mu;
std::function<void()>& hook() {
  static std::function<void()> h;
  return h;
}

void before_media_step() {
  // The hook is copied under the mutex and called outside it. A hook that calls
  // set_media_step_hook therefore cannot deadlock, and a concurrent set cannot replace the
  // function while it runs.
  std::function<void()> h;
  {
    std::lock_guard lock(hook_mu);
    h = hook();
  }
  if (h) h();
}

Result<photo::Processed> process_photo(std::string_view bytes, std::string_view name,
                                       std::string_view alt) {
  before_media_step();
  return photo::Process(bytes, name, alt);
}

Result<video::Metadata> inspect_video(const std::string& bytes) {
  before_media_step();
  video::BytesReader reader(bytes);
  return video::Inspect(reader, static_cast<int64_t>(bytes.size()));
}

}  // namespace

void set_media_step_hook(std::function<void()> h) {
  std::lock_guard lock(hook_mu);
  hook() = std::move(h);
}

PreparedMedia PreparedMedia::prepare(const PageEdit& edit) {
  PreparedMedia out;
  // Over the limit nothing is cached, so every lookup computes on demand.
  if (edit.media.size() > kMaxMediaChanges) return out;
  for (const MediaEdit& change : edit.media) {
    // A change that fails these checks gets no entry, and its lookups fall back to computing.
    if (change.name.size() > kMaxMediaNameBytes || change.alt.size() > kMaxMediaAltBytes ||
        !valid_utf8(change.name) || !valid_utf8(change.alt))
      continue;
    // The key is the change's address, so lookups must pass the same MediaEdit objects of the same
    // edit. A copy finds nothing and is computed again.
    Outcomes& o = out.by_change_[&change];
    if (change.data) {
      // A library change is always processed as a photo; any other change is a photo only when its
      // bytes read as a photo header.
      if (change.library || photo::ReadHeader(*change.data)) {
        o.photo = process_photo(*change.data, change.name, change.alt);
      } else {
        o.video = inspect_video(*change.data);
      }
    }
    if (change.poster_data) o.poster = process_photo(*change.poster_data, "", "");
  }
  return out;
}

Result<photo::Processed> PreparedMedia::photo(const MediaEdit& change) const {
  auto it = by_change_.find(&change);
  if (it != by_change_.end() && it->second.photo) return *it->second.photo;
  // Without a cached outcome the file is processed now, with absent data taken as empty bytes.
  return photo::Process(change.data.value_or(""), change.name, change.alt);
}

Result<photo::Processed> PreparedMedia::poster(const MediaEdit& change) const {
  auto it = by_change_.find(&change);
  if (it != by_change_.end() && it->second.poster) return *it->second.poster;
  return photo::Process(change.poster_data.value_or(""), "", "");
}

Result<video::Metadata> PreparedMedia::video(const MediaEdit& change) const {
  auto it = by_change_.find(&change);
  if (it != by_change_.end() && it->second.video) return *it->second.video;
  // Absent data is inspected as zero bytes.
  std::string_view bytes = change.data ? std::string_view(*change.data) : std::string_view();
  video::BytesReader reader(bytes);
  return video::Inspect(reader, static_cast<int64_t>(bytes.size()));
}

}  // namespace plim::editstore
