#include "httpd/worker_pool.h"

namespace plim::httpd::detail {

WorkerPool::WorkerPool(size_t min, size_t max, Clock::duration stall)
    : max_(max < 1 ? 1 : max), stall_(stall) {
  std::lock_guard lock(mu_);
  for (size_t i = 0; i < std::max<size_t>(min, 1) && i < max_; ++i) {
    threads_.emplace_back([this] { run(); });
  }
  watcher_ = std::thread([this] { watch(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  watch_cv_.notify_all();
  watcher_.join();
  for (auto& t : threads_) t.join();
}

void WorkerPool::submit(std::move_only_function<void()> task) {
  std::unique_lock lock(mu_);
  tasks_.push_back(Task{std::move(task), Clock::now()});
  bool wake = idle_ > 0;
  // More tasks than idle threads: some may wait, so the watcher must be awake to see it.
  bool wake_watcher = watcher_parked_ && tasks_.size() > idle_;
  lock.unlock();
  if (wake) cv_.notify_one();
  if (wake_watcher) watch_cv_.notify_one();
}

void WorkerPool::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    cv_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
    --idle_;
    if (tasks_.empty()) return;  // stopping and nothing left
    auto task = std::move(tasks_.front().fn);
    tasks_.pop_front();
    last_start_ = Clock::now();
    lock.unlock();
    task();
    task = nullptr;  // release captures before taking the lock again
    lock.lock();
  }
}

void WorkerPool::watch() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    if (tasks_.empty()) {
      watcher_parked_ = true;  // nothing waits: sleep until a task finds every thread busy
      watch_cv_.wait(lock);
      watcher_parked_ = false;
      continue;
    }
    watch_cv_.wait_for(lock, stall_);
    if (stop_ || tasks_.empty() || threads_.size() >= max_) continue;
    auto now = Clock::now();
    if (now - tasks_.front().queued >= stall_ && now - last_start_ >= stall_) {
      threads_.emplace_back([this] { run(); });
    }
  }
}

}  // namespace plim::httpd::detail
