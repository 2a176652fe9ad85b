// The per-client, per-site and shared limits, driven by an explicit clock.
#include <gtest/gtest.h>

#include <string>

#include "contact/limits.h"

namespace plim::contact {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

const Clock::time_point kStart = Clock::time_point(hours(1000));

// allow() followed by finish(): one whole submission.
bool submit(SiteLimits& l, const std::string& client, Clock::time_point now) {
  if (!l.allow(client, now)) return false;
  l.finish();
  return true;
}

TEST(SiteLimits, ThreePerClientInFifteenMinutes) {
  SiteLimits l;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(submit(l, "127.0.0.2", kStart + minutes(i)));
  EXPECT_FALSE(submit(l, "127.0.0.2", kStart + minutes(14)));
  EXPECT_TRUE(submit(l, "127.0.0.3", kStart + minutes(14)));
  // The client's window runs from its first counted submission.
  EXPECT_FALSE(submit(l, "127.0.0.2", kStart + minutes(15) - seconds(1)));
  EXPECT_TRUE(submit(l, "127.0.0.2", kStart + minutes(15)));
}

TEST(SiteLimits, TwentyPerSiteInAnHour) {
  SiteLimits l;
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(submit(l, "10.0.0." + std::to_string(i), kStart + minutes(i))) << i;
  }
  EXPECT_FALSE(submit(l, "10.0.1.1", kStart + minutes(59)));
  EXPECT_TRUE(submit(l, "10.0.1.1", kStart + hours(1)));
}

TEST(SiteLimits, OneDeliveryAtATime) {
  SiteLimits l;
  ASSERT_TRUE(l.allow("127.0.0.2", kStart));
  EXPECT_FALSE(l.allow("127.0.0.3", kStart));
  l.finish();
  EXPECT_TRUE(l.allow("127.0.0.3", kStart));
  l.finish();
  // The refused attempt counted for nobody: 127.0.0.3 has two of its three left.
  EXPECT_TRUE(submit(l, "127.0.0.3", kStart));
  EXPECT_TRUE(submit(l, "127.0.0.3", kStart));
  EXPECT_FALSE(submit(l, "127.0.0.3", kStart));
}

TEST(Budget, FourAtATimeAndTwoHundredAnHour) {
  Budget b;
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(b.acquire(kStart));
  EXPECT_FALSE(b.acquire(kStart));
  b.release();
  EXPECT_TRUE(b.acquire(kStart));
  for (int i = 0; i < 4; ++i) b.release();
  // 5 taken so far; 195 more fit in this window, then none until it ends.
  for (int i = 0; i < 195; ++i) {
    ASSERT_TRUE(b.acquire(kStart + minutes(30))) << i;
    b.release();
  }
  EXPECT_FALSE(b.acquire(kStart + minutes(59)));
  EXPECT_TRUE(b.acquire(kStart + hours(1)));
}

}  // namespace
}  // namespace plim::contact
