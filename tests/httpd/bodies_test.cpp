// Request bodies under attack, over real sockets on 127.0.0.1: many clients that send a body
// slowly, and more bodies at once than the server admits.
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <future>
#include <memory>
#include <set>
#include <vector>

#include "client.h"
#include "httpd/request.h"
#include "httpd/response.h"

namespace plim::httpd {
namespace {

using namespace std::chrono_literals;
using testing::Client;
using testing::TestServer;

constexpr std::string_view kRefused = "503 Service Unavailable: too many request bodies in flight";

// Answers a POST with the length of its body (or 400 when reading fails), anything else "ok".
void measure(Request& r, ResponseWriter& w) {
  if (r.method != "POST") return (void)w.write("ok");
  auto body = read_body(r, 8 << 20);
  if (!body) return http_error(w, body.error().message(), 400);
  (void)w.write(std::to_string(body->size()));
}

std::string post_head(size_t length) {
  return "POST /form HTTP/1.1\r\nHost: localhost\r\nOrigin: http://localhost\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(length) + "\r\n\r\n";
}

// Hundreds of clients each send the headers of a short form and 6 bytes of its 50-byte body,
// and hold the connection. With only a few handler threads, a page request must still be
// answered: no handler thread waits for a body that has not arrived.
TEST(Bodies, ASlowBodyWaveLeavesPagesAnswered) {
  std::atomic<int> posts_handled{0};
  Options o;
  o.min_workers = 1;
  o.max_workers = 4;
  o.max_bodies = 1000;
  o.max_bodies_per_client = 1000;
  TestServer s(
      [&](Request& r, ResponseWriter& w) {
        if (r.method == "POST") ++posts_handled;
        measure(r, w);
      },
      o);
  std::vector<std::unique_ptr<Client>> wave;
  for (int i = 0; i < 300; ++i) {
    wave.push_back(std::make_unique<Client>(s.port()));
    ASSERT_TRUE(wave.back()->send(post_head(50) + "name=a"));
  }
  for (int round = 0; round < 2; ++round) {  // the answer does not use up what the next needs
    SCOPED_TRACE(round);
    auto page = testing::fetch(s.port(), "GET /admin HTTP/1.1\r\nHost: localhost\r\n\r\n");
    ASSERT_TRUE(page);  // within the client's 10 s safety limit
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "ok");
  }
  EXPECT_EQ(posts_handled, 0);
  // The held bodies are still served once they arrive.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(wave[i]->send(std::string(44, 'x')));
    auto r = wave[i]->read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "50");
  }
}

// Clients send the start of a body and hold it; the server admits as many as its caps allow
// and refuses the others at once, without waiting for their bodies. The admitted ones are
// answered once their bodies arrive, and their places are free again afterwards.
TEST(Bodies, BodiesBeyondTheCapsAreRefusedAtOnce) {
  const struct {
    std::string_view name;
    size_t total, per_client, length;
    size_t admitted;
  } cases[] = {
      {"short bodies, per client", 128, 16, 50, 16},
      {"short bodies, in total", 10, 100, 50, 10},
      {"2 MiB bodies, per client", 128, 16, 2 << 20, 16},
      {"2 MiB bodies, in total", 10, 100, 2 << 20, 10},
  };
  constexpr size_t kClients = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Options o;
    o.max_bodies = c.total;
    o.max_bodies_per_client = c.per_client;
    TestServer s(measure, o);
    std::vector<std::unique_ptr<Client>> clients;
    for (size_t i = 0; i < kClients; ++i) {
      clients.push_back(std::make_unique<Client>(s.port()));
      ASSERT_TRUE(clients.back()->send(post_head(c.length) + "name=a"));
    }
    // The refused answer at once; the admitted answer nothing until their bodies are whole.
    std::set<size_t> refused;
    while (refused.size() < kClients - c.admitted) {
      std::vector<pollfd> fds;
      std::vector<size_t> index;
      for (size_t i = 0; i < kClients; ++i) {
        if (refused.contains(i)) continue;
        fds.push_back({clients[i]->fd(), POLLIN, 0});
        index.push_back(i);
      }
      ASSERT_GT(poll(fds.data(), fds.size(), 10000), 0) << "fewer refusals than expected";
      for (size_t k = 0; k < fds.size(); ++k) {
        if ((fds[k].revents & POLLIN) == 0) continue;
        refused.insert(index[k]);
        auto r = clients[index[k]]->read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 503);
        EXPECT_EQ(r->body, kRefused);
        EXPECT_EQ(r->headers.get("Connection"), "close");
      }
    }
    for (size_t i = 0; i < kClients; ++i) {
      if (refused.contains(i)) continue;
      ASSERT_TRUE(clients[i]->send(std::string(c.length - 6, 'x')));
      auto r = clients[i]->read();
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 200) << "a request over the caps was admitted";
      EXPECT_EQ(r->body, std::to_string(c.length));
    }
    clients.clear();
    auto after = testing::fetch(s.port(), post_head(6) + "name=b");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body, "6");
  }
}

// Every byte value, over and over, for a body that shows a byte lost, doubled or moved.
std::string binary_body(size_t n) {
  std::string b(n, '\0');
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
  return b;
}

TEST(Bodies, ShortBodiesAreReceivedWholeBeforeTheHandlerReadsThem) {
  const std::string large = binary_body(64 << 10);
  const struct {
    std::string_view name;
    std::vector<std::string> pieces;
    bool close_write;
    std::string seen;
  } cases[] = {
      {"in pieces", {post_head(8), "ab", "cd", "efgh"}, false, "abcdefgh"},
      {"with the headers", {post_head(4) + "abcd"}, false, "abcd"},
      {"the longest received whole",
       {post_head(large.size()) + large.substr(0, 1000), large.substr(1000, 30000),
        large.substr(31000)},
       false,
       large},
      {"cut short by the client", {post_head(8) + "abc"}, true, "unexpected EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<std::string> seen;
    TestServer s([&](Request& r, ResponseWriter& w) {
      auto body = read_body(r, 1 << 20);
      seen.set_value(body ? *body : body.error().message());
      (void)w.write("done");
    });
    Client cl(s.port());
    for (const auto& p : c.pieces) ASSERT_TRUE(cl.send(p));
    if (c.close_write) cl.close_write();
    EXPECT_EQ(seen.get_future().get(), c.seen);
  }
}

// A short body has a deadline of its own, much shorter than the request's.
TEST(Bodies, AShortBodyThatStallsIsCutAtItsOwnDeadline) {
  std::promise<std::string> seen;
  Options o;
  o.read_timeout = 60s;
  o.body_read_timeout = 200ms;
  TestServer s(
      [&](Request& r, ResponseWriter&) {
        auto body = read_body(r, 100);
        seen.set_value(body ? *body : body.error().message());
      },
      o);
  Client c(s.port());
  ASSERT_TRUE(c.send(post_head(50) + "name=a"));
  EXPECT_EQ(seen.get_future().get(), "read body: i/o timeout");
  EXPECT_TRUE(c.closed());
}

}  // namespace
}  // namespace plim::httpd
