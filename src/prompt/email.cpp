/*
 * Sets up sending email for a site folder. It checks that the folder holds .plim.config.json, that
 * Git does not track .env, that the current .env can be read and that the API address from the
 * environment is valid. It then asks for the API key, sender name and sender address, validates
 * them, and checks them with Resend. Only then does it save the three values to .env, so any
 * earlier failure returns before anything is written.
 */
#include "prompt/email.h"

#include <sys/stat.h>

#include "base/text.h"
#include "localenv/localenv.h"
#include "mailer/resend.h"
#include "proc/run.h"
#include "prompt/masked.h"
#include "prompt/prompt.h"

namespace plim::prompt {
namespace {

bool drop_git_variable(std::string_view name) {
  // The caller's GIT_ variables could point git at another repository, and LC_ALL would change its
  // messages; run_git removes them and sets LC_ALL=C itself.
  return name == "LC_ALL" || has_prefix(name, "GIT_");
}

// Runs git -C folder with `args` in a predictable environment, output and errors combined.
Result<proc::Outcome> run_git(const Context& ctx, const std::string& git, const std::string& folder,
                              std::vector<std::string> args) {
  proc::Command c;
  c.program = git;
  c.args = {"-C", folder};
  c.args.insert(c.args.end(), args.begin(), args.end());
  // LC_ALL=C keeps git's messages in English, which check_env_untracked matches, and
  // GIT_TERMINAL_PROMPT=0 stops git from asking for credentials.
  c.env = proc::environment_without(drop_git_variable, {"LC_ALL=C", "GIT_TERMINAL_PROMPT=0"});
  c.capture = true;
  c.capture_limit = 64 * 1024;
  return proc::run(ctx, c);
}

// Fails when .env of `folder` is tracked by Git. Without git, or outside a repository,
// there is nothing to check.
Status check_env_untracked(const Context& ctx, const std::string& folder) {
  const std::string git = proc::find_on_path("git");
  // Without git on PATH the tracking check is skipped.
  if (git.empty()) return {};
  auto top = run_git(ctx, git, folder, {"rev-parse", "--show-toplevel"});
  if (!top) {
    // When the context has ended, its error is reported instead of the generic message.
    if (ctx.done()) return fail(top.error());
    return fail("Could not check this site's Git repository. Nothing was saved.");
  }
  if (!top->ok()) {
    // Matches git's English message, which LC_ALL=C guarantees; a folder outside any repository
    // passes.
    if (top->output.find("not a git repository") != std::string::npos) return {};
    return fail("Could not check this site's Git repository. Nothing was saved.");
  }
  auto tracked = run_git(ctx, git, folder, {"ls-files", "--", ".env"});
  if (!tracked) {
    if (ctx.done()) return fail(tracked.error());
    return fail("Could not check whether .env is tracked by Git. Nothing was saved.");
  }
  if (!tracked->ok())
    return fail("Could not check whether .env is tracked by Git. Nothing was saved.");
  // ls-files prints the path only when .env is tracked, so any output fails.
  if (!tracked->output.empty()) {
    return fail(
        ".env is tracked by Git. Remove it from Git tracking before running plim email. Nothing "
        "was saved.");
  }
  return {};
}

}  // namespace

Status email(const Context& ctx, const std::string& folder, int in, std::ostream& out) {
  struct stat st {};
  // The config file marks the folder as a site folder.
  if (::stat((folder + "/.plim.config.json").c_str(), &st) != 0) {
    return fail("Run plim email from your site's folder.");
  }
  if (auto s = check_env_untracked(ctx, folder); !s) return s;
  // The parsed contents are discarded; this only proves the existing .env can be read before any
  // question is asked.
  if (auto current = localenv::read(folder); !current) return fail(current.error());
  // A wrong API address is the developer's setting; it is reported before any question.
  auto api_base = mailer::api_base_from_environment();
  if (!api_base) return fail(api_base.error());

  mailer::Settings settings;
  auto key = ask_masked(ctx, in, out, "Resend API key (masked)");
  if (!key) return fail(key.error());
  settings.api_key = std::move(*key);
  auto name = ask(ctx, in, out, "Sender name", "");
  if (!name) return fail(name.error());
  // A whitespace-only name is rejected, but the name is stored untrimmed.
  if (trim_space(*name).empty()) return fail("Please enter a sender name. Nothing was saved.");
  settings.name = std::move(*name);
  auto from = ask(ctx, in, out, "Sender email (on a domain verified in Resend)", "");
  if (!from) return fail(from.error());
  settings.from = std::move(*from);

  if (auto v = settings.validate(); !v) return v;
  mailer::Resend sender(settings, *api_base);
  auto checked = sender.check(ctx);
  // The context is checked before the check's result, so a cancellation is reported as the
  // context's error.
  if (auto err = ctx.err()) return fail(*err);
  if (!checked) return fail(checked.error());
  out << *checked << '\n';

  const std::map<std::string, std::string> values = {
      {std::string(localenv::kApiKeyName), settings.api_key},
      {std::string(localenv::kSenderName), settings.name},
      {std::string(localenv::kFromName), settings.from},
  };
  // Passed to save as the order of the three keys.
  const std::vector<std::string> order = {std::string(localenv::kApiKeyName),
                                          std::string(localenv::kSenderName),
                                          std::string(localenv::kFromName)};
  if (auto s = localenv::save(folder, values, order); !s) return s;
  out << ".env updated.\n";
  out.flush();
  return {};
}

}  // namespace plim::prompt
