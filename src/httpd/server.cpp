#include "httpd/server.h"

#include <sys/resource.h>

#include <thread>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/post.hpp>

#include "httpd/connection.h"
#include "httpd/server_state.h"

namespace plim::httpd {

using detail::Connection;
using detail::ErrorCode;
using detail::tcp;
namespace asio = boost::asio;

namespace {

// Runs an event loop until it has no more work. Connections answer every fault they can
// recognise; an exception that still escapes a completion handler ends only the operation
// that threw (its connection is released with it), never the loop or the process.
void run_loop(asio::io_context& loop, const detail::ServerState& state) {
  while (true) {
    try {
      loop.run();
      return;
    } catch (const std::exception& e) {
      state.log(fmt::format("http: connection failed: {}", e.what()));
    } catch (...) {
      state.log("http: connection failed");
    }
  }
}

// How many connections may be open at once: the descriptor limit less a margin that keeps
// descriptors for the handlers' own files and for accepting (and refusing) while at the cap.
// The most connections taken from the backlog in one turn of the acceptor's loop.
constexpr int kAcceptBatch = 64;

size_t connection_cap() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  auto fds = static_cast<size_t>(lim.rlim_cur);
  size_t margin = std::max<size_t>(16, fds / 8);
  return fds > 2 * margin ? fds - margin : fds / 2;
}

}  // namespace

const Error& server_closed_error() {
  static const Error e("http: Server closed");
  return e;
}

struct Server::Impl {
  Impl(Options o, Handler h)
      : state(std::move(o), std::move(h)),
        acceptor(*state.loops.front()),
        retry(acceptor.get_executor()) {}

  void accept();
  void on_accept(ErrorCode ec, tcp::socket socket);
  // Starts serving an accepted connection, or closes it at the connection cap.
  void start(tcp::socket socket);
  // Asks every connection waiting idle for a request to close, to free descriptors.
  void shed_idle();
  // Closes the listener and, with `force`, every connection. Any thread.
  void stop(bool force);

  detail::ServerState state;
  tcp::acceptor acceptor;
  asio::steady_timer retry;
  tcp::endpoint bound;
  std::chrono::milliseconds backoff{0};
  size_t next_loop = 0;  // acceptor's loop only
  const size_t cap = connection_cap();
  std::optional<Error> accept_error;  // guarded by state.mu
  bool served = false;                // guarded by state.mu
};

void Server::Impl::accept() {
  // New connections go to the loops in turn.
  auto& loop = *state.loops[next_loop++ % state.loops.size()];
  acceptor.async_accept(loop, [this](ErrorCode ec, tcp::socket s) { on_accept(ec, std::move(s)); });
}

void Server::Impl::on_accept(ErrorCode ec, tcp::socket socket) {
  if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
  if (ec) {
    bool temporary = ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
                     ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
                     ec.value() == ENFILE;
    if (!temporary) {
      {
        std::lock_guard lock(state.mu);
        accept_error = Error(fmt::format("accept: {}", ec.message()));
      }
      stop(true);
      return;
    }
    // Out of descriptors or memory: wait a little and try again, as the load may pass.
    backoff = backoff.count() == 0 ? std::chrono::milliseconds(5)
                                   : std::min(backoff * 2, std::chrono::milliseconds(1000));
    state.log(
        fmt::format("http: accept error: {}; retrying in {}ms", ec.message(), backoff.count()));
    shed_idle();
    retry.expires_after(backoff);
    retry.async_wait([this](ErrorCode e) {
      if (!e) accept();
    });
    return;
  }
  backoff = std::chrono::milliseconds(0);
  start(std::move(socket));
  // Take what else waits in the backlog now: accepting one connection per turn of a loop that
  // is also serving others leaves a burst of new clients queued for a second or more.
  for (int i = 1; i < kAcceptBatch; ++i) {
    ErrorCode e;
    tcp::socket more = acceptor.accept(*state.loops[next_loop++ % state.loops.size()], e);
    if (e) break;  // nothing more waiting; a real error comes back to the next async accept
    start(std::move(more));
  }
  accept();
}

void Server::Impl::start(tcp::socket socket) {
  size_t open = 0;
  {
    std::lock_guard lock(state.mu);
    open = state.conns.size();
  }
  if (open >= cap) {
    // At the cap: idle connections make room for the next ones, and this one is closed at
    // once rather than left waiting in the backlog with the listener starved.
    shed_idle();
    ErrorCode ignored;
    socket.close(ignored);
    return;
  }
  std::make_shared<Connection>(std::move(socket), state)->start();
}

