/*
 * Prepares the site folder for owner sessions under plim dev and runs the editor in front of the
 * dev site server. prepare_local_sessions runs before serving: it checks Git tracking with the git
 * found on PATH, writes the ignore rules, then prunes the session file. DevEditor caches one
 * editor Handler together with the admin and local mail settings it was built from, and rebuilds
 * it under mu_ when either of them differs.
 */
#include "webapp/dev_editor.h"

#include <fmt/format.h>

#include "editor/assets.h"
#include "editstore/store.h"
#include "fsafe/ignore.h"
#include "httpd/reply.h"
#include "localenv/localenv.h"
#include "owner/signin.h"
#include "proc/run.h"
#include "webapp/dev_mail.h"
#include "webapp/owner_pages.h"

namespace plim::webapp {
namespace {

// Git runs with every GIT_ variable and LC_ALL removed, then LC_ALL=C and no terminal prompt.
// Inherited variables therefore cannot redirect it, it cannot wait for input, and its messages
// stay untranslated for the text match below.
bool git_variable(std::string_view name) { return name.starts_with("GIT_") || name == "LC_ALL"; }

bool same_mail(const std::optional<mailer::Settings>& a, const mailer::Settings& b) {
  return a && a->api_key == b.api_key && a->from == b.from && a->name == b.name;
}

}  // namespace

Status prepare_local_sessions(const Context& ctx, const site::Project& project) {
  const std::string& folder = project.root;
  std::string git = proc::find_on_path("git");
  // Without git on PATH, the Git checks are skipped and only the ignore rules and pruning remain.
  if (!git.empty()) {
    auto env = proc::environment_without(git_variable, {"LC_ALL=C", "GIT_TERMINAL_PROMPT=0"});
    proc::Command top{git, {"-C", folder, "rev-parse", "--show-toplevel"}, env, true};
    auto inside = proc::run(ctx, top);
    if (!inside) return fail(inside.error());
    if (inside->ok()) {
      proc::Command files{
          git, {"-C", folder, "ls-files", "--", "plim/runtime/", "plim/media/*.mp4"}, env, true};
      auto tracked = proc::run(ctx, files);
      if (!tracked) return fail(tracked.error());
      if (!tracked->ok()) return fail("Could not check Git tracking for session files.");
      if (!tracked->output.empty()) {
        return fail(
            "Session files or video files are tracked by Git. Remove plim/runtime/ and "
            "plim/media/*.mp4 from Git tracking before starting dev.");
      }
    } else if (inside->output.find("not a git repository") == std::string::npos) {
      return fail("Could not check this site's Git repository before storing sessions.");
    }
  }
  if (auto st = fsafe::ignore_session_files(folder); !st) return st;
  owner::Options o;
  o.session_path = folder + "/" + std::string(kDevSessionFile);
  o.session_idle_days = project.admin.session_idle_days;
  o.emails = project.admin.emails;
  o.local = true;
  return owner::SignIn::prune_sessions(o);
}

DevEditor::DevEditor(std::string folder, std::shared_ptr<devserver::Server> server,
                     std::shared_ptr<mailer::Sender> preview, devserver::Logger logger)
    : folder_(std::move(folder)),
      server_(std::move(server)),
      preview_(std::move(preview)),
      logger_(std::move(logger)) {
  // The editor's files are built now, at start-up, so that a defect in them stops dev before
  // it serves anything rather than in the middle of an owner's request.
  (void)editor::assets();
}

bool DevEditor::wants(const httpd::Request& r) {
  return editor::Handler::is_path(r.path) || r.headers.has("Cookie");
}

std::shared_ptr<editor::Handler> DevEditor::current(httpd::Request& r, httpd::ResponseWriter& w,
                                                    bool* answered) {
  const bool editor_path = editor::Handler::is_path(r.path);
  std::lock_guard lock(mu_);
  auto admin = server_->admin_settings();
  // Without admin settings the request goes to the site server, even on an editor path.
  if (!admin) return nullptr;
  auto mail = localenv::local_settings(folder_);
  // Missing mail settings answer an editor path with 503 and let any other request reach the site
  // server.
  if (!mail) {
    if (editor_path) {
      *answered = true;
      httpd::send_reply(httpd::error_reply(503, "Check the site's local email settings."), w);
    }
    return nullptr;
  }
  // The cached editor is reused while the owner emails, idle days and the three compared mail
  // fields are unchanged. preview_ is not compared because it is fixed at construction.
  if (handler_ && admin->emails == built_admin_.emails &&
      admin->session_idle_days == built_admin_.session_idle_days && same_mail(built_mail_, *mail)) {
    return handler_;
  }

  // provider_sender returns null for settings that fail validation, and the editor is then built
  // with no sender.
  std::shared_ptr<mailer::Sender> sender = preview_ ? preview_ : provider_sender(*mail);
  // The callbacks capture a copy of the server pointer, so the server stays alive as long as the
  // editor holds them.
  auto server = server_;
  editstore::StoreOptions so;
  so.root = folder_;
  so.content_path = folder_ + "/plim/snips.json";
  so.emails = admin->emails;
  so.publish = [server](std::shared_ptr<const site::Project> p) { server->publish(std::move(p)); };

  editor::Options o;
  o.session_path = folder_ + "/" + std::string(kDevSessionFile);
  o.session_idle_days = admin->session_idle_days;
  o.emails = admin->emails;
  o.sender = sender;
  o.local = true;
  o.logger = logger_;
  o.render = [server](std::string_view page, const owner::PageValues& values) {
    return server->render_admin(page, values);
  };
  o.reload_script = [server] { return server->admin_reload(); };
  o.render_email = [server](std::string_view name,
                            const std::map<std::string, std::string>& values) {
    return server->render_email(name, values);
  };
  if (auto snapshot = server_->snapshot(); snapshot.project) o.name = snapshot.project->site_name();
  o.backend = std::make_shared<editstore::Store>(std::move(so));

  // When pruning fails, handler_ and the built settings are left as they were. Because the
  // settings still differ, the next request attempts the rebuild again.
  if (auto st = owner::SignIn::prune_sessions(o); !st) {
    if (logger_)
      logger_(fmt::format("Admin session storage unavailable: {}", st.error().message()));
    if (editor_path) {
      *answered = true;
      httpd::send_reply(httpd::error_reply(503, "Check the site's session storage."), w);
    }
    return nullptr;
  }
  handler_ = std::make_shared<editor::Handler>(std::move(o));
  built_admin_ = *admin;
  built_mail_ = *mail;
  return handler_;
}

void DevEditor::serve(httpd::Request& r, httpd::ResponseWriter& w) {
  if (!wants(r)) return server_->serve_http(r, w);
  bool answered = false;
  auto handler = current(r, w, &answered);
  // current has already written a 503, so nothing more may be written.
  if (answered) return;
  if (!handler) return server_->serve_http(r, w);
  if (editor::Handler::is_path(r.path)) return handler->serve_http(r, w);
  serve_owner_or_visitor(*handler, *server_, r, w);
}

}  // namespace plim::webapp
