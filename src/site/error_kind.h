// The kinds of load errors that callers tell apart (the development error page advises on
// the fix by kind). A kind is carried as the detail of the error's innermost node:
// as<site::ErrorKind>(err) finds it through any wrapping.
#pragma once

#include <string>

#include "base/error.h"

namespace plim::site {

enum class ErrorKind {
  kLayout,          // a missing layout, a layout or partial selecting one, a layout without {slot}
  kRouteCollision,  // two files that map to the same URL
};

// A plain error with `message` and `kind` as its detail.
inline Error kind_error(ErrorKind kind, std::string message) {
  return Error::with_detail(std::move(message), kind);
}

}  // namespace plim::site
