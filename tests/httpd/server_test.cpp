// The server over real sockets on 127.0.0.1: framing, keep-alive, malformed requests,
// deadlines, client disconnects and shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "client.h"
#include "httpd/request.h"
#include "httpd/response.h"

namespace plim::httpd {
namespace {

using namespace std::chrono_literals;
using testing::Client;
using testing::fetch;
using testing::TestServer;

// The handler declares no length, so the server picks the framing. path is decoded and raw_query
// is not, which is why "/a%20b?x=1" echoes as "/a b x=1".
void hello(Request& r, ResponseWriter& w) {
  w.headers().set("Content-Type", "text/plain");
  (void)w.write("hello " + r.path + " " + r.raw_query);
}

// Echoes the body, or answers 400 when reading it fails.
void echo(Request& r, ResponseWriter& w) {
  // 1 << 20 is a 1 MiB cap on the body read.
  auto body = read_body(r, 1 << 20);
  // http_error returns void, so returning its call both sends the 400 and ends the handler.
  if (!body) return http_error(w, body.error().message(), 400);
  (void)w.write(*body);
}

// Most answers must come out the same whether the handler runs on a worker thread or as the
// quick handler on the I/O thread; the tests of the Handlers suite run both ways.
class Handlers : public ::testing::TestWithParam<bool> {
 protected:
  // A server running `h` on the path under test.
  static std::unique_ptr<TestServer> serve(Handler h) {
    // false runs h as the ordinary worker handler. true wraps h in a quick handler that claims
    // every request, and the worker handler fails the test if anything reaches it.
    if (!GetParam()) return std::make_unique<TestServer>(std::move(h));
    Options o;
    // h is captured by value, so the quick handler keeps its own copy after serve returns.
    o.quick_handler = [h](Request& r, ResponseWriter& w) {
      h(r, w);
      return true;
    };
    return std::make_unique<TestServer>(
        [](Request&, ResponseWriter&) { ADD_FAILURE() << "the quick handler passed a request on"; },
        o);
  }
};

// The name generator labels each instance "worker" or "quick", so a failure shows which path ran.
INSTANTIATE_TEST_SUITE_P(Server, Handlers, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "quick" : "worker"; });

TEST(Server, ListensOnAFreePortAndReportsIt) {
  TestServer s(hello);
  EXPECT_NE(s.port(), 0);
  EXPECT_EQ(s.server().address(), "127.0.0.1:" + std::to_string(s.port()));
}

// Three requests share one socket. The client can find where each answer ends only through its
// Content-Length: "hello /a b x=1" is 14 bytes. The handler writes no Date, so the server adds it.
TEST_P(Handlers, KeepsConnectionsAliveAcrossRequests) {
  auto s = serve(hello);
  Client c(s->port());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(c.send("GET /a%20b?x=1 HTTP/1.1\r\nHost: h\r\n\r\n"));
    auto r = c.read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "hello /a b x=1");
    EXPECT_EQ(r->headers.get("Content-Length"), "14");
    EXPECT_FALSE(r->headers.get("Date").empty());
  }
}

TEST(Server, FillsTheRequest) {
  std::promise<Request> seen;
  TestServer s([&](Request& r, ResponseWriter&) {
    // Only a copy can leave the handler; its body pointer is cleared before it crosses to the test
    // thread.
    Request copy = r;
    copy.body = nullptr;
    seen.set_value(std::move(copy));
  });
  // The target mixes an escaped letter and an escaped slash. path decodes both to "/ab/c",
  // raw_path keeps them, and has_raw_path is true. HTTP/1.0 is recorded as version 10. "X-Two" and
  // "x-two" are kept as two values of one header.
  auto resp = fetch(s.port(),
                    "GET /%61b%2Fc?q=%20 HTTP/1.0\r\nHost: example.test:8080\r\n"
                    "Cookie: session=abc; theme=dark\r\nX-Two: 1\r\nx-two: 2\r\n\r\n");
  ASSERT_TRUE(resp);
  Request r = seen.get_future().get();
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/%61b%2Fc?q=%20");
  EXPECT_EQ(r.raw_path, "/%61b%2Fc");
  EXPECT_EQ(r.path, "/ab/c");
  EXPECT_TRUE(r.has_raw_path);
  EXPECT_EQ(r.raw_query, "q=%20");
  EXPECT_EQ(r.version, 10);
  EXPECT_EQ(r.host, "example.test:8080");
  EXPECT_TRUE(r.remote_addr.starts_with("127.0.0.1:"));
  EXPECT_FALSE(r.tls);
  EXPECT_EQ(r.content_length, 0u);
  EXPECT_EQ(r.cookie("theme"), "dark");
  EXPECT_EQ(r.headers.values("X-Two").size(), 2u);
}

