// Loading the photos a site's content uses into the project's assets.
#include "site/media.h"

#include "photo/process.h"
#include "site/load_steps.h"
#include "sitemedia/photos.h"
#include "sitemedia/storage.h"

namespace plim::site {

Status load_media(Project& p) {
  if (!p.content) return {};
  std::map<std::string, std::string> loaded;  // File -> route of its bytes in asset_data
  size_t total = 0;
  for (const auto& photo : p.content->ImageAssets()) {
    if (!photo) continue;
    // A file shared by several photos is read and counted once, but it is still checked against
    // each photo's record, using the bytes already stored under its route.
    if (auto it = loaded.find(photo->File); it != loaded.end()) {
      if (auto st = photo::CheckBytes(*photo, p.asset_data.at(it->second)); !st)
        return fail(st.error());
      continue;
    }
    auto bytes = sitemedia::read_photo(p.media_root, photo->File);
    if (!bytes) return fail(wrap(bytes.error(), "photo library"));
    if (auto st = photo::CheckBytes(*photo, *bytes); !st) return fail(st.error());
    total += bytes->size();
    // total sums distinct files only. It is tested after each file is added, so the file that
    // crosses the limit fails the load before it is published.
    if (total > static_cast<size_t>(sitemedia::kMaxPhotoStorageBytes))
      return fail("photo library exceeds 64 MiB");
    std::string route = "/media/" + photo->File;
    // assets and asset_data share the route key.
    p.assets[route] = std::string(sitemedia::kMediaDir) + "/" + photo->File;
    p.asset_data[route] = std::move(*bytes);
    loaded[photo->File] = route;
  }
  return {};
}

}  // namespace plim::site
