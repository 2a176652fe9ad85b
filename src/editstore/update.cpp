/*
 * Wraps an owner-facing media problem as an Error with a typed MediaValidationError detail, and
 * reads that detail back.
 */
#include "editstore/update.h"

namespace plim::editstore {

Error media_validation_error(std::string message) {
  // The message is copied first because it is moved into the detail, and the order in which
  // arguments are evaluated is unspecified.
  std::string text = message;
  return Error::with_detail(std::move(text), MediaValidationError{std::move(message)});
}

const MediaValidationError* as_media_validation_error(const Error& err) {
  return as<MediaValidationError>(err);
}

}  // namespace plim::editstore
