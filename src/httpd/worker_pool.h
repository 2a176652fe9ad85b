// The threads that run handlers, apart from the server's I/O threads.
//
// The pool starts `min` threads. Handlers may block for long (a slow client downloading a
// video), so a watcher adds a thread, up to `max`, whenever tasks wait and no thread has
// started one for `stall`: every thread is stuck. A long queue that is moving does not grow
// the pool: extra threads on a small machine only add context switches. Threads live until the pool
// is destroyed, which runs every queued task first and then joins them. submit() may be called from
// any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace plim::httpd::detail {

class WorkerPool {
 public:
  using Clock = std::chrono::steady_clock;

  WorkerPool(size_t min, size_t max, Clock::duration stall = std::chrono::milliseconds(5));
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::move_only_function<void()> task);

 private:
  struct Task {
    std::move_only_function<void()> fn;
    Clock::time_point queued;
  };
  void run();
  void watch();

  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable watch_cv_;
  std::deque<Task> tasks_;            // guarded by mu_
  std::vector<std::thread> threads_;  // guarded by mu_
  std::thread watcher_;
  const size_t max_;
  const Clock::duration stall_;
  size_t idle_ = 0;               // guarded by mu_
  Clock::time_point last_start_;  // guarded by mu_: when a thread last took a task
  bool stop_ = false;             // guarded by mu_
  bool watcher_parked_ = false;   // guarded by mu_
};

}  // namespace plim::httpd::detail
