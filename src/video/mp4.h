// MP4 inspection: checks that a file is a web-ready MP4 and reports its facts.
//
// Accepted: one H.264 video track (8-bit Baseline, Main or High profile, 1 to 8192 pixels
// each way), at most one AAC-LC audio track, metadata ("moov") ahead of the media data
// ("mdat"), no fragments, no external data references, 1 to 26214400 bytes. Inspection walks
// the boxes and sample tables through bounded reads and never decodes video; the media data
// is read only once, for the SHA-256 digest that names the file.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "video/reader.h"
#include "video/record.h"

namespace plim::video {

// Checks the `size` bytes readable through `r` and returns their Metadata. The first failed
// rule is returned as an error with a message for the site developer (for example
// "choose an optimized MP4 up to 25 MiB", "export an MP4 with web optimization (fast start)
// enabled", "use H.264 video in MP4, not HEVC or other codecs"); read errors of `r` are
// returned unchanged. `r` may be used by other threads at the same time.
Result<Metadata> Inspect(const Reader& r, int64_t size);

}  // namespace plim::video
