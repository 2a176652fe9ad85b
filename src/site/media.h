// Staging the managed media of a site folder for a deployment. Loading the photos and videos
// a project's content uses is a step of the loader (load_steps.h).
#pragma once

#include <string>

#include "base/error.h"

namespace plim::site {

// Installs the videos referenced by the content file of the site folder `target` from
// <source>/plim/media into <target>/plim/media (deployment staging). Content file errors
// are returned.
Status stage_videos(const std::string& source, const std::string& target);

}  // namespace plim::site
