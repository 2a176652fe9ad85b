// Admission of request bodies (internal).
//
// Every request that carries a body takes a ticket before any of its body is read, and keeps
// it until its handler has returned: the gate so bounds how many bodies are received or
// handled at once, in total and from one client address, and with it the memory they hold.
// A request refused a ticket is answered without reading its body.
//
// Received body bytes are counted as tickets report them; once `trim_after` bytes have
// arrived since the heap was last trimmed, the ticket released next calls `trim` (outside the
// gate's lock), so that memory freed after a burst of bodies goes back to the system instead
// of staying with the process. All members are thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace plim::httpd::detail {

class BodyGate {
 public:
  struct Limits {
    size_t total = 0;         // tickets out at once
    size_t per_client = 0;    // tickets out at once for one client address
    uint64_t trim_after = 0;  // 0: never trim
  };

  // Held while one request's body is received and handled; releases on destruction.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& other) noexcept;
    Ticket& operator=(Ticket&& other) noexcept;
    ~Ticket();
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

    // Counts `n` more received body bytes.
    void add_bytes(uint64_t n) const;
    [[nodiscard]] bool held() const { return gate_ != nullptr; }
    void release();

   private:
    friend class BodyGate;
    Ticket(BodyGate* gate, std::string client) : gate_(gate), client_(std::move(client)) {}
    BodyGate* gate_ = nullptr;
    std::string client_;
  };

  BodyGate(Limits limits, std::function<void()> trim);

  // A ticket for a body from `client` (its address without the port), or nullopt when the
  // total or that client's count is at its limit.
  std::optional<Ticket> admit(const std::string& client);

  // Tickets out now, in total and for one client.
  [[nodiscard]] size_t in_flight() const;
  [[nodiscard]] size_t in_flight(const std::string& client) const;

 private:
  void release(const std::string& client);

  const Limits limits_;
  const std::function<void()> trim_;
  mutable std::mutex mu_;
  size_t total_ = 0;                                 // guarded by mu_
  std::unordered_map<std::string, size_t> clients_;  // guarded by mu_
  uint64_t untrimmed_ = 0;                           // guarded by mu_
};

}  // namespace plim::httpd::detail
