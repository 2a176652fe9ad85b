// The queue that sends sign-in codes: jobs run one at a time, in order, on one long-lived
// worker thread, so that a code request hands its work over and answers at once, whatever
// the job will do.
//
// A code request for an owner and one for an unknown address enqueue the same kind of job
// (the second sends nothing), so the request thread does the same work on both paths and
// the answer's timing does not tell them apart.
//
// Thread safety: every method may be called from any thread. Jobs must not enqueue into or
// wait for their own queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace plim::owner {

class DeliveryQueue {
 public:
  // Jobs waiting at most; a sign-in code is rate-limited well below this per site.
  static constexpr size_t kDefaultCapacity = 256;

  explicit DeliveryQueue(size_t capacity = kDefaultCapacity);
  // Runs what is queued, then stops the worker.
  ~DeliveryQueue();
  DeliveryQueue(const DeliveryQueue&) = delete;
  DeliveryQueue& operator=(const DeliveryQueue&) = delete;

  // Adds `job` behind the others. False when `capacity` jobs wait already: the job is not
  // taken and nothing of it runs. The worker starts with the first job.
  bool enqueue(std::function<void()> job);

  // Waits up to `limit` until no job waits or runs; true when that happened.
  bool wait_idle(std::chrono::steady_clock::duration limit);

 private:
  void work();

  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable wake_;  // a job arrived or the queue stops
  std::condition_variable idle_;  // the last job finished
  std::deque<std::function<void()>> jobs_;
  bool running_ = false;  // the worker is inside a job
  bool stopping_ = false;
  std::thread worker_;
};

// The queue of this process; never destroyed, so that a delivery still running when the
// process ends cannot outlive it.
DeliveryQueue& delivery_queue();

}  // namespace plim::owner
