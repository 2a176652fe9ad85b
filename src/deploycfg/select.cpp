/*
 * Picks the destination the current branch deploys to. select_deployment reads the git branch and
 * the saved deploy map. A saved entry is reused as it is, asking only for a missing SSH user. A
 * new branch, or -configure, goes to ask_all, which applies command-line values, asks each
 * question with defaults, validates with validate_mapping and saves the whole map. A new branch's
 * defaults are proposed from the folder name, the branch and the "main" entry. The map is passed
 * by reference, so each save writes back every branch along with the changed one.
 */
#include "deploycfg/select.h"

#include <filesystem>

#include "admin/options.h"
#include "base/text.h"
#include "deploycfg/config_file.h"
#include "deploycfg/mapping.h"
#include "host/host.h"
#include "prompt/prompt.h"
#include "remote/git.h"
#include "remote/questions.h"
#include "remote/ssh_user.h"

namespace plim::deploycfg {
namespace {

// `text` with every run of characters for which `keep` is false replaced by one "-".
template <class Keep>
std::string replace_runs(std::string_view text, Keep keep) {
  // Runs of two or more rejected characters become one dash, and a leading rejected character
  // gives a leading dash: with alnum as `keep`, "a//b" becomes "a-b" and "/x" becomes "-x".
  std::string out;
  bool in_run = false;
  for (char c : text) {
    if (keep(c)) {
      out += c;
      in_run = false;
    } else if (!in_run) {
      out += '-';
      in_run = true;
    }
  }
  return out;
}

// The ranges are spelled out, so only ASCII letters and digits count, whatever the locale.
bool alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Only options named on the command line replace the current values; every other field keeps its
// saved or proposed value.
void apply_given(const SelectRequest& req, DeploySettings& s) {
  const auto& v = req.values;
  const auto& g = req.given;
  if (g.contains("name")) s.name = v.name;
  if (g.contains("email")) s.email = v.email;
  if (g.contains("https")) s.https = v.https;
  if (g.contains("domain")) s.domain = v.domain;
  if (g.contains("target")) s.target = v.target;
  if (g.contains("agree-tos")) s.agree_tos = v.agree_tos;
  if (g.contains("expected-ips")) s.expected_ips = v.expected_ips;
  if (g.contains("www-redirect")) s.www_redirect = v.www_redirect;
  // The https command forces HTTPS on, even when an https option given on the command line says
  // false.
  if (req.https_mode) s.https = true;
}

Result<bool> ask_yes_no(const Context& ctx, int in, std::ostream& out, const std::string& label,
                        bool def) {
  return remote::ask_yes_no(ctx, in, out, label + " (y/n)", def, "Enter y or n.");
}

// The copy stored under `branch` has the per-run fields cleared, because they are not stored. The
// caller's map keeps the new entry after the save.
Status save(const SelectRequest& req, DeploymentMap& map, const std::string& branch,
            const DeploySettings& s) {
  map[branch] = s;
  map[branch].branch.clear();
  map[branch].with_snips = false;
  map[branch].with_theme = false;
  return save_deployment_config(req.folder, map);
}

// Part C: every question, with the current values as defaults.
Result<DeploySettings> ask_all(const Context& ctx, const SelectRequest& req, std::ostream& out,
                               DeploymentMap& map, const std::string& branch, DeploySettings s) {
  apply_given(req, s);
  out << "\nCurrent branch: " << branch << "\n\n";
  auto target = prompt::ask(ctx, req.in, out, "Server hostname or IP", s.target);
  if (!target) return fail(target.error());
  auto with_user = remote::ssh_username(ctx, *target, req.in, out);
  if (!with_user) return fail(with_user.error());
  s.target = *with_user;

  auto domain =
      prompt::ask(ctx, req.in, out, "Site domain name for " + branch + " branch", s.domain);
  if (!domain) return fail(domain.error());
  // The domain is stored lower-cased, so a later hostname comparison in validate_mapping matches
  // "Example.com" against "example.com".
  s.domain = to_lower_ascii(*domain);
  // An IP destination turns HTTPS and the WWW redirect off without asking, which keeps it clear of
  // the redirect rule in validate_mapping.
  if (host::is_ip(s.domain)) {
    s.https = false;
    s.www_redirect = false;
    out << "IP destinations use HTTP without a WWW redirect.\n";
  } else {
    auto www = ask_yes_no(ctx, req.in, out, "Redirect WWW to " + s.domain + "?", s.www_redirect);
    if (!www) return fail(www.error());
    s.www_redirect = *www;
    out << "Let's Encrypt terms: " << admin::kLetsEncryptTerms << "\n";
    auto https =
        ask_yes_no(ctx, req.in, out, "Enable HTTPS and accept Let's Encrypt terms?", s.https);
    if (!https) return fail(https.error());
    s.https = *https;
    // Accepting the terms is tied to the HTTPS answer, because both are asked as one question.
    s.agree_tos = *https;
  }
  if (s.https) {
    // The git user.email is only a default for an empty email. A git failure is ignored and leaves
    // the prompt's default empty.
    if (s.email.empty()) {
      auto email = remote::git(req.run, ctx, req.folder, {"config", "--get", "user.email"});
      if (email) s.email = std::string(trim_space(*email));
    }
    auto email = prompt::ask(ctx, req.in, out, "Certificate contact email", s.email);
    if (!email) return fail(email.error());
    s.email = *email;
  }
  if (auto st = validate_mapping(branch, map, s); !st) return fail(st.error());
  // The context is checked after every prompt and before the save, so a cancelled context saves
  // nothing.
  if (auto e = ctx.err()) return fail(*e);
  if (auto st = save(req, map, branch, s); !st) return fail(st.error());
  out << "Saved .plim.config.json.\n";
  // The branch is set only after the save, because save clears it in the stored copy.
  s.branch = branch;
  return s;
}

}  // namespace

// The case is kept, and underscores and hyphens survive: folder "My Site" and branch "feature/x"
// give "My-Site-feature-x".
std::string proposed_name(std::string_view folder_base, std::string_view branch) {
  auto keep = [](char c) { return alnum(c) || c == '_' || c == '-'; };
  return replace_runs(folder_base, keep) + "-" + replace_runs(branch, keep);
}

// Underscores are replaced here as well: branch "Feature/New_UI" with "example.com" gives
// "feature-new-ui.example.com".
std::string proposed_domain(std::string_view branch, std::string_view main_domain) {
  auto keep = [](char c) { return alnum(c) || c == '-'; };
  return to_lower_ascii(replace_runs(branch, keep)) + "." + std::string(main_domain);
}

Result<DeploySettings> select_deployment(const Context& ctx, const SelectRequest& req,
                                         std::ostream& out) {
  auto git = remote::current_git(req.run, ctx, req.folder, false);
  if (!git) return fail(git.error());
  const std::string& branch = git->branch;
  auto map = read_deployment_config(req.folder);
  if (!map) return fail(map.error());

  auto saved = map->find(branch);
  if (saved != map->end() && !req.configure) {
    DeploySettings s = saved->second;
    // Command-line values are never applied to a saved destination, so naming any option without
    // -configure is an error rather than being silently dropped.
    if (!req.given.empty()) {
      return failf("branch {} has a saved destination; use -configure to confirm and save changes",
                   branch);
    }
    if (req.https_mode && !s.https) {
      return failf("HTTPS is disabled for branch {}; use plim https -configure", branch);
    }
    // A saved entry is checked against the rest of the map each time it is used, not only when it
    // is saved.
    if (auto st = validate_mapping(branch, *map, s); !st) return fail(st.error());
    // A target without "@" has no SSH user. One is asked for, the result is checked again and then
    // saved, so the question comes only once.
    if (s.target.find('@') == std::string::npos) {
      out << "\nWhich SSH account should connect to " << s.target << "?\n";
      auto with_user = remote::ssh_username(ctx, s.target, req.in, out);
      if (!with_user) return fail(with_user.error());
      s.target = *with_user;
      if (auto st = validate_mapping(branch, *map, s); !st) return fail(st.error());
      if (auto st = save(req, *map, branch, s); !st) return fail(st.error());
      out << "\nSaved your SSH username in .plim.config.json.\nPlimCMS will offer to commit this "
             "change before deploying.\n";
    }
    s.branch = branch;
    return s;
  }
  // With -configure, the saved entry supplies the defaults for every question.
  if (saved != map->end()) return ask_all(ctx, req, out, *map, branch, saved->second);

  DeploySettings s;
  s.https = true;
  s.www_redirect = true;
  // A folder given with a trailing separator normalizes to an empty file name, for example
  // "/srv/site/", so the parent path's name ("site") is used instead.
  std::string base = std::filesystem::absolute(req.folder).lexically_normal().filename().string();
  if (base.empty()) {
    base =
        std::filesystem::absolute(req.folder).lexically_normal().parent_path().filename().string();
  }
  s.name = proposed_name(base, branch);
  // The "main" entry lends its target, email and expected IPs. Its domain becomes a subdomain only
  // when it is a single hostname, for example "dev.example.com" for branch dev. The WWW redirect
  // is then turned off for that subdomain.
  if (auto main = map->find("main"); main != map->end()) {
    s.target = main->second.target;
    s.email = main->second.email;
    s.expected_ips = main->second.expected_ips;
    const std::string& d = main->second.domain;
    if (!d.empty() && d.find(',') == std::string::npos && !host::is_ip(d)) {
      s.domain = proposed_domain(branch, d);
      s.www_redirect = false;
    }
  }
  return ask_all(ctx, req, out, *map, branch, s);
}

}  // namespace plim::deploycfg
