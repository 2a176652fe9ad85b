// A site's contact form served over real HTTP on 127.0.0.1, with a sender, a log and a clock
// that the test controls.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "contact/handler.h"
#include "contact/visitor.h"
#include "httpd/server.h"

namespace plim::contact::testing {

// Keeps every message it is given; fails when told to.
class RecordingSender final : public mailer::Sender {
 public:
  // The message and its deadline are recorded before failing_ is checked, so a failed delivery
  // still appears in sent().
  Status send(const Context& ctx, const mailer::Message& m) override {
    std::lock_guard lock(mu_);
    sent_.push_back(m);
    deadlines_.push_back(ctx.deadline());
    if (failing_) return fail("Email delivery is unavailable (HTTP 500).");
    return {};
  }
  // Taken under the lock because the server thread may be inside send at the same moment.
  void set_failing(bool f) {
    std::lock_guard lock(mu_);
    failing_ = f;
  }
  // Returns a copy, so a test can read it while the server thread appends.
  std::vector<mailer::Message> sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }
  // Parallel to sent(): entry i is the deadline of message i, or nullopt when its context had
  // none.
  std::vector<std::optional<Context::Clock::time_point>> deadlines() const {
    std::lock_guard lock(mu_);
    return deadlines_;
  }

 private:
  // Mutable so the const getters can lock it.
  mutable std::mutex mu_;
  bool failing_ = false;
  std::vector<mailer::Message> sent_;
  std::vector<std::optional<Context::Clock::time_point>> deadlines_;
};

// Percent-encodes every byte but ASCII letters and digits.
inline std::string encode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Iterating as unsigned char keeps bytes of 0x80 and above non-negative for isalnum and for the
  // nibble shifts; for example a space (0x20) becomes "%20" and '<' (0x3C) becomes "%3C".
  for (unsigned char c : s) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The fields always go in the order name, email, message, website; per the tests, any non-empty
// website makes the handler answer as a success without sending.
inline std::string form(std::string_view name, std::string_view email, std::string_view message,
                        std::string_view website = "") {
  return "name=" + encode(name) + "&email=" + encode(email) + "&message=" + encode(message) +
         "&website=" + encode(website);
}

// n changes the message text so that repeated submissions differ.
inline std::string good_form(int n = 0) {
  return form("Ada Lovelace", "ada@example.net", "Hello number " + std::to_string(n));
}

struct SiteOptions {
  // The first value is the recipient and the second the success page; an empty recipient answers
  // 404, and an empty success page answers 200 with a body instead of a 303.
  Config config{"owner@example.org", ""};
  std::shared_ptr<mailer::Sender> sender = {};  // null: a RecordingSender
  // Takes precedence over sender: the handler then gets null and answers a valid form with 503.
  bool no_sender = false;
  // Null gives each site its own Budget; passing one pointer to several sites makes them share it.
  std::shared_ptr<Budget> budget = {};
  RenderEmail render_email = {};
  // Quoted in the handler's log lines.
  std::string site = "/home/dev/studio-nord";
};

class ServedSite {
 public:
  explicit ServedSite(SiteOptions o = {}) {
    // The recorder always exists, so tests can check recorder->sent() even when another sender is
    // in use; it then stays empty.
    recorder = std::make_shared<RecordingSender>();
    std::shared_ptr<mailer::Sender> sender = o.sender ? o.sender : recorder;
    if (o.no_sender) sender = nullptr;
    // The true flag selects the local checks that handler_test exercises (loopback host, http
    // Origin); NormalMode passes false.
    handler = std::make_unique<Handler>(
        o.config, o.site, sender, o.budget ? o.budget : std::make_shared<Budget>(), true,
        [this](std::string_view line) {
          std::lock_guard lock(mu_);
          logged_.emplace_back(line);
        },
        o.render_email, [this] { return Clock::time_point(Clock::duration(ticks_.load())); });
    httpd::Options opts;
    // Port 0 lets the system pick a free port, which port() then reports.
    opts.address = "127.0.0.1:0";
    auto s = httpd::Server::listen(
        opts, [this](httpd::Request& r, httpd::ResponseWriter& w) { handler->serve_http(r, w); });
    EXPECT_TRUE(s.has_value());
    // If listening fails the test is already marked failed; server_ stays null, so port() returns
    // 0 and the destructor skips shutdown.
    if (!s) return;
    server_ = std::move(*s);
    thread_ = std::thread([this] { (void)server_->serve(); });
  }
  ~ServedSite() {
    if (!server_) return;
    (void)server_->shutdown(std::chrono::seconds(5));
    thread_.join();
  }
  ServedSite(const ServedSite&) = delete;
  ServedSite& operator=(const ServedSite&) = delete;

  [[nodiscard]] int port() const { return server_ ? server_->port() : 0; }
  Reply post(Visit v) const { return visit(port(), v); }
  // Only the body and the client address are set; every other Visit field keeps its default, which
  // the tests use as a request that is accepted.
  Reply post_form(const std::string& body, const std::string& from = "127.0.0.1") const {
    Visit v;
    v.body = body;
    v.from = from;
    return visit(port(), v);
  }
  // Moves the clock of the limits forward.
  void advance(Clock::duration d) { ticks_ += d.count(); }
  std::vector<std::string> logged() const {
    std::lock_guard lock(mu_);
    return logged_;
  }

  std::shared_ptr<RecordingSender> recorder;
  std::unique_ptr<Handler> handler;

 private:
  // Starts well after the clock's zero, where every window has ended.
  std::atomic<Clock::rep> ticks_{Clock::duration(std::chrono::hours(1000)).count()};
  // Guards logged_, which the log callback fills from the server thread.
  mutable std::mutex mu_;
  std::vector<std::string> logged_;
  std::unique_ptr<httpd::Server> server_;
  std::thread thread_;
};

// The headers every answer carries.
inline void expect_plain_answer(const Reply& r) {
  auto h = r.headers;
  EXPECT_EQ(h["content-type"], "text/plain; charset=utf-8");
  EXPECT_EQ(h["cache-control"], "no-store");
  EXPECT_EQ(h["x-content-type-options"], "nosniff");
  EXPECT_EQ(h["referrer-policy"], "no-referrer");
}

}  // namespace plim::contact::testing
