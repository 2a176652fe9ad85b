// App: the web application of one site, the same for `plim dev` and for a site hosted by the
// server program. It answers every request from its route table (routes.h): the table
// decides dispatch, refusals by gate and method, and what the quick path may answer.
//
//   webapp::App app(std::move(table));
//   opts.quick_handler = [&](auto& r, auto& w) { return app.serve_quickly(r, w); };
//   httpd::Server::listen(opts, [&](auto& r, auto& w) { app.serve(r, w); });
//
// Thread safety: serve and serve_quickly may run on many threads at once; the table is only
// read. A request that no route matches is answered 404 "404 page not found" in plain text.
#pragma once

#include "httpd/request.h"
#include "httpd/response.h"
#include "webapp/routes.h"

namespace plim::webapp {

class App {
 public:
  explicit App(RouteTable table) : table_(std::move(table)) {}

  // Answers one request on a worker thread.
  void serve(httpd::Request& r, httpd::ResponseWriter& w) const;

  // On the server's I/O thread: answers through the route's quick handler when the table
  // allows it (RouteTable::quick) and that handler answers; otherwise returns false having
  // written nothing, and the request goes to serve on a worker.
  bool serve_quickly(httpd::Request& r, httpd::ResponseWriter& w) const;

  [[nodiscard]] const RouteTable& table() const { return table_; }

 private:
  RouteTable table_;
};

}  // namespace plim::webapp
