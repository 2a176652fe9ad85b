// Naming the template an error belongs to, once.
#pragma once

#include <string_view>

#include "base/error.h"

namespace plim::sitescan {

// `err` in the context of the template `file`: "file: <message>", or `err` itself when its
// message already begins with "file:" (a source error of that file, or a scan error that
// named it), so that no message names the same file twice.
Error in_file(const Error& err, std::string_view file);

}  // namespace plim::sitescan
