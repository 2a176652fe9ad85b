/*
 * Builds Error chains: each factory starts from the plain node the constructor makes, copies it
 * into a new node, adds a cause or an errno and swaps that in, so a node is never changed once
 * another Error may share it. is and is_not_exist walk the chain through cause() from the outer
 * error to the innermost one and stop at the first match.
 */
#include "base/error.h"

#include <cerrno>
#include <cstring>

namespace plim {

Error::Error(std::string message) {
  auto n = std::make_shared<Node>();
  n->text = std::move(message);
  node_ = std::move(n);
}

Error Error::with_cause(std::string message, Error cause) {
  Error e(std::move(message));
  auto n = std::make_shared<Node>(*e.node_);
  n->cause = std::make_shared<Error>(std::move(cause));
  e.node_ = std::move(n);
  return e;
}

Error Error::from_errno(int err_no, std::string_view what) {
  // System messages are written in lower case, like every other lower-layer message.
  std::string text = std::strerror(err_no);
  // Lower-cases the first letter only when the second is not upper case too, so "No such file or
  // directory" becomes "no such file or directory" while a leading all-capitals word is left
  // alone.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  Error e(what.empty() ? text : fmt::format("{}: {}", what, text));
  auto n = std::make_shared<Node>(*e.node_);
  n->err_no = err_no;
  e.node_ = std::move(n);
  return e;
}

Error wrap(const Error& cause, std::string_view context) {
  // The cause's message is copied into the new text, so message() alone reads as the whole chain,
  // while the cause itself is still kept for is() and as().
  return Error::with_cause(fmt::format("{}: {}", context, cause.message()), cause);
}

bool is(const Error& err, const Error& target) {
  for (const Error* e = &err; e != nullptr; e = e->cause()) {
    if (e->same(target)) return true;
  }
  return false;
}

bool is_not_exist(const Error& err) {
  for (const Error* e = &err; e != nullptr; e = e->cause()) {
    if (e->sys_errno() == ENOENT) return true;
  }
  return false;
}

}  // namespace plim
