/*
 * Builds error replies as values and copies a held Reply onto a live writer: fields first, then
 * status and body.
 */
#include "httpd/reply.h"

namespace plim::httpd {

Reply error_reply(int status, std::string_view text) {
  Reply reply;
  http_error(reply, text, status);
  return reply;
}

void send_reply(const Reply& reply, ResponseWriter& w) {
  Headers& h = w.headers();
  for (const auto& [name, value] : reply.fields().fields()) {
    // Skipping the removal keeps cookies already set on w alongside the reply's own.
    if (iequals(name, "Set-Cookie")) continue;
    h.remove(name);
  }
  for (const auto& [name, value] : reply.fields().fields()) h.add(name, value);
  w.write_header(reply.status() == 0 ? 200 : reply.status());
  if (!reply.body().empty()) (void)w.write(reply.body());
}

}  // namespace plim::httpd
