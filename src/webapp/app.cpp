/*
 * Dispatches requests through the route table. serve_quickly declines, having written nothing, any
 * request with no route, not allowed on the quick path, or refused, so serve on a worker writes
 * that answer.
 */
#include "webapp/app.h"

namespace plim::webapp {

void App::serve(httpd::Request& r, httpd::ResponseWriter& w) const {
  const Route* route = table_.find(r);
  if (route == nullptr) {
    return write_refusal(w, httpd::HeaderSet::kPlainError, {404, httpd::kNotFoundText, {}});
  }
  if (auto refusal = RouteTable::refuse(*route, r)) {
    return write_refusal(w, route->headers, *refusal);
  }
  route->handler(r, w);
}

bool App::serve_quickly(httpd::Request& r, httpd::ResponseWriter& w) const {
  const Route* route = table_.find(r);
  if (route == nullptr || !RouteTable::quick(*route, r)) return false;
  if (RouteTable::refuse(*route, r)) return false;
  return route->quick_handler(r, w);
}

}  // namespace plim::webapp
