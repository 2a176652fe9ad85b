// A local stand-in for the mail provider's API on 127.0.0.1: it answers POST /emails and
// GET /domains?limit=1 the way the provider does and records every request it receives.
// Point a sender at url(), or set PLIM_RESEND_API_URL to it for the plim binary.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "httpd/request.h"
#include "httpd/response.h"
#include "httpd/server.h"

namespace plim::testing {

class ResendStandIn {
 public:
  // How the stand-in answers GET /domains.
  enum class Domains {
    kOk,              // 200 with a list of one verified domain
    kRestricted,      // 401 restricted_api_key (a sending-only key)
    kRestrictedLate,  // the same, its name only after 5000 bytes of padding
    kInvalidKey,      // 400 validation_error
    kServerError,     // 500
    kRedirect,        // 302 to another address
    kSlow,            // answers only after 15 s (or when the client gives up)
  };

  struct Received {
    std::string method, target, authorization, content_type, body;
  };

  ResendStandIn() {
    httpd::Options o;
    o.address = "127.0.0.1:0";
    o.write_timeout = std::chrono::seconds(60);
    auto s = httpd::Server::listen(
        o, [this](httpd::Request& r, httpd::ResponseWriter& w) { handle(r, w); });
    if (s) {
      server_ = std::move(*s);
      thread_ = std::thread([this] { (void)server_->serve(); });
    }
  }
  ~ResendStandIn() {
    if (!server_) return;
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    (void)server_->shutdown(std::chrono::seconds(2));
    thread_.join();
  }
  ResendStandIn(const ResendStandIn&) = delete;
  ResendStandIn& operator=(const ResendStandIn&) = delete;

  [[nodiscard]] bool ok() const { return server_ != nullptr; }
  [[nodiscard]] std::string url() const { return "http://" + server_->address(); }

  void answer_domains(Domains d) {
    std::lock_guard lock(mu_);
    domains_ = d;
  }
  // The status POST /emails answers with (200 unless set; 302 also sends a Location).
  void answer_emails(int status) {
    std::lock_guard lock(mu_);
    emails_status_ = status;
  }
  [[nodiscard]] std::vector<Received> received() const {
    std::lock_guard lock(mu_);
    return received_;
  }
  // While held, each POST /emails is recorded and then waits for release_emails() (or the
  // client giving up) before it is answered: a provider that is slow to answer.
  void hold_emails() {
    std::lock_guard lock(mu_);
    held_ = true;
  }
  void release_emails() {
    {
      std::lock_guard lock(mu_);
      held_ = false;
    }
    cv_.notify_all();
  }
  // Waits until `n` requests have been received in all.
  void wait_received(size_t n) const {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return received_.size() >= n || stopping_; });
  }

 private:
  void handle(httpd::Request& r, httpd::ResponseWriter& w) {
    auto body = httpd::read_body(r, 1 << 20);
    Domains domains;
    int emails_status;
    {
      std::lock_guard lock(mu_);
      received_.push_back({r.method, r.target, std::string(r.headers.get("Authorization")),
                           std::string(r.headers.get("Content-Type")),
                           body ? *body : std::string()});
      domains = domains_;
      emails_status = emails_status_;
    }
    cv_.notify_all();
    w.headers().set("Content-Type", "application/json");
    if (r.method == "POST" && r.target == "/emails") {
      // The request's context wakes no condition variable, so the wait looks at it every
      // 50 ms.
      std::unique_lock lock(mu_);
      while (held_ && !stopping_ && !r.ctx.done())
        cv_.wait_for(lock, std::chrono::milliseconds(50));
      if (stopping_ || r.ctx.done()) return;
      lock.unlock();
      if (emails_status == 302) w.headers().set("Location", "https://example.com/elsewhere");
      w.write_header(emails_status);
      if (emails_status >= 200 && emails_status < 300) {
        (void)w.write(R"({"id":"49a3999c-0ce1-4ea6-ab68-afcd6dc2e794"})");
      } else {
        (void)w.write(R"({"statusCode":)" + std::to_string(emails_status) +
                      R"(,"message":"error","name":"application_error"})");
      }
      return;
    }
    if (r.method == "GET" && r.target == "/domains?limit=1") {
      switch (domains) {
        case Domains::kOk:
          w.write_header(200);
          (void)w.write(
              R"({"object":"list","has_more":false,"data":[{"id":"d91cd9bd-1176-453e-8fc1-35364d380206","name":"example.com","status":"verified","created_at":"2026-04-26 20:21:26.347412+00","region":"us-east-1"}]})");
          return;
        case Domains::kRestricted:
          w.write_header(401);
          (void)w.write(
              R"({"statusCode":401,"message":"This API key is restricted to only send emails","name":"restricted_api_key"})");
          return;
        case Domains::kRestrictedLate:
          w.write_header(401);
          (void)w.write(R"({"statusCode":401,"message":")" + std::string(5000, ' ') +
                        R"(","name":"restricted_api_key"})");
          return;
        case Domains::kInvalidKey:
          w.write_header(400);
          (void)w.write(
              R"({"statusCode":400,"message":"API key is invalid","name":"validation_error"})");
          return;
        case Domains::kServerError:
          w.write_header(500);
          (void)w.write(
              R"({"statusCode":500,"message":"Internal server error","name":"internal_server_error"})");
          return;
        case Domains::kRedirect:
          w.headers().set("Location", "https://example.com/domains");
          w.write_header(302);
          return;
        case Domains::kSlow: {
          // The request's context ends when the client gives up; it wakes no condition
          // variable, so the wait looks at it every 50 ms.
          auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
          std::unique_lock lock(mu_);
          while (!stopping_ && !r.ctx.done() && std::chrono::steady_clock::now() < until) {
            cv_.wait_for(lock, std::chrono::milliseconds(50));
          }
          if (stopping_ || r.ctx.done()) return;
          lock.unlock();
          w.write_header(200);
          (void)w.write(R"({"object":"list","data":[]})");
          return;
        }
      }
    }
    w.write_header(404);
    (void)w.write(R"({"statusCode":404,"message":"Not found","name":"not_found"})");
  }

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool stopping_ = false;
  bool held_ = false;
  Domains domains_ = Domains::kOk;
  int emails_status_ = 200;
  std::vector<Received> received_;
  std::unique_ptr<httpd::Server> server_;
  std::thread thread_;
};

}  // namespace plim::testing
