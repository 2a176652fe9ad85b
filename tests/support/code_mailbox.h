// A mail sender for sign-in tests: keeps every message (and fails when told to), and reads
// the six-digit code out of a sign-in email.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "mailer/message.h"
#include "owner/signin.h"

namespace plim::testing {

class CodeMailbox : public mailer::Sender {
 public:
  Status send(const Context&, const mailer::Message& m) override {
    std::lock_guard lock(mu_);
    sent_.push_back(m);
    if (failing) return fail("provider down");
    return {};
  }
  // Every message so far, once the sign-in emails in flight have been handed over.
  std::vector<mailer::Message> messages() {
    owner::wait_for_deliveries(std::chrono::seconds(10));
    std::lock_guard lock(mu_);
    return sent_;
  }
  bool failing = false;

 private:
  std::mutex mu_;
  std::vector<mailer::Message> sent_;
};

// The first run of exactly six digits in the message's text, or "".
inline std::string code_of(const mailer::Message& m) {
  const std::string& t = m.text;
  for (size_t i = 0; i < t.size(); ++i) {
    size_t j = i;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
    if (j - i == 6) return t.substr(i, 6);
    i = j;
  }
  return "";
}

}  // namespace plim::testing
