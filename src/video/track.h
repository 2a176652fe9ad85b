// The check of one "trak" box of a file being inspected.
#pragma once

#include "base/error.h"
#include "video/boxes.h"
#include "video/reader.h"

namespace plim::video {

inline constexpr int kMaxDimension = 8192;

// What the tracks checked so far have found.
struct Tracks {
  bool audio = false;
  bool video = false;
  int width = 0;
  int height = 0;
  double duration = 0;  // seconds
};

// Checks the track `trak` (handler, data reference, codec entry, duration for video, sample
// tables against `mdat`) and records it in `found`; a second audio or video track fails.
Status checkTrack(const Reader& r, const Box& trak, const Box& mdat, Tracks& found);

}  // namespace plim::video
