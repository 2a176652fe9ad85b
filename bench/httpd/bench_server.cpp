// A tiny server for wrk: answers every request with the same 8 KiB body, as a static file
// would be served. Usage: bench_httpd_server PORT [quick|worker]
// "quick" (the default) answers on the I/O threads, as the site server answers pages held in
// memory; "worker" hands every request to the worker pool, as for handlers that may block.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "base/context.h"
#include "httpd/request.h"
#include "httpd/response.h"
#include "httpd/serve_content.h"
#include "httpd/server.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: bench_httpd_server PORT [quick|worker]\n");
    return 2;
  }
  bool quick = argc < 3 || std::string_view(argv[2]) == "quick";
  std::string body(8192, 'x');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  plim::httpd::Options o;
  o.address = std::string("127.0.0.1:") + argv[1];
  // Thread counts can be tried without rebuilding.
  if (const char* v = std::getenv("PLIM_BENCH_IO_THREADS")) o.io_threads = std::atoi(v);
  if (const char* v = std::getenv("PLIM_BENCH_WORKERS")) o.min_workers = std::atoi(v);
  auto ctx = plim::Context::background().with_cancel();
  plim::cancel_on_signals(ctx);
  auto answer = [&](plim::httpd::Request& r, plim::httpd::ResponseWriter& w) {
    w.headers().set("ETag", "\"bench\"");
    plim::httpd::serve_content(r, w, "index.html", std::nullopt, plim::httpd::MemoryContent(body));
  };
  if (quick) {
    o.quick_handler = [&](plim::httpd::Request& r, plim::httpd::ResponseWriter& w) {
      answer(r, w);
      return true;
    };
  }
  auto server = plim::httpd::Server::listen(o, answer);
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().message().c_str());
    return 1;
  }
  std::thread stopper([&] {
    ctx.wait();
    (void)(*server)->shutdown(std::chrono::seconds(2));
  });
  auto err = (*server)->serve();
  ctx.cancel();
  stopper.join();
  return plim::is(err, plim::httpd::server_closed_error()) ? 0 : 1;
}
