// Load test of plim dev's contact form.
//
//   bench_contact_load <plim binary> [seconds=10] [visitors=200]
//
// Makes a starter site with a contact recipient, starts `plim dev` on it with real delivery
// to a stand-in of the mail provider on 127.0.0.1, and lets `visitors` concurrent visitors,
// each from its own loopback address (127.0.0.2 and up), post the form as fast as they can
// for `seconds`. Then, when wrk is installed, it does the same with wrk (one address, 200
// connections) against a second site. Prints the answers, throughput and the dev process's
// resident memory, and exits 1 unless the limits held exactly: 20 messages accepted per
// site (3 per address), each delivered once, no answer other than the form's.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/resend_standin.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Reads a whole file as bytes. A missing or unreadable file gives an empty string rather than an
// error, so start() can poll the output file before the child has created it.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs a command line through the shell; its exit status.
int sh(const std::string& command) { return std::system(command.c_str()); }

// A plim dev process on a free port in `folder`.
struct Dev {
  // Stays -1 until start() forks; rss(), alive() and stop() all address the child through it.
  pid_t pid = -1;
  // The port the dev server printed on its output, or 0 until start() has parsed it.
  int port = 0;
  // Path of the child's stderr file, kept beside the site folder as folder + ".dev.err".
  std::string err_path;

