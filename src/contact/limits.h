// The limits that guard the contact form against automated abuse.
//
// Every window is fixed: it starts at the first use after the previous one ended and counts
// until it ends. Everything lives in memory and starts empty with the process.
//
// Thread safety: all operations may be called from many threads at once; each object has
// its own lock, and no operation holds two of them.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace plim::contact {

using Clock = std::chrono::steady_clock;

inline constexpr int kClientSubmissions = 3;
inline constexpr Clock::duration kClientWindow = std::chrono::minutes(15);
inline constexpr size_t kMaxClients = 1024;
inline constexpr int kSiteSubmissions = 20;
inline constexpr Clock::duration kSiteWindow = std::chrono::hours(1);
inline constexpr int kBudgetDeliveries = 200;
inline constexpr Clock::duration kBudgetWindow = std::chrono::hours(1);
inline constexpr int kBudgetConcurrent = 4;

// A counter and the time its window ends.
struct Bucket {
  int count = 0;
  Clock::time_point until;
};

// The delivery budget shared by every site handler given the same one: at most 200
// deliveries an hour and 4 at a time.
class Budget {
 public:
  // Takes one delivery: false when 4 are in progress or 200 have started in this window.
  bool acquire(Clock::time_point now);
  // Ends a delivery taken by a successful acquire().
  void release();

 private:
  std::mutex mu_;
  Bucket window_;   // guarded by mu_
  int active_ = 0;  // guarded by mu_
};

// The limits of one site: 3 submissions per client address in 15 minutes (at most 1024
// addresses tracked), 20 per hour for the site, and one delivery at a time.
class SiteLimits {
 public:
  // Counts a submission from `client` and marks the site's delivery slot taken. False,
  // counting nothing, while the slot is taken, when the site or the client has used its
  // window, or when a new client would be one more than 1024 tracked addresses.
  bool allow(std::string_view client, Clock::time_point now);
  // Frees the delivery slot taken by a successful allow().
  void finish();

 private:
  std::mutex mu_;
  std::unordered_map<std::string, Bucket> clients_;  // guarded by mu_
  Bucket window_;                                    // guarded by mu_
  bool active_ = false;                              // guarded by mu_
};

}  // namespace plim::contact
