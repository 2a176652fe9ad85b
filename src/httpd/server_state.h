// State shared by the server and its connections (internal).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "base/context.h"
#include "httpd/server.h"
#include "httpd/worker_pool.h"

namespace plim::httpd::detail {

class Connection;

struct ServerState {
  ServerState(Options o, Handler h)
      : options(std::move(o)),
        handler(std::move(h)),
        pool(static_cast<size_t>(std::max(options.min_workers, 0)),
             static_cast<size_t>(std::max(options.max_workers, 1))) {}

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
    if (listener_closed) guard.reset();
  }

  const Options options;
  const Handler handler;
  boost::asio::io_context ioc;

  std::mutex mu;
  std::condition_variable cv;
  std::unordered_map<Connection*, std::weak_ptr<Connection>> conns;  // guarded by mu
  bool stopping = false;                                             // guarded by mu
  bool listener_closed = false;                                      // guarded by mu
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard{
      boost::asio::make_work_guard(ioc)};  // guarded by mu

  // Declared last: its destructor runs first and lets every handler finish.
  WorkerPool pool;
};

}  // namespace plim::httpd::detail
