// The route that streams a loaded project's videos.
#include "devserver/video_route.h"

#include <chrono>
#include <map>
#include <memory>

#include "httpd/serve_content.h"
#include "site/project.h"

namespace plim::devserver {
namespace {

// Time allowed for writing a video, applied below as a fresh write deadline for each video answer.
constexpr auto kVideoWriteTime = std::chrono::seconds(180);

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool serve_video(const site::Project& p, httpd::Request& r, httpd::ResponseWriter& w) {
  auto it = p.videos.find(r.path);
  if (it == p.videos.end()) return false;
  const sitemedia::VideoAsset& v = *it->second;
  auto now = v.file.stat();
  // Size and modification time, to the nanosecond, are compared with what was recorded at load, so
  // a file edited or replaced since is answered 503 instead of bytes that may not match its ETag.
  if (!now || now->st_size != v.info.st_size || !same_time(now->st_mtim, v.info.st_mtim)) {
    httpd::http_error(w, "Video unavailable.", 503);
    return true;
  }
  auto& h = w.headers();
  h.set("Content-Type", "video/mp4");
  h.set("X-Content-Type-Options", "nosniff");
  // The ETag is the first 64 characters of the name, in quotes.
  h.set("ETag", "\"" + v.name.substr(0, 64) + "\"");
  h.set("Cache-Control", "public, max-age=31536000, immutable");
  w.set_write_deadline(httpd::ResponseWriter::Clock::now() + kVideoWriteTime);
  httpd::serve_content(r, w, v.name, std::nullopt,
                       httpd::FileContent(v.file.fd(), static_cast<uint64_t>(now->st_size)));
  return true;
}

}  // namespace plim::devserver
