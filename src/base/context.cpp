/*
 * Implements Context handles over shared ContextState: each state ends once, recording its first
 * reason, waking waiters, running registered callbacks and ending its children. Parents keep weak
 * links to children, and timers hold weak pointers, so neither keeps a finished subtree alive.
 * with_timeout builds on with_cancel and adds a deadline thread. cancel_on_signals links process
 * signals to one context.
 */
#include "base/context.h"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace plim {

const Error& canceled_error() {
  static const Error e("context canceled");
  return e;
}

const Error& deadline_exceeded_error() {
  static const Error e("context deadline exceeded");
  return e;
}

// Callbacks are keyed by id so a Registration can remove its own entry; children are weak so a
// parent never owns them.
struct ContextState : std::enable_shared_from_this<ContextState> {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Error> err;
  std::optional<Context::Clock::time_point> deadline;
  std::map<uint64_t, std::function<void()>> callbacks;
  uint64_t next_id = 1;
  std::vector<std::weak_ptr<ContextState>> children;
  std::jthread timer;

  // Only the first reason is kept. Callbacks and children are taken out under the lock and run
  // after it is released, so a callback may query or cancel contexts without deadlocking on `mu`.
  void finish(const Error& reason) {
    std::map<uint64_t, std::function<void()>> cbs;
    std::vector<std::weak_ptr<ContextState>> kids;
    {
      std::lock_guard lock(mu);
      if (err) return;
      err = reason;
      cbs.swap(callbacks);
      kids.swap(children);
    }
    cv.notify_all();
    for (auto& [id, fn] : cbs) fn();
    for (auto& w : kids) {
      if (auto k = w.lock()) k->finish(reason);
    }
  }

  // When the last reference drops on the timer thread itself, joining would wait on that same
  // thread, so the thread is detached instead.
  ~ContextState() {
    if (timer.joinable()) {
      timer.request_stop();
      if (timer.get_id() == std::this_thread::get_id()) timer.detach();
    }
  }
};

Context Context::background() { return Context(std::make_shared<ContextState>()); }

Context Context::with_cancel() const {
  auto child = std::make_shared<ContextState>();
  std::optional<Error> parent_err;
  {
    std::lock_guard lock(state_->mu);
    // A child starts with its parent's deadline, so deadline() reports the earliest one in the
    // chain.
    child->deadline = state_->deadline;
    if (state_->err) {
      parent_err = state_->err;
    } else {
      // Children that are gone are dropped as the list doubles, so a long-lived parent
      // with many short-lived children stays small.
      auto& kids = state_->children;
      // Pruning runs only when the size is a power of two of at least 16 (16, 32, 64...), which
      // keeps the extra work proportional to the number of insertions.
      if (kids.size() >= 16 && (kids.size() & (kids.size() - 1)) == 0) {
        std::erase_if(kids, [](const std::weak_ptr<ContextState>& w) { return w.expired(); });
      }
      kids.push_back(child);
    }
  }
  // A parent that has already ended ends the new child at once, with the same reason, outside the
  // parent's lock.
  if (parent_err) child->finish(*parent_err);
  return Context(child);
}

Context Context::with_timeout(Clock::duration timeout) const {
  Context c = with_cancel();
  auto at = Clock::now() + timeout;
  {
    std::lock_guard lock(c.state_->mu);
    // A timeout later than the inherited deadline leaves the earlier deadline in place.
    if (!c.state_->deadline || at < *c.state_->deadline) c.state_->deadline = at;
  }
  std::weak_ptr<ContextState> weak = c.state_;
  c.state_->timer = std::jthread([weak, at](std::stop_token st) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate is always false, so the wait returns only at `at` or on a stop request; a stop
    // means the state is being destroyed and nothing is finished.
    if (!cv.wait_until(lock, st, at, [] { return false; })) {
      if (st.stop_requested()) return;
      if (auto s = weak.lock()) s->finish(deadline_exceeded_error());
    }
  });
  return c;
}

void Context::cancel() const { state_->finish(canceled_error()); }

bool Context::done() const {
  std::lock_guard lock(state_->mu);
  return state_->err.has_value();
}

std::optional<Error> Context::err() const {
  std::lock_guard lock(state_->mu);
  return state_->err;
}

std::optional<Context::Clock::time_point> Context::deadline() const {
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

bool Context::wait_for(Clock::duration d) const {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, d, [&] { return state_->err.has_value(); });
}

void Context::wait() const {
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return state_->err.has_value(); });
}

// If the context has already ended, `fn` runs here and the returned Registration is empty, so its
// destructor removes nothing.
Context::Registration Context::on_cancel(std::function<void()> fn) const {
  Registration r;
  {
    std::lock_guard lock(state_->mu);
    if (!state_->err) {
      r.state_ = state_;
      r.id_ = state_->next_id++;
      state_->callbacks.emplace(r.id_, std::move(fn));
      return r;
    }
  }
  fn();
  return r;
}

// Erasing an id that finish() has already taken out does nothing.
Context::Registration::~Registration() {
  if (auto s = state_.lock()) {
    std::lock_guard lock(s->mu);
    s->callbacks.erase(id_);
  }
}

// Threads started after this call inherit the blocked mask, so only the sigwait thread receives
// SIGINT and SIGTERM.
void cancel_on_signals(const Context& ctx) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, ctx] {
    int sig = 0;
    sigwait(&set, &sig);
    ctx.cancel();
    sigwait(&set, &sig);
    // A second signal: the user insists. Restore the default action and deliver it.
    signal(sig, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
  }).detach();
}

}  // namespace plim