TEST_P(Handlers, PipelinedRequestsAreAnsweredInOrder) {
  auto s = serve(hello);
  Client c(s->port());
  // Both requests go out in one send, and the answers must come back in request order on the same
  // connection.
  ASSERT_TRUE(c.send("GET /1 HTTP/1.1\r\nHost: h\r\n\r\nGET /2 HTTP/1.1\r\nHost: h\r\n\r\n"));
  EXPECT_EQ(c.read()->body, "hello /1 ");
  EXPECT_EQ(c.read()->body, "hello /2 ");
}

TEST_P(Handlers, HeadSendsHeadersWithoutBody) {
  auto s = serve([](Request&, ResponseWriter& w) {
    w.headers().set("Content-Length", "5");
    (void)w.write("abcde");
  });
  Client c(s->port());
  // The HEAD answer keeps the handler's Content-Length of 5 but has no body, so the GET answer
  // must be read straight after the HEAD headers.
  ASSERT_TRUE(c.send("HEAD / HTTP/1.1\r\nHost: h\r\n\r\nGET / HTTP/1.1\r\nHost: h\r\n\r\n"));
  auto head = c.read(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->headers.get("Content-Length"), "5");
  auto get = c.read();  // the next response starts right after the HEAD headers
  ASSERT_TRUE(get);
  EXPECT_EQ(get->body, "abcde");
}

// Twenty writes of 100000 bytes on HTTP/1.1 with no declared length go out chunked. The slice at
// offset 700000 is the eighth piece and checks that the chunk framing was stripped cleanly.
TEST_P(Handlers, StreamsLargeBodiesInChunks) {
  std::string piece(100000, 'x');
  for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>('a' + i % 26);
  auto s = serve([&](Request&, ResponseWriter& w) {
    for (int i = 0; i < 20; ++i) {
      // A failed write means the response cannot go on, so the handler stops instead of writing
      // the remaining pieces.
      if (!w.write(piece)) return;
    }
  });
  auto r = fetch(s->port(), "GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->headers.get("Transfer-Encoding"), "chunked");
  ASSERT_EQ(r->body.size(), piece.size() * 20);
  EXPECT_EQ(r->body.substr(piece.size() * 7, piece.size()), piece);
}

// A 1.0 client cannot read chunked framing. Once the flush has sent headers with no length, the
// body's end can only be marked by closing, hence "Connection: close".
TEST_P(Handlers, Http10ResponsesWithoutLengthCloseTheConnection) {
  auto s = serve([](Request&, ResponseWriter& w) {
    (void)w.write("part1");
    (void)w.flush();
    (void)w.write("part2");
  });
  Client c(s->port());
  ASSERT_TRUE(c.send("GET / HTTP/1.0\r\n\r\n"));
  auto r = c.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "part1part2");
  EXPECT_EQ(r->headers.get("Connection"), "close");
}

