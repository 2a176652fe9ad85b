// Feeds arbitrary bytes to the multipart/form-data reader as a request body with a fixed
// boundary, with small limits so that spilling to temporary files is exercised too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "httpd/multipart.h"
#include "httpd/request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plim::httpd::Request r;
  r.method = "POST";
  r.headers.set("Content-Type", "multipart/form-data; boundary=\"b-1\"");
  r.body = plim::httpd::string_body(std::string(reinterpret_cast<const char*>(data), size));
  r.content_length = size;
  plim::httpd::MultipartOptions o;
  o.max_memory = 64;
  o.max_value_bytes = 256;
  o.max_parts = 16;
  o.max_part_header_bytes = 512;
  auto form = plim::httpd::read_multipart_form(r, o);
  if (form) {
    for (const auto& f : form->files) {
      auto bytes = f.read_all(f.size);
      if (!bytes || bytes->size() != f.size) __builtin_trap();
    }
  }
  return 0;
}
