// A local stand-in for the package CDN that serves the icon set: on 127.0.0.1, it answers
// GET /npm/lucide-static@1.47.0/icons/<name>.svg from a folder of SVG files (200, or 404 as
// the CDN does for a file it does not have), and can be told to answer one name otherwise:
// with a fixed status, body and headers (redirects, oversized or hostile bodies), or slowly
// (the answer waits until the client goes away or the stand-in stops).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "httpd/request.h"
#include "httpd/server.h"
#include "support/read_file.h"

namespace plim::testing {

class IconCdn {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
  };

  // Serves the files of `icons_dir` (the package's icons/ folder).
  explicit IconCdn(std::string icons_dir) : dir_(std::move(icons_dir)) {
    httpd::Options opts;
    opts.address = "127.0.0.1:0";
    auto s = httpd::Server::listen(
        opts, [this](httpd::Request& r, httpd::ResponseWriter& w) { serve(r, w); });
    if (!s) return;
    server_ = std::move(*s);
    thread_ = std::thread([this] { (void)server_->serve(); });
  }
  ~IconCdn() {
    stopping_ = true;
    if (server_) server_->close();
    if (thread_.joinable()) thread_.join();
  }
  IconCdn(const IconCdn&) = delete;
  IconCdn& operator=(const IconCdn&) = delete;

  [[nodiscard]] bool ok() const { return server_ != nullptr; }
  // The base address to configure: "http://127.0.0.1:<port>/npm".
  [[nodiscard]] std::string base_url() const { return "http://" + server_->address() + "/npm"; }

  void answer(const std::string& name, int status, std::string body,
              std::vector<std::pair<std::string, std::string>> headers = {}) {
    std::lock_guard lock(mu_);
    answers_[name] = Answer{status, std::move(body), std::move(headers)};
  }
  void slow(const std::string& name) {
    std::lock_guard lock(mu_);
    slow_.push_back(name);
  }
  // The request paths received so far, in order; or those after the first `skip`.
  [[nodiscard]] std::vector<std::string> requests(size_t skip = 0) const {
    std::lock_guard lock(mu_);
    return {requests_.begin() + static_cast<long>(std::min(skip, requests_.size())),
            requests_.end()};
  }

 private:
  static constexpr std::string_view kPrefix = "/npm/lucide-static@1.47.0/icons/";

  void serve(httpd::Request& r, httpd::ResponseWriter& w) {
    std::string name;
    bool is_slow = false;
    std::optional<Answer> fixed;
    {
      std::lock_guard lock(mu_);
      requests_.push_back(r.path);
      if (r.path.starts_with(kPrefix) && r.path.ends_with(".svg")) {
        name = r.path.substr(kPrefix.size(), r.path.size() - kPrefix.size() - 4);
      }
      is_slow = std::find(slow_.begin(), slow_.end(), name) != slow_.end();
      if (auto it = answers_.find(name); it != answers_.end()) fixed = it->second;
    }
    if (is_slow) {
      while (!stopping_ && !r.ctx.wait_for(std::chrono::milliseconds(20))) {
      }
      return;
    }
    if (fixed) {
      for (const auto& [k, v] : fixed->headers) w.headers().set(k, v);
      w.write_header(fixed->status);
      (void)w.write(fixed->body);
      return;
    }
    std::string svg = name.empty() || name.find('/') != std::string::npos
                          ? ""
                          : read_file(dir_ + "/" + name + ".svg");
    if (r.method != "GET" || svg.empty()) {
      httpd::http_error(w, "Couldn't find the requested file.", 404);
      return;
    }
    w.headers().set("Content-Type", "image/svg+xml; charset=utf-8");
    w.write_header(200);
    (void)w.write(svg);
  }

  std::string dir_;
  std::unique_ptr<httpd::Server> server_;
  std::thread thread_;
  std::atomic<bool> stopping_ = false;
  mutable std::mutex mu_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> slow_;
  std::vector<std::string> requests_;
};

// The unpacked icon package the tests serve (installed by scripts/bootstrap with npm ci).
inline std::string lucide_package_dir() {
  return std::string(PLIM_SOURCE_DIR) + "/tests/icons/node_modules/lucide-static";
}

}  // namespace plim::testing
