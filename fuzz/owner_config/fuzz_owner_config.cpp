// Feeds arbitrary configuration text to the owner rewrite of `plim admin`: the first line is
// the address, the rest the configuration. Checks that a rewritten configuration parses as
// an object whose admin.emails lists the address, and that adding the same address to it
// again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <boost/json/value.hpp>

#include "jsonx/parse.h"
#include "owner/add_admin.h"
#include "site/access.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t nl = text.find('\n');
  if (nl == std::string_view::npos) return 0;
  plim::site::AdminAccess one{{std::string(text.substr(0, nl))}, 30};
  if (!one.validate()) return 0;
  const std::string& address = one.emails.front();

  auto out = plim::owner::config_with_owner(text.substr(nl + 1), address);
  if (!out || !*out) return 0;
  auto parsed = plim::jsonx::parse(**out);
  if (!parsed || !parsed->is_object() || (*out)->back() != '\n') std::abort();
  const auto* admin = parsed->as_object().if_contains("admin");
  if (admin == nullptr || !admin->is_object()) std::abort();
  const auto* emails = admin->as_object().if_contains("emails");
  if (emails == nullptr || !emails->is_array() || emails->as_array().empty() ||
      emails->as_array().back() != boost::json::value(address))
    std::abort();
  auto again = plim::owner::config_with_owner(**out, address);
  if (!again || *again) std::abort();
  return 0;
}