TEST(Server, ReadsChunkedAndExpectContinueBodies) {
  TestServer s(echo);
  Client c(s.port());
  // Chunks of 3 and 2 bytes followed by the zero-size chunk reassemble into "abcde".
  ASSERT_TRUE(
      c.send("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
             "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"));
  EXPECT_EQ(c.read()->body, "abcde");
  ASSERT_TRUE(
      c.send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n"));
  // The body goes out only after the interim answer, as a careful client does.
  char buf[64];
  // This raw recv must see only the interim 100 Continue, since no body byte has been sent yet.
  ssize_t n = ::recv(c.fd(), buf, sizeof buf, 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(c.send("xyz"));
  EXPECT_EQ(c.read()->body, "xyz");
}

// 103 is informational and fixes nothing. 404 is the first final status, and the later 500 is
// ignored both on the wire and in status().
TEST_P(Handlers, RecordsTheFirstFinalStatus) {
  std::promise<int> seen;
  auto s = serve([&](Request&, ResponseWriter& w) {
    w.write_header(103);
    w.write_header(404);
    w.write_header(500);
    (void)w.write("x");
    seen.set_value(w.status());
  });
  auto r = fetch(s->port(), "GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(seen.get_future().get(), 404);
}

TEST_P(Handlers, WritingMoreThanTheDeclaredLengthFails) {
  std::promise<std::string> err;
  auto s = serve([&](Request&, ResponseWriter& w) {
    w.headers().set("Content-Length", "2");
    // Three bytes against a declared length of 2: the write returns an error instead of sending
    // past the length.
    auto st = w.write("abc");
    err.set_value(st ? "" : st.error().message());
  });
  (void)fetch(s->port(), "GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(err.get_future().get(), "http: wrote more than the declared Content-Length");
}

// In both cases the exception comes before any body byte is written, and the answer becomes a 500
// with the standard text.
TEST_P(Handlers, HandlerExceptionsAnswer500) {
  // The second handler had declared a status and length for an answer it never wrote.
  for (bool declared : {false, true}) {
    auto s = serve([declared](Request&, ResponseWriter& w) {
      if (declared) {
        w.headers().set("Content-Length", "2");
        w.write_header(200);
      }
      throw std::runtime_error("boom");
    });
    auto r = fetch(s->port(), "GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
    EXPECT_EQ(r->body, "Internal Server Error\n");
  }
}

TEST(Server, QuickHandlerPassesOnWhatItDoesNotAnswer) {
  Options o;
  std::atomic<int> offered = 0;
  // offered counts calls to the quick handler.
  o.quick_handler = [&](Request& r, ResponseWriter& w) {
    ++offered;
    // Returning false hands the request on to the worker handler.
    if (r.path != "/quick") return false;
    (void)w.write("quick");
    return true;
  };
  TestServer s(
      [](Request& r, ResponseWriter& w) {
        // A request without a body reads as an empty string, which gives the trailing space in
        // "worker GET /other ".
        auto body = read_body(r, 100);
        (void)w.write("worker " + r.method + " " + r.path + " " + (body ? *body : "?"));
      },
      o);
  Client c(s.port());
  ASSERT_TRUE(c.send("GET /quick HTTP/1.1\r\nHost: h\r\n\r\n"));
  EXPECT_EQ(c.read()->body, "quick");
  ASSERT_TRUE(c.send("GET /other HTTP/1.1\r\nHost: h\r\n\r\n"));
  EXPECT_EQ(c.read()->body, "worker GET /other ");
  // A request with a body is never offered: the quick handler could not read it.
  ASSERT_TRUE(c.send("POST /quick HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nab"));
  EXPECT_EQ(c.read()->body, "worker POST /quick ab");
  ASSERT_TRUE(c.send("GET /quick HTTP/1.1\r\nHost: h\r\n\r\n"));
  EXPECT_EQ(c.read()->body, "quick");
  // The two GET /quick requests and GET /other were offered; the POST with a body went straight to
  // the worker.
  EXPECT_EQ(offered, 3);
}

struct MalformedCase {
  const char* name;
  std::string request;
  int status;
};

// max_header_bytes is 4096, so the 5000-byte field gives 431. Each case opens a fresh client
// because the server closes the connection after an error. A Content-Length together with chunked
// is refused, and so is a framing header carried on a continuation line. An unknown transfer
// coding gives 501 rather than 400.
TEST(Server, MalformedRequestsGetAnErrorAndTheConnectionCloses) {
  Options o;
  o.max_header_bytes = 4096;
  TestServer s(echo, o);
  const MalformedCase cases[] = {
      {"bad request line", "GARBAGE\r\n\r\n", 400},
      {"bad version", "GET / HTTP/9\r\nHost: h\r\n\r\n", 400},
      {"oversized headers",
       "GET / HTTP/1.1\r\nHost: h\r\nX: " + std::string(5000, 'a') + "\r\n\r\n", 431},
      {"bad content length", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 12x\r\n\r\n", 400},
      {"negative content length", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: -1\r\n\r\n", 400},
      {"two content lengths",
       "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
      {"length and chunked",
       "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nTransfer-Encoding: "
       "chunked\r\n\r\n0\r\n\r\n",
       400},
      {"unknown coding", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
      {"bad chunk size",
       "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n",
       400},
      {"bad chunk end",
       "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcXY0\r\n\r\n", 400},
      {"missing host", "GET / HTTP/1.1\r\n\r\n", 400},
      {"two hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"bad escape", "GET /%zz HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"relative target", "GET x/y HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"space in header name", "GET / HTTP/1.1\r\nHost: h\r\nBad Name: x\r\n\r\n", 400},
      {"chunked in HTTP/1.0",
       "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 400},
      {"folded content length",
       "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\n 0\r\n\r\n0123456789", 400},
      {"content length on a continuation line",
       "POST / HTTP/1.1\r\nHost: h\r\nContent-Length:\r\n 3\r\n\r\nabc", 400},
      {"folded transfer encoding",
       "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding:\r\n\tchunked\r\n\r\n0\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client cl(s.port());
    ASSERT_TRUE(cl.send(c.request));
    auto r = cl.read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->headers.get("Connection"), "close");
    EXPECT_TRUE(cl.closed());
  }
}

// Each oversized field closes only its own connection; the same server then serves an ordinary
// request.
TEST(Server, OversizedFieldsGet431AndTheServerLivesOn) {
  TestServer s(echo);  // default limits: 1 MiB of headers, 64 KiB per field
  const MalformedCase cases[] = {
      {"long value", "GET / HTTP/1.1\r\nHost: h\r\nX-A: " + std::string(65534, 'a') + "\r\n\r\n",
       431},
      {"long name", "GET / HTTP/1.1\r\nHost: h\r\n" + std::string(65534, 'a') + ": 1\r\n\r\n", 431},
      {"long cookie",
       "GET / HTTP/1.1\r\nHost: h\r\nCookie: a=" + std::string(70000, 'c') + "\r\n\r\n", 431},
      {"many ranges",
       [] {
         std::string r = "GET / HTTP/1.1\r\nHost: h\r\nRange: bytes=0-0";
         // Each pass adds 4 bytes, so the Range field ends near 400000 bytes: far past the
         // per-field limit but under the 1 MiB total.
         for (int i = 0; i < 100000; ++i) r += ",0-0";
         return r + "\r\n\r\n";
       }(),
       431},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client cl(s.port());
    ASSERT_TRUE(cl.send(c.request));
    auto r = cl.read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_TRUE(cl.closed());
  }
  // The largest field that was always served still is.
  auto ok =
      fetch(s.port(), "GET / HTTP/1.1\r\nHost: h\r\nX-A: " + std::string(65533, 'a') + "\r\n\r\n");
  // This request is one byte shorter than the "long value" case, so together the two cases pin the
  // exact field limit.
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
}

TEST(Server, TrailersAreDroppedAndOversizedOnesCloseTheConnection) {
  TestServer s(echo);
  Client c(s.port());
  ASSERT_TRUE(
      c.send("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
             "3\r\nabc\r\n0\r\nX-Sum: 1\r\n\r\n"));
  // The trailer field after the zero chunk is read and discarded, so the body is just "abc".
  auto r = c.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "abc");
  // A trailer field past the field limit after an unread body: the answer goes out, then
  // the connection closes.
  TestServer unread([](Request&, ResponseWriter& w) { (void)w.write("ok"); });
  // This handler never reads the body, so the server consumes it before reusing the connection.
  // Meeting the oversized trailer there, it still sends "ok" and then closes.
  Client big(unread.port());
  ASSERT_TRUE(
      big.send("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
               "1\r\nx\r\n0\r\nX-T: " +
               std::string(70000, 't') + "\r\n\r\n"));
  auto answer = big.read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "ok");
  EXPECT_TRUE(big.closed());
  // A new connection afterwards is served normally, so the failure stayed with one connection.
  auto after = fetch(unread.port(), "GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

// The handler answers without reading the body, and 999999 body bytes are still to come.
TEST(Server, AnUnreadBodyStillArrivingClosesTheConnection) {
  TestServer s([](Request&, ResponseWriter& w) { http_error(w, "Method Not Allowed", 405); });
  {  // the body would take a million seconds at one byte a second: no waiting for it
    Client c(s.port());
    ASSERT_TRUE(c.send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1000000\r\n\r\na"));
    auto r = c.read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 405);
    // Because the body is unfinished, the server marks the answer to close and then closes without
    // draining or waiting for the read deadline.
    EXPECT_EQ(r->headers.get("Connection"), "close");
    ASSERT_TRUE(c.send("b"));
    EXPECT_TRUE(c.closed());  // within the client's 10 s safety limit, not the 30 s deadline
  }
  {  // a short body that has already arrived keeps the connection
    // Here the whole 3-byte body is already in, so the server can skip it and answer the pipelined
    // GET on the same connection.
    Client c(s.port());
    ASSERT_TRUE(
        c.send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc"
               "GET / HTTP/1.1\r\nHost: h\r\n\r\n"));
    auto first = c.read();
    ASSERT_TRUE(first);
    EXPECT_NE(first->headers.get("Connection"), "close");
    auto second = c.read();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 405);
  }
}

// Idle connections that use up the descriptors of the server's process: those waiting for a
// request are closed to make room, and a new client is served rather than left in the backlog.
TEST(Server, ConnectionsThatExhaustDescriptorsDoNotStarveNewClients) {
  // The capped server runs in a child process, so its descriptor limit does not touch the test
  // process. The child reports its port as a line on its stdout, and its stdin stays open until
  // the test is done.
  int to_child[2], from_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(from_child), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    // Only the duplicated descriptors 0 and 1 may stay open. A leftover copy of to_child[1] in the
    // child would keep its stdin from ever reaching end of file.
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);
    execl(CAPPED_SERVER, CAPPED_SERVER, "64", static_cast<char*>(nullptr));
    // _exit after a failed exec keeps the child from running the parent's destructors and test
    // code.
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  char line[32] = {};
  // The port arrives as text; atoi stops at the first non-digit.
  ASSERT_GT(read(from_child[0], line, sizeof line - 1), 0);
  auto port = static_cast<uint16_t>(std::atoi(line));
  {
    std::vector<std::unique_ptr<Client>> idle;
    // Eighty connections that never send a byte.
    for (int i = 0; i < 80; ++i) idle.push_back(std::make_unique<Client>(port));
    // While the server still works through the idle clients in its backlog, a new connection
    // may be accepted at the cap and closed at once: try again, giving a loaded machine time.
    bool served = false;
    for (int attempt = 0; attempt < 100 && !served; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      Client c(port);
      if (!c.send("GET / HTTP/1.1\r\nHost: h\r\n\r\n")) continue;
      auto r = c.read();
      served = r && r->status == 200 && r->body == "ok";
    }
    EXPECT_TRUE(served);
  }
  // Closing the write end gives the child end of file on stdin; the test then waits for it and
  // requires exit status 0.
  close(to_child[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  close(from_child[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// These deadlines are short enough for each slow-client case to end within a fraction of a second.
Options short_deadlines() {
  Options o;
  o.read_header_timeout = 200ms;
  o.read_timeout = 400ms;
  o.write_timeout = 400ms;
  o.idle_timeout = 200ms;
  return o;
}

TEST(Server, SlowClientsAreCutAtTheirDeadlines) {
  std::promise<std::string> body_err;
  TestServer s(
      [&](Request& r, ResponseWriter& w) {
        if (r.path == "/body") {
          auto b = read_body(r, 100);
          body_err.set_value(b ? "" : b.error().message());
          return;
        }
        (void)w.write("ok");
      },
      short_deadlines());
  {  // headers never finish
    Client c(s.port());
    // The header block never ends, so read_header_timeout (200 ms) closes the connection.
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\nHost: h\r\n"));
    EXPECT_TRUE(c.closed());
  }
  {  // nothing at all
    Client c(s.port());
    EXPECT_TRUE(c.closed());
  }
  {  // idle after a response
    // After the answer the connection sits idle until idle_timeout closes it.
    Client c(s.port());
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_TRUE(c.read());
    EXPECT_TRUE(c.closed());
  }
  {  // body stalls
    Client c(s.port());
    // Two of the ten declared bytes arrive. read_body then waits until read_timeout and fails with
    // "read body: i/o timeout", and the connection closes.
    ASSERT_TRUE(c.send("POST /body HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\nab"));
    EXPECT_EQ(body_err.get_future().get(), "read body: i/o timeout");
    EXPECT_TRUE(c.closed());
  }
}

TEST(Server, WritesToAClientThatStopsReadingFailAtTheWriteDeadline) {
  std::promise<std::string> err;
  TestServer s(
      [&](Request&, ResponseWriter& w) {
        // The handler tries to write 512 MiB in 1 MiB pieces. The client reads nothing, so the
        // socket buffers fill and a blocked write ends at write_timeout.
        std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 512; ++i) {
          if (auto st = w.write(chunk); !st) return err.set_value(st.error().message());
        }
        err.set_value("");
      },
      short_deadlines());
  Client c(s.port());
  ASSERT_TRUE(c.send("GET / HTTP/1.1\r\nHost: h\r\n\r\n"));
  EXPECT_EQ(err.get_future().get(), "write: i/o timeout");
}

TEST(Server, HandlersCanExtendTheirReadDeadline) {
  Options o = short_deadlines();
  o.max_buffered_body = 0;  // the body streams to the handler, which runs before it arrives
  TestServer s(
      [](Request& r, ResponseWriter& w) {
        // Both deadlines move 10 s ahead, past the 400 ms defaults, before the handler starts
        // reading.
        w.set_read_deadline(ResponseWriter::Clock::now() + 10s);
        w.set_write_deadline(ResponseWriter::Clock::now() + 10s);
        echo(r, w);
      },
      o);
  Client c(s.port());
  // Only 2 of the 4 declared bytes go out now.
  ASSERT_TRUE(c.send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n\r\nab"));
  std::this_thread::sleep_for(600ms);  // past the default read deadline
  // The rest arrives after the 600 ms pause; echo still returns all four bytes because the
  // handler's own deadline applies.
  ASSERT_TRUE(c.send("cd"));
  auto r = c.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "abcd");
}

TEST(Server, BlockedHandlersDoNotStallOtherRequests) {
  std::promise<void> release;
  auto released = release.get_future().share();
  Options o;
  // min_workers is 1 and that worker blocks on /slow. /fast still gets an answer, so the server is
  // not limited to that one worker.
  o.min_workers = 1;
  TestServer s(
      [&](Request& r, ResponseWriter& w) {
        if (r.path == "/slow") released.wait();
        (void)w.write("ok");
      },
      o);
  Client slow(s.port());
  ASSERT_TRUE(slow.send("GET /slow HTTP/1.1\r\nHost: h\r\n\r\n"));
  auto fast = fetch(s.port(), "GET /fast HTTP/1.1\r\nHost: h\r\n\r\n");
  release.set_value();  // before any assertion: a failure must not leave the handler blocked
  ASSERT_TRUE(fast);
  EXPECT_EQ(fast->body, "ok");
  EXPECT_EQ(slow.read()->body, "ok");
}

TEST(Server, ClientDisconnectCancelsTheRequestContext) {
  std::promise<bool> cancelled;
  // wait_for is expected to return true, meaning the context was cancelled within 10 s of the
  // client going away.
  TestServer s([&](Request& r, ResponseWriter&) { cancelled.set_value(r.ctx.wait_for(10s)); });
  {
    // The client closes at the end of this block, right after its request is sent.
    Client c(s.port());
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\nHost: h\r\n\r\n"));
  }
  EXPECT_TRUE(cancelled.get_future().get());
}

TEST(Server, ShutdownLetsRequestsInFlightFinish) {
  std::promise<void> started;
  std::promise<void> release;
  auto released = release.get_future().share();
  auto s = std::make_unique<TestServer>([&](Request&, ResponseWriter& w) {
    started.set_value();
    released.wait();
    (void)w.write("done");
  });
  Client idle(s->port());
  Client busy(s->port());
  ASSERT_TRUE(busy.send("GET / HTTP/1.1\r\nHost: h\r\n\r\n"));
  started.get_future().wait();
  // shutdown runs on another thread because it blocks until the busy handler finishes.
  auto stopped = std::async(std::launch::async, [&] { return s->server().shutdown(10s); });
  // The idle connection is closed at once, while the busy one is still being handled.
  EXPECT_TRUE(idle.closed());  // idle connections go at once
  release.set_value();
  auto r = busy.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "done");
  // A response finished during shutdown carries Connection: close.
  EXPECT_EQ(r->headers.get("Connection"), "close");
  EXPECT_TRUE(stopped.get().has_value());
  // After shutdown, join reports server_closed_error, and with no listener left a new Client
  // throws.
  EXPECT_TRUE(is(s->join(), server_closed_error()));
  EXPECT_THROW(Client late(s->port()), std::runtime_error);
}

TEST(Server, ShutdownPastItsLimitClosesConnectionsAndCancelsHandlers) {
  std::promise<void> started;
  std::promise<bool> cancelled;
  auto s = std::make_unique<TestServer>([&](Request& r, ResponseWriter&) {
    started.set_value();
    cancelled.set_value(r.ctx.wait_for(30s));
  });
  Client busy(s->port());
  ASSERT_TRUE(busy.send("GET / HTTP/1.1\r\nHost: h\r\n\r\n"));
  started.get_future().wait();
  // The handler waits up to 30 s, so the 100 ms limit passes. shutdown then returns an error,
  // closes the connections and cancels the handler's context, which ends wait_for with true.
  auto st = s->server().shutdown(100ms);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "shutdown limit exceeded; connections closed");
  EXPECT_TRUE(cancelled.get_future().get());
  EXPECT_TRUE(busy.closed());
  EXPECT_TRUE(is(s->join(), server_closed_error()));
}

}  // namespace
}  // namespace plim::httpd
