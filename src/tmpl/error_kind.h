// The kinds of template errors that callers tell apart (the development error page advises
// on the fix by kind). A kind is carried as the detail of the error's innermost node:
// as<tmpl::ErrorKind>(err) finds it through any wrapping.
#pragma once

#include <string>

#include "base/error.h"

namespace plim::tmpl {

enum class ErrorKind {
  kUnclosedConditional,  // an {#if} or {#unless} without its closing directive
  kMissingPartial,       // {render x} names no partial
  kLayoutSlot,           // {slot} outside a layout
  kSnipNesting,          // a multisnip nested in another or in a loop
  kSyntax,               // an unsupported expression or an unclosed directive
};

// A plain error with `message` and `kind` as its detail.
inline Error kind_error(ErrorKind kind, std::string message) {
  return Error::with_detail(std::move(message), kind);
}

}  // namespace plim::tmpl
