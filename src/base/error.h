// Error values and Result.
//
// An Error is an immutable chain of nodes. Each node has its full message text, an optional
// cause (the error it wraps), an optional typed detail (for example a SourceError) and an
// optional errno. Errors are cheap to copy (one shared pointer) and safe to share across
// threads. No exception crosses a module boundary: operations return Result<T>.
//
//   wrap(cause, "open x")   -> "open x: <cause message>", unwraps to cause
//   is(err, sentinel)       -> true if any node of err's chain is the sentinel's node
//   as<T>(err)              -> the first typed detail of type T in the chain, or nullptr
//   is_not_exist(err)       -> true if any node carries ENOENT
#pragma once

#include <any>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace plim {

class Error {
 public:
  // A plain error with a message and nothing below it.
  explicit Error(std::string message);

  // The message: for a wrapped error it already contains the causes' text.
  [[nodiscard]] const std::string& message() const { return node_->text; }
  // The wrapped error, or nullptr-like empty optional when this error wraps nothing.
  [[nodiscard]] const Error* cause() const { return node_->cause ? &*node_->cause : nullptr; }
  // errno carried by this node (0 when none).
  [[nodiscard]] int sys_errno() const { return node_->err_no; }

  // An error with a message of its own whose cause is `cause` ("%s: %w" or any other form
  // where the caller already formatted the cause into `message`).
  static Error with_cause(std::string message, Error cause);
  // An error carrying an errno: message "<what>: <strerror>".
  static Error from_errno(int err_no, std::string_view what);
  // An error carrying a typed detail value, found later by as<T>().
  template <class T>
  static Error with_detail(std::string message, T detail, std::optional<Error> cause = {}) {
    Error e(std::move(message));
    auto n = std::make_shared<Node>(*e.node_);
    n->detail = std::move(detail);
    if (cause) n->cause = std::make_shared<Error>(std::move(*cause));
    e.node_ = std::move(n);
    return e;
  }

  // Identity: two Errors are the same error when they share their node (sentinels).
  [[nodiscard]] bool same(const Error& other) const { return node_ == other.node_; }
  [[nodiscard]] const std::any& detail() const { return node_->detail; }

 private:
  struct Node {
    std::string text;
    std::shared_ptr<const Error> cause;
    std::any detail;
    int err_no = 0;
  };
  std::shared_ptr<const Node> node_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
template <class... Args>
std::unexpected<Error> failf(fmt::format_string<Args...> f, Args&&... args) {
  return std::unexpected<Error>(Error(fmt::format(f, std::forward<Args>(args)...)));
}
inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

// "context: cause" with cause kept in the chain.
Error wrap(const Error& cause, std::string_view context);
// Like wrap, but the caller gives the whole message text (for "%s: %w" forms where the
// cause is not at the end, or a different separator is needed).
inline Error wrap_as(const Error& cause, std::string message) {
  return Error::with_cause(std::move(message), cause);
}

bool is(const Error& err, const Error& target);
bool is_not_exist(const Error& err);

template <class T>
const T* as(const Error& err) {
  for (const Error* e = &err; e != nullptr; e = e->cause()) {
    if (const T* v = std::any_cast<T>(&e->detail())) return v;
  }
  return nullptr;
}

}  // namespace plim

template <>
struct fmt::formatter<plim::Error> : fmt::formatter<std::string_view> {
  auto format(const plim::Error& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};
