// The session file decoder: no crash, and a file that decodes and validates is written back
// in a form that reads back to the same sessions and encodes to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "owner/session_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plim::owner;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto stored = decode_sessions(text);
  if (!stored) return 0;
  auto sessions = validate_sessions(*stored);
  if (!sessions) return 0;
  std::string once = encode_sessions(*sessions);
  auto again = decode_sessions(once);
  if (!again) std::abort();
  auto valid = validate_sessions(*again);
  if (!valid || encode_sessions(*valid) != once) std::abort();
  return 0;
}
