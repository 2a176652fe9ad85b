// The videos of a loaded project, opened at load time, and deployment staging.
#include <map>
#include <memory>

#include "site/content.h"
#include "site/load_steps.h"
#include "site/media.h"
#include "sitemedia/storage.h"
#include "sitemedia/videos.h"

namespace plim::site {

Status load_videos(Project& p) {
  // Handles are collected here first, so an error closes every one of them on the way out.
  std::map<std::string, std::shared_ptr<const sitemedia::VideoAsset>> videos;
  int64_t total = 0;
  for (const auto& record : p.content->VideoAssets()) {
    std::string path = "/media/" + record->File;
    if (auto it = videos.find(path); it != videos.end()) {
      if (auto st = sitemedia::check_video(it->second->file, *record); !st) return st;
      continue;
    }
    auto file = sitemedia::open_video(p.media_root, record->File);
    if (!file) return fail(file.error());
    // The status is taken before the check, so a change made while checking shows at serving.
    auto info = file->stat();
    if (!info) return fail(info.error());
    if (auto st = sitemedia::check_video(*file, *record); !st) return st;
    total += info->st_size;
    if (total > sitemedia::kMaxVideoStorageBytes) return fail("video library exceeds 64 MiB");
    auto asset = std::make_shared<sitemedia::VideoAsset>();
    asset->file = std::move(*file);
    asset->info = *info;
    asset->name = record->File;
    videos.emplace(path, std::move(asset));
  }
  for (const auto& [path, asset] : videos)
    p.assets[path] = std::string(sitemedia::kMediaDir) + "/" + asset->name;
  p.videos = std::move(videos);
  return {};
}

Status stage_videos(const std::string& source, const std::string& target) {
  auto root = fsafe::Root::open(target);
  if (!root) return fail(root.error());
  auto store = read_snip_store(*root);
  if (!store) return fail(store.error());
  return sitemedia::install_videos(source + "/" + std::string(sitemedia::kMediaDir),
                                   target + "/" + std::string(sitemedia::kMediaDir), *store);
}

}  // namespace plim::site
