/*
 * Runs jobs on one worker thread that the first enqueue starts. Jobs wait in a deque guarded by
 * mu_, and each job runs with the lock released. wake_ signals new work or shutdown, and idle_
 * releases wait_idle once the deque is empty and no job is running.
 */
#include "owner/delivery_queue.h"

#include <utility>

namespace plim::owner {

DeliveryQueue::DeliveryQueue(size_t capacity) : capacity_(capacity) {}

DeliveryQueue::~DeliveryQueue() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool DeliveryQueue::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    if (stopping_ || jobs_.size() >= capacity_) return false;
    jobs_.push_back(std::move(job));
    // The worker is started under the lock, so two first enqueues cannot both start one.
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
  }
  wake_.notify_one();
  return true;
}

bool DeliveryQueue::wait_idle(std::chrono::steady_clock::duration limit) {
  std::unique_lock lock(mu_);
  return idle_.wait_for(lock, limit, [this] { return jobs_.empty() && !running_; });
}

void DeliveryQueue::work() {
  std::unique_lock lock(mu_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    // Because of the wait predicate, a stopping worker still drains the queued jobs and returns
    // only when none remain.
    if (jobs_.empty()) return;  // stopping, nothing left
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    running_ = true;
    lock.unlock();
    job();
    job = nullptr;  // what the job holds goes before the queue counts as idle
    lock.lock();
    running_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
}

DeliveryQueue& delivery_queue() {
  static auto* queue = new DeliveryQueue();
  return *queue;
}

}  // namespace plim::owner