void Server::Impl::shed_idle() {
  std::vector<std::shared_ptr<Connection>> conns;
  {
    std::lock_guard lock(state.mu);
    for (auto& [p, w] : state.conns) {
      if (auto c = w.lock()) conns.push_back(std::move(c));
    }
  }
  for (auto& c : conns) c->close_if_idle();
}

void Server::Impl::stop(bool force) {
  std::vector<std::shared_ptr<Connection>> conns;
  {
    std::lock_guard lock(state.mu);
    state.stopping = true;
    for (auto& [p, w] : state.conns) {
      if (auto c = w.lock()) conns.push_back(std::move(c));
    }
  }
  asio::post(acceptor.get_executor(), [this] {
    ErrorCode ec;
    acceptor.close(ec);
    retry.cancel();
    std::lock_guard lock(state.mu);
    state.listener_closed = true;
    state.finish_if_done_locked();
  });
  for (auto& c : conns) {
    if (force) {
      c->force_close();
    } else {
      c->begin_shutdown();
    }
  }
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() {
  close();
  // serve() has returned; run what is left so that every connection is released.
  {
    std::lock_guard lock(impl_->state.mu);
    impl_->state.guards.clear();
  }
  for (auto& loop : impl_->state.loops) {
    loop->restart();
    run_loop(*loop, impl_->state);
  }
}

Result<std::unique_ptr<Server>> Server::listen(Options options, Handler handler) {
  std::string_view addr = options.address;
  size_t colon = addr.rfind(':');
  if (colon == std::string_view::npos) return failf("listen {}: missing port in address", addr);
  std::string host(addr.substr(0, colon));
  std::string port_text(addr.substr(colon + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (host.empty()) host = "0.0.0.0";
  ErrorCode ec;
  auto ip = asio::ip::make_address(host, ec);
  if (ec) return failf("listen {}: invalid IP address", addr);
  unsigned port = 0;
  try {
    size_t used = 0;
    port = static_cast<unsigned>(std::stoul(port_text, &used));
    if (used != port_text.size() || port > 65535) throw std::out_of_range("port");
  } catch (const std::exception&) {
    return failf("listen {}: invalid port", addr);
  }
  auto impl = std::make_unique<Impl>(std::move(options), std::move(handler));
  tcp::endpoint ep(ip, static_cast<uint16_t>(port));
  auto& a = impl->acceptor;
  if (a.open(ep.protocol(), ec); ec) return failf("listen {}: {}", addr, ec.message());
  a.set_option(tcp::acceptor::reuse_address(true), ec);
  if (a.bind(ep, ec); ec) return failf("listen {}: {}", addr, ec.message());
  if (a.listen(asio::socket_base::max_listen_connections, ec); ec) {
    return failf("listen {}: {}", addr, ec.message());
  }
  a.non_blocking(true, ec);  // batches of accepts stop at an empty backlog
  impl->bound = a.local_endpoint(ec);
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

std::string Server::address() const {
  auto a = impl_->bound.address();
  if (a.is_v6()) return fmt::format("[{}]:{}", a.to_string(), impl_->bound.port());
  return fmt::format("{}:{}", a.to_string(), impl_->bound.port());
}

uint16_t Server::port() const { return impl_->bound.port(); }

Error Server::serve() {
  {
    std::lock_guard lock(impl_->state.mu);
    if (impl_->served) return Error("http: serve called twice");
    impl_->served = true;
  }
  asio::post(impl_->acceptor.get_executor(), [this] {
    if (impl_->acceptor.is_open()) impl_->accept();
  });
  auto& loops = impl_->state.loops;
  std::vector<std::thread> threads;
  for (size_t i = 1; i < loops.size(); ++i)
    threads.emplace_back([&loop = *loops[i], this] { run_loop(loop, impl_->state); });
  run_loop(*loops.front(), impl_->state);
  for (auto& t : threads) t.join();
  std::lock_guard lock(impl_->state.mu);
  if (impl_->accept_error) return *impl_->accept_error;
  return server_closed_error();
}

Status Server::shutdown(std::chrono::steady_clock::duration limit) {
  auto& st = impl_->state;
  impl_->stop(false);
  std::unique_lock lock(st.mu);
  bool drained = st.cv.wait_for(lock, limit, [&] { return st.conns.empty(); });
  lock.unlock();
  if (drained) return {};
  impl_->stop(true);
  lock.lock();
  st.cv.wait(lock, [&] { return st.conns.empty(); });
  return fail("shutdown limit exceeded; connections closed");
}

void Server::close() {
  auto& st = impl_->state;
  impl_->stop(true);
  std::unique_lock lock(st.mu);
  bool serving = impl_->served;
  if (serving) st.cv.wait(lock, [&] { return st.conns.empty(); });
}

}  // namespace plim::httpd
