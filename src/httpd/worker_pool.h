// The threads that run handlers, apart from the server's I/O threads.
//
// The pool starts `min` threads and adds one whenever a task arrives while every thread is
// busy, up to `max`; past that tasks wait in order. Threads live until the pool is destroyed,
// which runs every queued task first and then joins them. submit() may be called from any
// thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace plim::httpd::detail {

class WorkerPool {
 public:
  WorkerPool(size_t min, size_t max);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::move_only_function<void()> task);

 private:
  void run();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::move_only_function<void()>> tasks_;
  std::vector<std::thread> threads_;
  size_t max_;
  size_t idle_ = 0;
  bool stop_ = false;
};

}  // namespace plim::httpd::detail
