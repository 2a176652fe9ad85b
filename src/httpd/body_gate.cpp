/*
 * Counts the tickets out, in total and per client, under one mutex: admit() hands out a Ticket
 * while both counts are under their limits, the Ticket adds received byte counts while held, and
 * its release (explicit, by move-assignment or by destruction) returns both counts and may call
 * the trim callback once enough bytes have arrived.
 */
#include "httpd/body_gate.h"

#include <utility>

namespace plim::httpd::detail {

BodyGate::Ticket::Ticket(Ticket&& other) noexcept
    : gate_(std::exchange(other.gate_, nullptr)), client_(std::move(other.client_)) {}

BodyGate::Ticket& BodyGate::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    release();
    gate_ = std::exchange(other.gate_, nullptr);
    client_ = std::move(other.client_);
  }
  return *this;
}

BodyGate::Ticket::~Ticket() { release(); }

void BodyGate::Ticket::add_bytes(uint64_t n) const {
  if (gate_ == nullptr || n == 0) return;
  std::lock_guard lock(gate_->mu_);
  gate_->untrimmed_ += n;
}

void BodyGate::Ticket::release() {
  if (auto* g = std::exchange(gate_, nullptr)) g->release(client_);
}

BodyGate::BodyGate(Limits limits, std::function<void()> trim)
    : limits_(limits), trim_(std::move(trim)) {}

std::optional<BodyGate::Ticket> BodyGate::admit(const std::string& client) {
  std::lock_guard lock(mu_);
  // The total is checked before the map is touched, so a refusal on the total adds no client
  // entry.
  if (total_ >= limits_.total) return std::nullopt;
  auto [it, added] = clients_.try_emplace(client, 0);
  if (it->second >= limits_.per_client) {
    // Erasing an entry made just now keeps clients_ holding only clients with tickets out; e.g.
    // per_client 0 refuses every client and leaves no entries.
    if (added) clients_.erase(it);
    return std::nullopt;
  }
  ++it->second;
  ++total_;
  return Ticket(this, client);
}

size_t BodyGate::in_flight() const {
  std::lock_guard lock(mu_);
  return total_;
}

size_t BodyGate::in_flight(const std::string& client) const {
  std::lock_guard lock(mu_);
  auto it = clients_.find(client);
  return it == clients_.end() ? 0 : it->second;
}

void BodyGate::release(const std::string& client) {
  bool trim = false;
  {
    std::lock_guard lock(mu_);
    --total_;
    if (auto it = clients_.find(client); it != clients_.end() && --it->second == 0) {
      clients_.erase(it);
    }
    if (limits_.trim_after != 0 && untrimmed_ >= limits_.trim_after) {
      untrimmed_ = 0;
      trim = true;
    }
  }
  if (trim && trim_) trim_();
}

}  // namespace plim::httpd::detail
