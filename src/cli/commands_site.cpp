// The commands that build a site locally: new, reset, dev, status, admin and email.
#include <algorithm>

#include "cli/handlers.h"
#include "cli/overview.h"
#include "cli/run.h"
#include "cli/status.h"
#include "cli/work.h"

namespace plim::cli {
namespace {

// ^[A-Za-z0-9][A-Za-z0-9_-]*$
bool valid_site_name(std::string_view name) {
  // Only ASCII letters and digits count, whatever the locale, so a name with an accented letter is
  // rejected.
  auto alnum = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  // The first character must be a letter or digit: "my-site" and "a_1" pass, while "", "-x" and
  // "_x" fail; later characters may also be '_' or '-'.
  if (name.empty() || !alnum(name[0])) return false;
  return std::ranges::all_of(name, [&](char c) { return alnum(c) || c == '_' || c == '-'; });
}

bool starts_with_dash(const std::string& word) { return !word.empty() && word[0] == '-'; }

}  // namespace

int handle_new(const Invocation& inv) {
  NewSiteRequest request;
  std::vector<std::string_view> positional;
  // A help word anywhere ends the handler before any other check; every unrecognised word, dashed
  // ones included, becomes positional, so "--foo" then fails the name check.
  for (const std::string& word : inv.rest()) {
    if (word == "-h" || word == "--help") return show_help(inv);
    if (word == "-s" || word == "--starter") {
      request.starter = true;
    } else if (word == "--skip-git" || word == "-skip-git") {
      request.skip_git = true;
    } else {
      positional.push_back(word);
    }
  }
  // Exactly one positional word is allowed, and it must be a valid site name.
  if (positional.size() != 1 || !valid_site_name(positional[0])) {
    print_overview(inv.io.err);
    return kExitUsage;
  }
  request.name = std::string(positional[0]);
  return finish(inv, create_new_site(inv.ctx, request, inv.io));
}

int handle_reset(const Invocation& inv) {
  if (inv.asks_for_help()) return show_help(inv);
  // Extra words end with the usage code and print nothing.
  if (!inv.rest().empty()) return kExitUsage;
  return finish(inv, reset_site(inv.ctx, inv.io));
}

int handle_dev(const Invocation& inv) {
  OptionSet options(inv.command.options);
  if (auto code = parse_options(inv, options)) return *code;
  const int64_t port = options.get_int("port");
  // Port 0 passes this range check; anything outside 0..65535 is rejected before the narrowing
  // cast to int.
  if (!options.rest().empty() || port < 0 || port > 65535) {
    print_overview(inv.io.err);
    return kExitUsage;
  }
  return finish(inv, run_dev_server(inv.ctx, static_cast<int>(port), inv.io));
}

int handle_status(const Invocation& inv) {
  if (inv.asks_for_help()) return show_help(inv);
  if (!inv.rest().empty()) {
    print_overview(inv.io.err);
    return kExitUsage;
  }
  return run_status(inv.ctx, inv.io.out, inv.io.err);
}

int handle_admin(const Invocation& inv) {
  if (inv.asks_for_help()) return show_help(inv);
  // words[0] is the command itself, so at most one extra word is allowed and it may not start with
  // a dash; with none, add_owner receives an empty email.
  if (inv.words.size() >= 3 || (inv.words.size() == 2 && starts_with_dash(inv.words[1]))) {
    inv.io.err << "Usage: plim admin [email]\n";
    return kExitUsage;
  }
  const std::string email = inv.words.size() == 2 ? inv.words[1] : std::string();
  return finish(inv, add_owner(inv.ctx, email, inv.io));
}

int handle_email(const Invocation& inv) {
  const auto& words = inv.words;
  // The preview form is checked before help, so "plim email preview -h" gets the preview usage
  // line instead of help.
  if (words.size() >= 2 && words[1] == "preview") {
    if (words.size() == 3 && (words[2] == "sign-in" || words[2] == "contact")) {
      return finish(inv, preview_email(inv.ctx, words[2], inv.io));
    }
    inv.io.err << "Usage: plim email preview <sign-in|contact>\n";
    return kExitUsage;
  }
  if (inv.asks_for_help()) return show_help(inv);
  if (!inv.rest().empty()) {
    inv.io.err << "Usage: plim email\n";
    return kExitUsage;
  }
  return finish(inv, set_up_local_email(inv.ctx, inv.io));
}

}  // namespace plim::cli
