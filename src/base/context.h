// Context: cancellation and deadlines shared by a tree of operations.
//
// A Context is a cheap handle (shared state). Cancelling a context cancels all its children.
// Any thread may cancel or query a context. Long work checks done() or waits with
// wait_for(); blocking code can register a callback with on_cancel() to interrupt itself
// (close a socket, kill a child process).
//
// err() is "context canceled" after cancel() and "context deadline exceeded" after the
// deadline; both are fixed error values that callers compare with is().
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/error.h"

namespace plim {

const Error& canceled_error();
const Error& deadline_exceeded_error();

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // A root context that is never cancelled unless cancel() is called on it.
  static Context background();

  // A child that is cancelled with its parent or by its own cancel().
  [[nodiscard]] Context with_cancel() const;
  // A child that is also cancelled when `timeout` has passed.
  [[nodiscard]] Context with_timeout(Clock::duration timeout) const;

  void cancel() const;
  [[nodiscard]] bool done() const;
  // The reason this context ended, or nullopt while it is live.
  [[nodiscard]] std::optional<Error> err() const;
  [[nodiscard]] std::optional<Clock::time_point> deadline() const;

  // Waits until the context ends or `d` passes; returns true if the context ended.
  bool wait_for(Clock::duration d) const;
  // Waits until the context ends.
  void wait() const;

  // Runs `fn` once when the context ends (at once, on this thread, if it already has).
  // The returned handle unregisters the callback when destroyed.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept = default;
    Registration& operator=(Registration&&) noexcept = default;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

   private:
    friend class Context;
    std::weak_ptr<struct ContextState> state_;
    uint64_t id_ = 0;
  };
  [[nodiscard]] Registration on_cancel(std::function<void()> fn) const;

 private:
  explicit Context(std::shared_ptr<struct ContextState> s) : state_(std::move(s)) {}
  std::shared_ptr<struct ContextState> state_;
};

// Installs handling of SIGINT and SIGTERM for the whole process: the first signal cancels
// `ctx`; a second one ends the process with the default action. Must be called before any
// other thread starts (the signals are blocked in every thread and taken by one waiter).
void cancel_on_signals(const Context& ctx);

}  // namespace plim
