// State shared by the server and its connections (internal).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "base/context.h"
#include "base/heap.h"
#include "httpd/body_gate.h"
#include "httpd/server.h"
#include "httpd/worker_pool.h"

namespace plim::httpd::detail {

class Connection;

struct ServerState {
  ServerState(Options o, Handler h)
      : options(std::move(o)),
        handler(std::move(h)),
        bodies({.total = options.max_bodies,
                .per_client = options.max_bodies_per_client,
                .trim_after = options.trim_heap_after},
               release_free_heap),
        pool(static_cast<size_t>(std::max(options.min_workers, 0)),
             static_cast<size_t>(std::max(options.max_workers, 1))) {
    for (int i = 0; i < std::max(options.io_threads, 1); ++i) {
      loops.push_back(std::make_unique<boost::asio::io_context>(1));
      guards.push_back(boost::asio::make_work_guard(*loops.back()));
    }
  }

  void log(std::string_view line) const {
    if (options.error_log) options.error_log(line);
  }

  // Called by a connection when it starts and when it is destroyed.
  void add(Connection* c, std::weak_ptr<Connection> w) {
    std::lock_guard lock(mu);
    conns.emplace(c, std::move(w));
  }
  void remove(Connection* c) {
    std::lock_guard lock(mu);
    conns.erase(c);
    finish_if_done_locked();
  }
  // Once the listener is closed and no connection is left, lets the I/O threads end.
  void finish_if_done_locked() {
    if (!conns.empty()) return;
    cv.notify_all();
    if (listener_closed) guards.clear();
  }

  const Options options;
  const Handler handler;
  // One event loop per I/O thread. A connection stays on the loop that accepted it, so its
  // operations are serialised without a strand and the threads share no queue or lock.
  std::vector<std::unique_ptr<boost::asio::io_context>> loops;

  std::mutex mu;
  std::condition_variable cv;
  std::unordered_map<Connection*, std::weak_ptr<Connection>> conns;  // guarded by mu
  bool stopping = false;                                             // guarded by mu
  bool listener_closed = false;                                      // guarded by mu
  std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>
      guards;  // guarded by mu

  // The bodies in flight; outlives the pool, whose last handlers release their tickets.
  BodyGate bodies;
  // Declared last: its destructor runs first and lets every handler finish.
  WorkerPool pool;
};

}  // namespace plim::httpd::detail
