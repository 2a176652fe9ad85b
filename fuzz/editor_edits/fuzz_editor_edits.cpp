// The page edit and theme edit decoders: no crash, and a decoded page edit written in the
// editor context's form decodes to the same edit again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "editor/edit_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)plim::editor::decode_theme_edit(text);
  auto edit = plim::editor::decode_page_edit(text);
  if (!edit) return 0;
  edit->media.clear();  // the context form sends no media
  std::string once = plim::editor::encode_page_edit(*edit);
  auto again = plim::editor::decode_page_edit(once);
  if (!again || plim::editor::encode_page_edit(*again) != once) std::abort();
  return 0;
}
