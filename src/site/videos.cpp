// The videos of a loaded project: opening them at load time and serving them.
#include "site/videos.h"

#include <chrono>
#include <map>
#include <memory>

#include "httpd/serve_content.h"
#include "site/project.h"

namespace plim::site {
namespace {

constexpr auto kVideoWriteTime = std::chrono::seconds(180);

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

Status loadVideos(Project& p) {
  // Handles are collected here first, so an error closes every one of them on the way out.
  std::map<std::string, std::shared_ptr<const VideoAsset>> videos;
  int64_t total = 0;
  for (const auto& record : p.Content->VideoAssets()) {
    std::string path = "/media/" + record->File;
    if (auto it = videos.find(path); it != videos.end()) {
      if (auto st = CheckVideo(it->second->file, *record); !st) return st;
      continue;
    }
    auto file = OpenVideo(p.MediaRoot, record->File);
    if (!file) return fail(file.error());
    // The status is taken before the check, so a change made while checking shows at serving.
    auto info = file->stat();
    if (!info) return fail(info.error());
    if (auto st = CheckVideo(*file, *record); !st) return st;
    total += info->st_size;
    if (total > kMaxSiteVideoBytes) return fail("video library exceeds 64 MiB");
    auto asset = std::make_shared<VideoAsset>();
    asset->file = std::move(*file);
    asset->info = *info;
    asset->name = record->File;
    videos.emplace(path, std::move(asset));
  }
  for (const auto& [path, asset] : videos) p.Assets[path] = "plim/media/" + asset->name;
  p.videos = std::move(videos);
  return {};
}

bool serveVideo(const Project& p, httpd::Request& r, httpd::ResponseWriter& w) {
  auto it = p.videos.find(r.path);
  if (it == p.videos.end()) return false;
  const VideoAsset& v = *it->second;
  auto now = v.file.stat();
  if (!now || now->st_size != v.info.st_size || !same_time(now->st_mtim, v.info.st_mtim)) {
    httpd::http_error(w, "Video unavailable.", 503);
    return true;
  }
  auto& h = w.headers();
  h.set("Content-Type", "video/mp4");
  h.set("X-Content-Type-Options", "nosniff");
  h.set("ETag", "\"" + v.name.substr(0, 64) + "\"");
  h.set("Cache-Control", "public, max-age=31536000, immutable");
  w.set_write_deadline(httpd::ResponseWriter::Clock::now() + kVideoWriteTime);
  httpd::serve_content(r, w, v.name, std::nullopt,
                       httpd::FileContent(v.file.fd(), static_cast<uint64_t>(now->st_size)));
  return true;
}

}  // namespace plim::site