  // Forks, points the child's stdin at /dev/null and its stdout and stderr into files beside the
  // folder, then runs `plim dev -port 0` so the server picks a free port. The parent meanwhile
  // polls the stdout file until the port appears.
  bool start(const std::string& plim, const std::string& folder) {
    std::string out = folder + ".dev.out";
    err_path = folder + ".dev.err";
    pid = ::fork();
    // This branch runs only in the child; a failed chdir or exec ends it with status 127.
    if (pid == 0) {
      if (::chdir(folder.c_str()) != 0) ::_exit(127);
      int in = ::open("/dev/null", O_RDONLY);
      // O_TRUNC empties output left by an earlier run of the same folder, so the port search below
      // cannot match an old line.
      int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(in, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      // Port 0 asks the server for any free port; argv ends with nullptr as execv requires.
      const char* argv[] = {plim.c_str(), "dev", "-port", "0", nullptr};
      ::execv(plim.c_str(), const_cast<char**>(argv));
      ::_exit(127);
    }
    // The server's line carries this label followed by its URL; the two spaces must match exactly.
    const std::string website = "Website  http://127.0.0.1:";
    // Polls up to 600 times with a 50 ms pause, about 30 seconds, and stops as soon as a port is
    // parsed.
    for (int i = 0; i < 600 && port == 0; ++i) {
      std::string text = slurp(out);
      size_t at = text.find(website);
      // Waits for the newline after the label, so a half-written line such as "...127.0.0.1:80"
      // from port 8080 is not parsed too early.
      if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
        port = std::atoi(text.c_str() + at + website.size());
      }
      if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // False when about 30 seconds passed without a complete port line.
    return port != 0;
  }
  // Resident memory now and at its peak, in KiB, from /proc.
  std::pair<long, long> rss() const {
    // Reads the kernel's status file for the pid; if it cannot be opened, both values stay 0.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    long now = 0, peak = 0;
    for (std::string line; std::getline(in, line);) {
      // Lines look like "VmRSS:    12345 kB". stol skips the spaces after the 6-character label
      // and stops at " kB", giving 12345.
      if (line.starts_with("VmRSS:")) now = std::stol(line.substr(6));
      if (line.starts_with("VmHWM:")) peak = std::stol(line.substr(6));
    }
    return {now, peak};
  }
  // With WNOHANG, waitpid returns 0 only while the child is still running; a child that has exited
  // is reaped by this call.
  [[nodiscard]] bool alive() const { return ::waitpid(pid, nullptr, WNOHANG) == 0; }
  // Sends SIGINT, as Ctrl-C would, then blocks until the child ends.
  int stop() {
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A normal exit yields its status, and a death by signal yields 128 plus the signal number, as
    // a shell reports it: killed by SIGINT gives 130.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

// One POST over a fresh connection from `from`; the status, or 0 when there was no answer.
int post(int port, const std::string& from, const std::string& body) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The visitor's own loopback address is bound before connecting, so the server sees it as the
  // client. The local port stays 0 from value-initialisation, so the kernel picks one.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed bind or connect counts as no answer, status 0, which main treats as an answer other
  // than the form's.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return 0;
  }
  std::string host = "127.0.0.1:" + std::to_string(port);
  // Origin equals Host, as a browser on the site's own page would send it. Connection: close makes
  // the server end the stream, which is what ends the read loop below.
  std::string req = "POST /_plim/contact HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                    "\r\nContent-Type: application/x-www-form-urlencoded\r\nConnection: "
                    "close\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body;
  // send may write only part of the request, so it loops. MSG_NOSIGNAL keeps a closed peer from
  // raising SIGPIPE, and a failed send just goes on to read whatever arrived.
  for (size_t sent = 0; sent < req.size();) {
    ssize_t n = ::send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string raw;
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  // Reads until the server closes the connection, a read fails, or 30 seconds pass with no data.
  while (::poll(&p, 1, 30000) > 0) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // In "HTTP/1.1 303 See Other" the status sits at bytes 9 to 11, so substr(9, 3) gives "303".
  // Fewer than 12 bytes counts as no answer.
  return raw.size() >= 12 ? std::atoi(raw.substr(9, 3).c_str()) : 0;
}

// Replaces only the first occurrence and leaves the text unchanged when `from` is absent.
void replace(std::string& text, const std::string& from, const std::string& to) {
  if (size_t at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
}

// The number after `label` in `text`, or 0.
long number_after(const std::string& text, const std::string& label) {
  size_t at = text.find(label);
  // atol reads the digits right after the label: "Non-2xx or 3xx responses: 12342\n" yields 12342.
  return at == std::string::npos ? 0 : std::atol(text.c_str() + at + label.size());
}

// A starter site below `tmp` named `name` whose contact form mails owner@example.org.
std::string make_site(const std::string& plim, const std::string& tmp, const std::string& name) {
  // Runs `plim new --starter` inside tmp through the shell; a non-zero status gives an empty root,
  // which main checks.
  if (sh("cd '" + tmp + "' && '" + plim + "' new --starter " + name + " --skip-git >/dev/null") !=
      0) {
    return "";
  }
  std::string root = tmp + "/" + name;
  std::string config = slurp(root + "/.plim.config.json");
  // Both edits match the starter config's exact text, including the spacing; if it differs,
  // replace() leaves the config as it was.
  replace(config, "\"to\": \"\"", "\"to\": \"owner@example.org\"");
  replace(config, "\"email_preview\": true", "\"email_preview\": false");
  // Writes the edited text back over the original through a temporary stream that closes at the
  // end of the statement.
  std::ofstream(root + "/.plim.config.json") << config;
  return root;
}

// Totals of one load phase: answer counts by status (0 meaning no answer), their sum, the phase's
// wall time and the highest sampled resident memory.
struct Outcome {
  std::map<int, long> statuses;
  long requests = 0;
  double seconds = 0;
  long peak_rss_kib = 0;
};

// Samples the dev process's memory every 100 ms until `done`.
void sample_rss(const Dev& dev, const std::atomic<bool>& done, long& peak) {
  // Samples only VmRSS, the current value, so a spike shorter than 100 ms can fall between
  // samples.
  while (!done) {
    // `peak` is written only by this thread and read by the caller only after join().
    peak = std::max(peak, dev.rss().first);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Starts one thread per visitor plus a memory sampler. Each visitor posts back to back until the
// deadline and merges its counts under the mutex once at the end, so the request loop never takes
// the lock.
Outcome own_visitors(const Dev& dev, int visitors, int seconds,
                     std::map<std::string, int>& accepted_by_client) {
  Outcome o;
  std::mutex mu;
  std::atomic<bool> done{false};
  std::thread sampler([&] { sample_rss(dev, done, o.peak_rss_kib); });
  auto start = Clock::now();
  auto until = start + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int v = 0; v < visitors; ++v) {
    threads.emplace_back([&, v] {
      // Visitor v binds 127.0.(v+2)/256.(v+2)%256, starting at 127.0.0.2. For example, visitor 300
      // gives 302, which is 127.0.1.46.
      std::string from =
          "127.0." + std::to_string((v + 2) / 256) + "." + std::to_string((v + 2) % 256);
      std::map<int, long> mine;
      int accepted = 0;
      for (long n = 0; Clock::now() < until; ++n) {
        // Each body carries the visitor's number and its post count, so every accepted message
        // differs and all_distinct can spot a repeated delivery.
        std::string body = "name=Visitor+" + std::to_string(v) + "&email=v" + std::to_string(v) +
                           "%40example.net&message=visitor+" + std::to_string(v) + "+post+" +
                           std::to_string(n) + "&website=";
        int status = post(dev.port, from, body);
        ++mine[status];
        // Only 303 counts as accepted; main allows 303 and 429 and no other status.
        if (status == 303) ++accepted;
      }
      // accepted_by_client and the totals in `o` are shared by all visitors and written only under
      // this lock.
      std::lock_guard lock(mu);
      for (auto [s, c] : mine) {
        o.statuses[s] += c;
        o.requests += c;
      }
      // Only addresses with at least one accepted post are recorded.
      if (accepted) accepted_by_client[from] = accepted;
    });
  }
  for (auto& t : threads) t.join();
  // Measured after every visitor has joined, so the time includes requests started just before the
  // deadline.
  o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Set only after the visitors finish, so the sampler covers the whole load.
  done = true;
  sampler.join();
  return o;
}

// wrk from 127.0.0.1 with `connections` connections; the text it printed.
std::string run_wrk(const Dev& dev, const std::string& tmp, int connections, int seconds,
                    long& peak) {
  // The Lua script makes wrk POST to /_plim/contact with a matching Origin. Each body carries a
  // random number and the Lua state's own counter, so accepted messages differ.
  std::string script = tmp + "/post.lua";
  std::ofstream(script) << "wrk.method = \"POST\"\n"
                           "wrk.headers[\"Content-Type\"] = \"application/x-www-form-urlencoded\"\n"
                           "wrk.headers[\"Origin\"] = \"http://127.0.0.1:"
                        << dev.port
                        << "\"\n"
                           "local n = 0\n"
                           "request = function()\n"
                           "  n = n + 1\n"
                           "  return wrk.format(nil, \"/_plim/contact\", nil,\n"
                           "    \"name=Wrk&email=wrk%40example.net&message=wrk+\" .. "
                           "tostring(math.random(1, 1e9)) .. \"+\" .. n .. \"&website=\")\n"
                           "end\n";
  std::atomic<bool> done{false};
  std::thread sampler([&] { sample_rss(dev, done, peak); });
  std::string out = tmp + "/wrk.out";
  // wrk's stdout and stderr both go to a file that is read back afterwards; wrk's exit status is
  // not checked.
  sh("wrk -t2 -c" + std::to_string(connections) + " -d" + std::to_string(seconds) + "s -s '" +
     script + "' http://127.0.0.1:" + std::to_string(dev.port) + "/ >'" + out + "' 2>&1");
  done = true;
  sampler.join();
  return slurp(out);
}

// Whether every message the stand-in received is distinct.
bool all_distinct(const std::vector<plim::testing::ResendStandIn::Received>& got) {
  // Compares bodies only, so any two messages with the same body leave the set smaller than the
  // list.
  std::set<std::string> bodies;
  for (const auto& r : got) bodies.insert(r.body);
  return bodies.size() == got.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: bench_contact_load <plim binary> [seconds] [visitors]\n";
    return 2;
  }
  // Made absolute because make_site runs it after `cd` and the dev child runs it after chdir.
  std::string plim = fs::absolute(argv[1]).string();
  // atoi gives 0 for text that is not a number.
  int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
  int visitors = argc > 3 ? std::atoi(argv[3]) : 200;
  ::signal(SIGPIPE, SIG_IGN);

  plim::testing::ResendStandIn provider;
  if (!provider.ok()) return 1;
  ::setenv("PLIM_RESEND_API_URL", provider.url().c_str(), 1);
  ::setenv("RESEND_API_KEY", "re_load_0123456789", 1);
  ::setenv("PLIM_EMAIL_FROM", "hello@example.com", 1);
  // mkdtemp replaces XXXXXX in this buffer with a unique suffix and creates the folder.
  char tmpl[] = "/tmp/plim-contact-load-XXXXXX";
  std::string tmp = ::mkdtemp(tmpl);
  bool ok = true;

  // Phase 1: one visitor per address.
  std::string site = make_site(plim, tmp, "one");
  Dev dev;
  if (site.empty() || !dev.start(plim, site)) {
    std::cerr << "plim dev did not start\n" << slurp(site + ".dev.err");
    return 1;
  }
  // Memory before any load, for comparison with the values printed later.
  long idle_rss = dev.rss().first;
  std::map<std::string, int> by_client;
  Outcome o = own_visitors(dev, visitors, seconds, by_client);
  // VmHWM is the kernel's high-water mark over the process's life, so it also catches peaks
  // between the 100 ms samples.
  auto [end_rss, hwm] = dev.rss();
  // Read before stop(), so a crash during the load shows as not alive.
  bool alive = dev.alive();
  auto delivered = provider.received();
  // count() comes first so operator[] does not add a "303: 0" row to the table printed below.
  long accepted = o.statuses.count(303) ? o.statuses[303] : 0;
  // The address count printed is `visitors` again, since each visitor has its own address.
  std::printf("%d visitors from %d addresses for %.1f s: %ld requests (%.0f/s)\n", visitors,
              visitors, o.seconds, o.requests, o.requests / o.seconds);
  for (auto [s, c] : o.statuses) std::printf("  %d: %ld\n", s, c);
  // The last figure is the largest accepted count of any one address, or 0 when none was accepted.
  std::printf("  accepted %ld, delivered %zu, distinct %s, clients accepted %zu (max %d each)\n",
              accepted, delivered.size(), all_distinct(delivered) ? "yes" : "NO", by_client.size(),
              by_client.empty()
                  ? 0
                  : std::max_element(by_client.begin(), by_client.end(), [](auto& a, auto& b) {
                      return a.second < b.second;
                    })->second);
  std::printf(
      "  plim dev RSS: %ld KiB idle, %ld KiB peak sampled, %ld KiB after, %ld KiB high-water\n",
      idle_rss, o.peak_rss_kib, end_rss, hwm);
  // Any other status, including 0 for no answer, fails the run.
  bool only_form_answers = true;
  for (auto [s, c] : o.statuses) only_form_answers = only_form_answers && (s == 303 || s == 429);
  // No address may have more than 3 accepted posts.
  for (auto [client, n] : by_client) ok = ok && n <= 3;
  // Phase 1 passes only with exactly 20 accepted and 20 delivered, all distinct, the server alive,
  // and nothing but form answers.
  ok = ok && alive && accepted == 20 && delivered.size() == 20 && all_distinct(delivered) &&
       only_form_answers;
  int code = dev.stop();
  std::printf("  plim dev alive to the end: %s, exit %d\n", alive ? "yes" : "NO", code);
  // A non-zero exit, or a death by signal, also fails the run.
  ok = ok && code == 0;

  // Phase 2: wrk, one address, many connections.
  if (sh("command -v wrk >/dev/null") == 0) {
    std::string second = make_site(plim, tmp, "two");
    Dev dev2;
    if (second.empty() || !dev2.start(plim, second)) return 1;
    size_t before = provider.received().size();
    long peak = 0;
    // `visitors` serves as wrk's connection count.
    std::string report = run_wrk(dev2, tmp, visitors, seconds, peak);
    auto [after_rss, hwm2] = dev2.rss();
    bool alive2 = dev2.alive();
    auto got = provider.received();
    // "  12345 requests in 10.00s, ..." and "  Non-2xx or 3xx responses: 12342"
    size_t line = report.rfind('\n', report.find(" requests in"));
    long total = line == std::string::npos ? 0 : std::atol(report.c_str() + line + 1);
    // wrk omits this line when every answer was 2xx or 3xx, and then the count is 0.
    long non_ok = number_after(report, "Non-2xx or 3xx responses: ");
    std::printf("\nwrk, %d connections from 127.0.0.1 for %d s:\n%s", visitors, seconds,
                report.c_str());
    std::printf("  accepted (2xx/3xx) %ld, delivered %zu, distinct %s\n", total - non_ok,
                got.size() - before, all_distinct(got) ? "yes" : "NO");
    std::printf("  plim dev RSS: %ld KiB peak sampled, %ld KiB after, %ld KiB high-water\n", peak,
                after_rss, hwm2);
    int code2 = dev2.stop();
    std::printf("  plim dev alive to the end: %s, exit %d\n", alive2 ? "yes" : "NO", code2);
    // Phase 2 requires exactly 3 accepted and 3 new deliveries. all_distinct here also covers
    // phase 1's messages.
    ok = ok && alive2 && code2 == 0 && total - non_ok == 3 && got.size() - before == 3 &&
         all_distinct(got);
  }
  // Removes both sites, their .dev.out and .dev.err files, and the wrk script and output.
  sh("rm -rf '" + tmp + "'");
  std::printf("\n%s\n", ok ? "limits held" : "FAILED");
  // Exits 0 only when every check in both phases held.
  return ok ? 0 : 1;
}
