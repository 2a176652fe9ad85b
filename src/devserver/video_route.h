// The route that streams a loaded project's videos.
#pragma once

#include "httpd/request.h"
#include "httpd/response.h"
#include "site/project.h"

namespace plim::devserver {

// Answers a request for one of the project's videos and returns true; returns false (and
// writes nothing) for any other path. A file whose size or modification time changed since
// loading is answered 503 "Video unavailable.". Otherwise the answer is video/mp4 with the
// digest as ETag, immutable caching, byte ranges, conditionals and HEAD, and the write
// deadline is moved to 180 seconds from now. Safe to call from many threads at once.
bool serve_video(const site::Project& p, httpd::Request& r, httpd::ResponseWriter& w);

}  // namespace plim::devserver
