// The kinds of scan errors that callers tell apart (the development error page advises on
// the fix by kind). A kind is carried as the detail of the error's innermost node:
// as<sitescan::ErrorKind>(err) finds it through any wrapping.
#pragma once

#include <string>

#include "base/error.h"

namespace plim::sitescan {

enum class ErrorKind {
  kSnipNesting,    // snip regions or multisnips nested, unclosed or without closing tags
  kLayoutSetting,  // a page's layout setting is unknown, repeated or not a layout path
  kSnipDirective,  // template directives inside snip content
};

// A plain error with `message` and `kind` as its detail.
inline Error kind_error(ErrorKind kind, std::string message) {
  return Error::with_detail(std::move(message), kind);
}

}  // namespace plim::sitescan
