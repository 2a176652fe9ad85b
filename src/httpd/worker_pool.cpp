#include "httpd/worker_pool.h"

namespace plim::httpd::detail {

WorkerPool::WorkerPool(size_t min, size_t max) : max_(max < 1 ? 1 : max) {
  std::lock_guard lock(mu_);
  for (size_t i = 0; i < min && i < max_; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::submit(std::move_only_function<void()> task) {
  std::unique_lock lock(mu_);
  tasks_.push_back(std::move(task));
  if (idle_ < tasks_.size() && threads_.size() < max_) {
    threads_.emplace_back([this] { run(); });
    return;
  }
  lock.unlock();
  cv_.notify_one();
}

void WorkerPool::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    cv_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
    --idle_;
    if (tasks_.empty()) return;  // stopping and nothing left
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // release captures before taking the lock again
    lock.lock();
  }
}

}  // namespace plim::httpd::detail
