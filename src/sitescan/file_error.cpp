/*
 * Prefixes an error with its template name unless the message already begins with it.
 */
#include "sitescan/file_error.h"

#include <string>

#include "base/text.h"

namespace plim::sitescan {

Error in_file(const Error& err, std::string_view file) {
  if (has_prefix(err.message(), std::string(file) + ":")) return err;
  return wrap(err, file);
}

}  // namespace plim::sitescan
