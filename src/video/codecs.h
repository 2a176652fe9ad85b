// Checks of the codec configurations inside MP4 sample entries.
#pragma once

#include <cstdint>
#include <string_view>

namespace plim::video {

// True for an avcC body that describes 8-bit 4:2:0 H.264 in the Baseline (66), Main (77) or
// High (100) profile with at least one sequence and one picture parameter set, every length
// inside the body and nothing after the last field.
bool validAVC(std::string_view b);

// One MPEG-4 descriptor at the start of `b`: the tag byte, an expandable size of 1 to 4
// bytes (7 bits each, most significant first, a set top bit announcing another byte), then
// `size` bytes of body that must all be present.
struct Descriptor {
  uint8_t tag = 0;
  std::string_view body;
  std::string_view rest;  // what follows the body
  bool ok = false;
};
Descriptor descriptor(std::string_view b);

// True for an esds body whose decoder configuration is MPEG-4 audio with an AAC-LC
// specific configuration (sampling frequency index below 13, 1 to 7 channels).
bool validAAC(std::string_view b);

}  // namespace plim::video
