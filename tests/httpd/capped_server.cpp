// A server in a process of its own with a low descriptor limit, for the test of what happens
// when connections use up the descriptors: `capped_server LIMIT` sets the limit, prints the
// port on a line, answers every request with "ok" and stops when standard input closes.
// Idle connections would be held for a minute, so only the server's own care frees them.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "httpd/response.h"
#include "httpd/server.h"

using namespace plim::httpd;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = static_cast<rlim_t>(std::atoi(argv[1]));
  if (setrlimit(RLIMIT_NOFILE, &lim) != 0) return 1;
  Options o;
  o.read_header_timeout = std::chrono::seconds(60);
  o.idle_timeout = std::chrono::seconds(60);
  auto server = Server::listen(o, [](Request&, ResponseWriter& w) { (void)w.write("ok"); });
  if (!server) return 1;
  std::printf("%u\n", static_cast<unsigned>((*server)->port()));
  std::fflush(stdout);
  std::thread stop([&] {
    char c;
    while (read(0, &c, 1) > 0) {
    }
    (*server)->close();
  });
  (void)(*server)->serve();
  stop.join();
  return 0;
}
