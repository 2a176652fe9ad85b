// The sample-table check of one track.
#pragma once

#include "base/error.h"
#include "video/boxes.h"
#include "video/reader.h"

namespace plim::video {

inline constexpr size_t kMaxTableBytes = 2097152;
inline constexpr uint32_t kMaxSamples = 1000000;
inline constexpr uint32_t kMaxChunkMappings = 100000;
inline constexpr uint32_t kMaxChunks = 1000000;
inline constexpr uint32_t kMaxTimings = 1000000;

// Checks that the sample sizes (stsz), chunk mapping (stsc), chunk offsets (stco or co64)
// and timing (stts) of the track's `stbl` agree with each other and that every sample lies
// in the body of `mdat`. Errors: "invalid MP4 sample sizes", "invalid MP4 sample count",
// "invalid MP4 chunk mapping", "invalid MP4 chunk offsets", "invalid MP4 sample mapping",
// "empty MP4 sample", "MP4 samples fall outside media data", "MP4 sample count mismatch",
// "invalid MP4 sample timing", "MP4 timing sample count mismatch", and the errors of the box
// lookups and reads.
Status validateSamples(const Reader& r, const Box& stbl, const Box& mdat);

}  // namespace plim::video
