/*
 * Implements the counters of limits.h: each call takes the object's lock, restarts an expired
 * window, then counts only when every limit passes.
 */
#include "contact/limits.h"

namespace plim::contact {

bool Budget::acquire(Clock::time_point now) {
  std::lock_guard lock(mu_);
  if (now >= window_.until) window_ = {0, now + kBudgetWindow};
  if (active_ >= kBudgetConcurrent || window_.count >= kBudgetDeliveries) return false;
  ++active_;
  ++window_.count;
  return true;
}

void Budget::release() {
  std::lock_guard lock(mu_);
  if (active_ > 0) --active_;
}

bool SiteLimits::allow(std::string_view client, Clock::time_point now) {
  std::lock_guard lock(mu_);
  // Expired client buckets are dropped first, so the 1024 cap counts only live windows.
  std::erase_if(clients_, [now](const auto& entry) { return now >= entry.second.until; });
  if (now >= window_.until) window_ = {0, now + kSiteWindow};
  auto it = clients_.find(std::string(client));
  Bucket bucket = it != clients_.end() ? it->second : Bucket{0, now + kClientWindow};
  if (active_ || window_.count >= kSiteSubmissions || bucket.count >= kClientSubmissions) {
    return false;
  }
  // The cap never refuses a tracked client, only a new one once 1024 are held.
  if (it == clients_.end() && clients_.size() >= kMaxClients) return false;
  ++bucket.count;
  clients_.insert_or_assign(std::string(client), bucket);
  ++window_.count;
  active_ = true;
  return true;
}

void SiteLimits::finish() {
  std::lock_guard lock(mu_);
  active_ = false;
}

}  // namespace plim::contact
