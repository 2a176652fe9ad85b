// The route table of a site's web application: which paths exist, who may reach them, which
// methods they take, whether the server's I/O thread may answer them, and their handlers.
//
// A table is plain data built once per site and then only read, so requests on many threads
// share it without a lock. Dispatch (App::serve) takes the first route that matches, in
// table order:
//
//   1. an exact route matches only its own spelling (the raw path equals the path), so an
//      escaped spelling of a product path never reaches it; a prefix route matches every
//      path below its prefix;
//   2. the route's gate refuses what it must (refuse_gate);
//   3. a method outside the route's list is answered 405 with "Allow";
//   4. the handler answers.
//
// Refusals of steps 2 and 3 are written by write_refusal with the route's header set, so a
// route's errors carry the same security headers as its answers.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "httpd/request.h"
#include "httpd/response.h"
#include "httpd/security_headers.h"

namespace plim::webapp {

// Who may reach a route.
enum class Gate {
  kPublic,          // anyone
  kLoopback,        // only this machine: a loopback peer and a Host naming this machine (else 404)
  kVisitorOrOwner,  // anyone; a request that may carry an owner's session is answered on a
                    // worker, where the owner's page is rendered (see RouteTable::quick)
};

enum class Match { kExact, kPrefix };

// A refusal written by the table itself: the status, its line of text and the Allow value.
struct Refusal {
  int status;
  std::string_view text;
  std::string_view allow{};  // 405 only
};

struct Route {
  std::string_view path{};  // the exact path, or the prefix (ending in "/") of a prefix route
  Match match = Match::kExact;
  // The methods the route takes, as its "Allow" value ("GET, HEAD"); empty when the handler
  // answers every method itself (the site's own error pages answer 405 there).
  std::string_view methods{};
  // The text of its 405 answer.
  std::string_view not_allowed_text = "Method not allowed";
  Gate gate = Gate::kPublic;
  httpd::HeaderSet headers = httpd::HeaderSet::kPlainError;
  httpd::Handler handler{};
  // Set for the routes the quick path (the server's I/O thread) may answer: answers what
  // needs no blocking work, or returns false having written nothing, and the request goes to
  // `handler` on a worker.
  httpd::QuickHandler quick_handler{};
};

class RouteTable {
 public:
  explicit RouteTable(std::vector<Route> routes) : routes_(std::move(routes)) {}

  // The first route that matches the request's path (rule 1), or null.
  [[nodiscard]] const Route* find(const httpd::Request& r) const;

  // The refusal of the gate and the method check for `route` (rules 2 and 3), or nullopt.
  [[nodiscard]] static std::optional<Refusal> refuse(const Route& route, const httpd::Request& r);

  // Whether the quick path may answer `r` on `route`: a route with a quick handler, a
  // request without a body, and, behind the owner gate, no Cookie header (an owner's page
  // is rendered per request on a worker).
  [[nodiscard]] static bool quick(const Route& route, const httpd::Request& r);

  [[nodiscard]] const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

// Writes a refusal as plain text with the header set `set` (the one writer of the table's
// own answers).
void write_refusal(httpd::ResponseWriter& w, httpd::HeaderSet set, const Refusal& refusal);

// Whether `method` is one of the comma-separated `methods`.
bool allows(std::string_view methods, std::string_view method);

}  // namespace plim::webapp
