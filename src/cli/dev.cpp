// plim dev: the local development server with live reload.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "base/heap.h"
#include "cli/new_site.h"
#include "cli/work.h"
#include "devserver/server.h"
#include "extract/editing.h"
#include "fsafe/lock.h"
#include "httpd/server.h"
#include "owner/add_admin.h"
#include "owner/signin.h"
#include "prompt/prompt.h"
#include "site/config.h"
#include "webapp/dev_site.h"

// Declared here because posix_spawn is given the environment explicitly.
extern char** environ;

namespace plim::cli {
namespace {

// Free heap memory each of the server's heaps may keep (see keep_free_heap): more than the
// responses of a thousand connections in flight.
constexpr size_t kDevHeapSlack = 8 << 20;

// Whether standard input is an interactive terminal: `stty -g` succeeds on it.
bool dev_terminal() {
  // Without stty on PATH the run is treated as non-interactive, so no first-run questions are
  // asked.
  std::string stty = find_on_path("stty");
  if (stty.empty()) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // stty inherits standard input, the stream being tested, while its printed settings and any
  // error text go to /dev/null.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {stty.data(), const_cast<char*>("-g"), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, stty.c_str(), &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  // The wait is retried only when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The first-run questions; returns whether the configuration changed.
Result<bool> prepare_dev_owner(const Context& ctx, const site::Project& p, std::ostream& out,
                               bool interactive) {
  if (!interactive) return false;
  bool changed = false;
  if (!p.site_name_configured) {
    std::string def = site::default_site_name(p.root);
    auto answer = prompt::ask(ctx, STDIN_FILENO, out, "Site name [" + def + "]", "");
    if (!answer) return fail(answer.error());
    // Checking the context after the prompt stops a cancelled run before it writes the
    // configuration.
    if (auto e = ctx.err()) return fail(*e);
    if (auto st = site::set_site_name(p.root, answer->empty() ? def : *answer); !st)
      return fail(st.error());
    out << "Config file updated.\n";
    out.flush();
    changed = true;
  }
  // An empty answer skips adding an admin; any change returned here makes the caller reload the
  // project.
  if (p.admin.emails.empty()) {
    auto answer = prompt::ask(ctx, STDIN_FILENO, out, "Admin email (optional)", "");
    if (!answer) return fail(answer.error());
    if (!answer->empty()) {
      if (auto e = ctx.err()) return fail(*e);
      if (auto added = owner::add_admin(p.root, *answer); !added) return fail(added.error());
      out << "Config file updated.\n";
      out.flush();
      changed = true;
    }
  }
  return changed;
}

// Log lines from several threads, each written whole.
class LineLog {
 public:
  explicit LineLog(std::ostream& err) : err_(err) {}
  // The mutex keeps lines from the watcher, the serving thread and the request handlers from
  // interleaving, and the flush shows each line at once.
  void operator()(std::string_view line) {
    std::lock_guard lock(mu_);
    err_ << line << '\n';
    err_.flush();
  }

 private:
  std::mutex mu_;
  std::ostream& err_;
};

}  // namespace

Status run_dev_server(const Context& ctx, int port, const Streams& io) {
  keep_free_heap(kDevHeapSlack);
  std::error_code ec;
  std::string folder = std::filesystem::current_path(ec).string();
  if (ec) return fail(Error::from_errno(ec.value(), "current folder"));
  // The development lock stays held while `held` lives, that is until this function returns.
  auto held = fsafe::lock_development(folder);
  if (!held) return fail(held.error());

  auto project = extract::load_editing(ctx, folder);
  if (!project) return fail(project.error());
  // Taken from the first load, before any reload, and logged only once the listener is up.
  bool snips_updated = (*project)->snips_updated;
  auto changed = prepare_dev_owner(ctx, **project, io.out, dev_terminal());
  if (!changed) return fail(changed.error());
  // Reloads so the served project includes the answers just written to the configuration.
  if (*changed) {
    project = extract::load_editing(ctx, folder);
    if (!project) return fail(project.error());
  }
  if (auto st = webapp::prepare_local_sessions(ctx, **project); !st) return fail(st.error());

  httpd::Options opts;
  opts.address = "127.0.0.1:" + std::to_string(port);
  auto log = std::make_shared<LineLog>(io.err);
  devserver::Logger logger = [log](std::string_view line) { (*log)(line); };
  opts.error_log = logger;
  // The application needs the listener's real address (the email preview links to it), so
  // the handlers reach it through `dev_site`, set before serve() starts.
  std::unique_ptr<webapp::DevSite> dev_site;
  opts.quick_handler = [&dev_site](httpd::Request& r, httpd::ResponseWriter& w) {
    return dev_site->app().serve_quickly(r, w);
  };
  // Listening comes before DevSite::create because the site is built with the listener's bound
  // address.
  auto listener = httpd::Server::listen(
      opts,
      [&dev_site](httpd::Request& r, httpd::ResponseWriter& w) { dev_site->app().serve(r, w); });
  if (!listener) return fail(listener.error());

  if (snips_updated) logger("Snips updated in plim/snips.json.");
  for (const auto& w : (*project)->warnings) logger("Warning: " + w);
  auto created = webapp::DevSite::create(folder, *project, (*listener)->address(), logger);
  // serve() never started, so the listener is closed here directly.
  if (!created) {
    (*listener)->close();
    return fail(created.error());
  }
  dev_site = std::move(*created);
  devserver::Server* server = &dev_site->server();

  Context watch_ctx = ctx.with_cancel();
  std::optional<Error> watch_error;
  std::optional<Error> serve_result;
  std::thread watcher([&] {
    auto st = server->watch(watch_ctx, folder);
    if (!st) watch_error = st.error();
    // A watcher failure outside cancellation closes the listener, which ends serve() and so
    // releases the wait below.
    if (!ctx.done() && !st) (*listener)->close();
  });
  std::thread serving([&] { serve_result = (*listener)->serve(); });

  std::string address = (*listener)->address();
  io.out << "\nWebsite  http://" << address << "\nSign in  http://" << address
         << "/admin\n\nPress Ctrl-C to stop.\n";
  io.out.flush();

  // Wait for Ctrl-C, the server stopping, or the watcher failing.
  auto stop = ctx.on_cancel([&] {
    // Ctrl-C first allows five seconds of graceful shutdown, then closes the listener outright if
    // that fails.
    if (!(*listener)->shutdown(std::chrono::seconds(5))) (*listener)->close();
  });
  // The serving thread ends first; cancelling watch_ctx then stops the watcher, and both joins
  // make watch_error and serve_result readable here.
  serving.join();
  watch_ctx.cancel();
  watcher.join();
  // Pending deliveries get up to ten seconds before the result is reported.
  owner::wait_for_deliveries(std::chrono::seconds(10));
  // A stop by the user counts as success even if serving or watching reported an error.
  if (ctx.done()) {
    io.out << "Stopped.\n";
    io.out.flush();
    return {};
  }
  if (watch_error) return fail(*watch_error);
  // server_closed_error is the expected result of close or shutdown and is not reported; a watcher
  // error takes precedence over a serve error.
  if (serve_result && !is(*serve_result, httpd::server_closed_error())) return fail(*serve_result);
  return {};
}

}  // namespace plim::cli
