/*
 * Tests DeliveryQueue, which runs jobs one at a time in the order enqueue accepted them. Gate
 * holds the worker inside a job so that later jobs stay queued, and Trace records under a mutex
 * the order jobs finish in. enqueue refuses a job when the waiting jobs already fill the capacity.
 * wait_idle reports whether everything finished within its timeout, and destroying the queue runs
 * whatever is still queued.
 */
#include "owner/delivery_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace plim::owner {
namespace {

using namespace std::chrono_literals;

// A job that holds the worker until released, so that what queues behind it can be seen.
struct Gate {
  std::promise<void> entered;
  std::promise<void> open;
  // Shared, so the job can wait on it while open stays able to release it.
  std::shared_future<void> opened = open.get_future().share();
  std::function<void()> job() {
    return [this] {
      entered.set_value();
      opened.wait();
    };
  }
};

// What the jobs did, in order.
struct Trace {
  std::mutex mu;
  std::vector<std::string> done;
  std::function<void()> job(std::string name) {
    return [this, name] {
      std::lock_guard lock(mu);
      done.push_back(name);
    };
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mu);
    return done;
  }
};

TEST(DeliveryQueue, RunsJobsInOrderAndWaitIdleWaitsForThem) {
  DeliveryQueue q;
  Gate gate;
  Trace trace;
  ASSERT_TRUE(q.enqueue(gate.job()));
  gate.entered.get_future().wait();
  ASSERT_TRUE(q.enqueue(trace.job("owner code")));
  ASSERT_TRUE(q.enqueue(trace.job("unknown address")));
  // With zero timeout, wait_idle reports false while jobs are still running or queued.
  EXPECT_FALSE(q.wait_idle(0s));  // one job runs, two wait
  EXPECT_TRUE(trace.get().empty());
  gate.open.set_value();
  ASSERT_TRUE(q.wait_idle(60s));
  EXPECT_EQ(trace.get(), (std::vector<std::string>{"owner code", "unknown address"}));
  EXPECT_TRUE(q.wait_idle(0s));
}

TEST(DeliveryQueue, RefusesJobsBeyondItsCapacity) {
  DeliveryQueue q(2);
  Gate gate;
  Trace trace;
  ASSERT_TRUE(q.enqueue(gate.job()));
  // The running job takes no slot, so a capacity of 2 still takes a and b behind it.
  gate.entered.get_future().wait();  // running, no longer waiting
  EXPECT_TRUE(q.enqueue(trace.job("a")));
  EXPECT_TRUE(q.enqueue(trace.job("b")));
  EXPECT_FALSE(q.enqueue(trace.job("refused")));
  gate.open.set_value();
  ASSERT_TRUE(q.wait_idle(60s));
  EXPECT_EQ(trace.get(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(q.enqueue(trace.job("c")));  // room again
  ASSERT_TRUE(q.wait_idle(60s));
  EXPECT_EQ(trace.get().back(), "c");
}

TEST(DeliveryQueue, EndingRunsWhatIsQueued) {
  Trace trace;
  Gate gate;
  {
    DeliveryQueue q;
    ASSERT_TRUE(q.enqueue(gate.job()));
    gate.entered.get_future().wait();
    ASSERT_TRUE(q.enqueue(trace.job("queued")));
    gate.open.set_value();
  }
  EXPECT_EQ(trace.get(), (std::vector<std::string>{"queued"}));
}

}  // namespace
}  // namespace plim::owner
