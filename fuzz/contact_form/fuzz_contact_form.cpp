// The contact form's reading of a posted body, through the whole handler: the input is the
// request body of a well-formed local submission. Checks that the answer is one of the
// handler's, that a message is sent only for an accepted form, and that what reaches the
// envelope is one clean address and no line break.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "contact/handler.h"
#include "httpd/recorder.h"

using namespace plim;

namespace {

class Capture final : public mailer::Sender {
 public:
  Status send(const Context&, const mailer::Message& m) override {
    sent.push_back(m);
    return {};
  }
  std::vector<mailer::Message> sent;
};

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  auto sender = std::make_shared<Capture>();
  contact::Handler h({"owner@example.org", ""}, "site", sender, nullptr, true, {}, {});
  httpd::Request r;
  r.method = "POST";
  r.target = r.raw_path = r.path = "/_plim/contact";
  r.host = "127.0.0.1:8080";
  r.remote_addr = "127.0.0.2:40000";
  r.headers.add("Origin", "http://127.0.0.1:8080");
  r.headers.add("Content-Type", "application/x-www-form-urlencoded");
  r.content_length = body.size();
  r.body = httpd::string_body(body);
  httpd::ResponseRecorder w;
  h.serve_http(r, w);

  auto form = contact::read_submission(body);
  bool readable = size <= contact::kMaxFormBytes;
  if (!readable || !form) {
    check(w.code == 400 && sender->sent.empty());
    return 0;
  }
  check(w.code == 200);
  if (!form->website.empty()) {
    check(sender->sent.empty());
    return 0;
  }
  check(sender->sent.size() == 1);
  const mailer::Message& m = sender->sent[0];
  check(m.to == "owner@example.org" && m.subject == "New website contact message");
  check(m.reply_to == form->email && contact::valid_email(m.reply_to));
  check(m.text == "Name: " + form->name + "\nEmail: " + form->email + "\n\n" + form->message);
  check(form->name.find_first_of("\r\n") == std::string::npos);
  check(valid_utf8(form->name) && valid_utf8(form->message));
  return 0;
}
