/*
 * Carries out the table's dispatch checks. find scans the routes in order for the first path
 * match, refuse applies the loopback gate and then the method list, quick decides whether the I/O
 * thread may answer, and write_refusal turns a refusal into a plain-text error carrying the
 * route's header set.
 */
#include "webapp/routes.h"

#include "httpd/headers.h"
#include "httpd/host.h"
#include "httpd/reply.h"

namespace plim::webapp {

const Route* RouteTable::find(const httpd::Request& r) const {
  for (const Route& route : routes_) {
    if (route.match == Match::kExact) {
      // Requiring raw_path to equal the path as well means an escaped spelling that decodes to the
      // same path does not match the exact route.
      if (r.path == route.path && r.raw_path == route.path) return &route;
    } else if (r.path.starts_with(route.path)) {
      return &route;
    }
  }
  return nullptr;
}

std::optional<Refusal> RouteTable::refuse(const Route& route, const httpd::Request& r) {
  if (route.gate == Gate::kLoopback &&
      !(httpd::is_loopback_peer(r.remote_addr) && httpd::is_local_host(r.host))) {
    // The gate answers 404 rather than 403, so to another machine the route looks the same as a
    // missing path.
    return Refusal{404, httpd::kNotFoundText, {}};
  }
  if (!route.methods.empty() && !allows(route.methods, r.method)) {
    return Refusal{405, route.not_allowed_text, route.methods};
  }
  return std::nullopt;
}

bool RouteTable::quick(const Route& route, const httpd::Request& r) {
  if (!route.quick_handler) return false;
  // A request with a body needs that body read, which is left to a worker.
  if (r.content_length != 0) return false;
  // Only the owner gate checks for a Cookie header: a request without one cannot carry a session,
  // so the visitor answer is safe to give quickly.
  return route.gate != Gate::kVisitorOrOwner || !r.headers.has("Cookie");
}

void write_refusal(httpd::ResponseWriter& w, httpd::HeaderSet set, const Refusal& refusal) {
  httpd::set_security_headers(w.headers(), set);
  httpd::Reply reply = httpd::error_reply(refusal.status, refusal.text);
  if (!refusal.allow.empty()) reply.headers().set("Allow", refusal.allow);
  httpd::send_reply(reply, w);
}

bool allows(std::string_view methods, std::string_view method) {
  // Example: for methods "GET, HEAD" and method "HEAD", the first piece "GET" fails, the rest "
  // HEAD" trims to "HEAD" and matches. An empty list allows nothing.
  while (!methods.empty()) {
    size_t comma = methods.find(',');
    if (httpd::trim_ows(methods.substr(0, comma)) == method) return true;
    if (comma == std::string_view::npos) break;
    methods.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace plim::webapp
