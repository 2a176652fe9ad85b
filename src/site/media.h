// The managed media a loaded project publishes: the photos and videos its content uses.
#pragma once

#include <string>

#include "base/error.h"
#include "site/project.h"

namespace plim::site {

// Loads and checks (media::CheckBytes) every photo the content uses, each file once, and
// publishes it as the asset "/media/<File>" with path "plim/media/<File>" and its bytes
// (reads from p.media_root). Errors: "photo library: <read error>", check errors, "photo
// library exceeds 64 MiB" (distinct files together).
Status load_media(Project& p);

// Opens and checks every video the project's content uses (libraries and entries, archived
// included) into p.videos under "/media/<File>" and lists each path in p.assets as
// "plim/media/<File>". A video used twice is opened once and checked against each record.
// Errors: those of sitemedia::open_video and sitemedia::check_video, "video library exceeds
// 64 MiB". On an error no handle stays open and the project is unchanged.
Status load_videos(Project& p);

// Installs the videos referenced by the content file of the site folder `target` from
// <source>/plim/media into <target>/plim/media (deployment staging). Content file errors
// are returned.
Status stage_videos(const std::string& source, const std::string& target);

}  // namespace plim::site
