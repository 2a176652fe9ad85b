// Media types as in Content-Type and Content-Disposition values.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace plim::httpd {

struct MediaType {
  std::string type;  // lower-cased ("multipart/form-data", "form-data")
  std::vector<std::pair<std::string, std::string>> params;  // names lower-cased

  // The value of parameter `name` (lower-case), or "".
  [[nodiscard]] std::string_view param(std::string_view name) const;
};

// Parses `type/subtype; name=value; name="quoted \"value\""`. A disposition value such as
// "form-data; name=x" (no slash) is accepted too. Fails with "mime: invalid media parameter"
// or "mime: no media type" and rejects duplicate parameter names.
Result<MediaType> parse_media_type(std::string_view v);

}  // namespace plim::httpd
