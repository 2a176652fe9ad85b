// The work of `admin [email]`: adding a site owner, then email setup when mail cannot be
// delivered yet.
#include <unistd.h>

#include "cli/work.h"
#include "localenv/localenv.h"
#include "owner/add_admin.h"
#include "prompt/email.h"
#include "prompt/prompt.h"
#include "site/config.h"

namespace plim::cli {

// Adds the owner, says whether the address was new, then offers email setup. Each step returns its
// error at once, so a failed add never reaches the email check.
Status add_owner(const Context& ctx, std::string_view email, const Streams& io) {
  std::string address(email);
  if (address.empty()) {
    // The prompt reads file descriptor 0 directly, not io.in, and has an empty default.
    auto answer = prompt::ask(ctx, STDIN_FILENO, io.out, "Site owner email address", "");
    if (!answer) return fail(answer.error());
    address = std::move(*answer);
  }
  // Checked after the prompt, so a context that ended during it stops before the configuration
  // changes.
  if (auto e = ctx.err()) return fail(*e);

  auto result = owner::add_admin(".", address);
  if (!result) return fail(result.error());
  if (result->added) {
    io.out << "\nAdded " << result->email << " to .plim.config.json.\n";
  } else {
    io.out << "\n"
           << result->email
           << " already has owner access in this site's configuration. Nothing changed.\n";
  }

  auto mail = localenv::local_settings(".");
  if (!mail) return fail(mail.error());
  auto dev = site::read_dev_settings(".");
  if (!dev) return fail(dev.error());
  // Setup is offered only when email preview is off and the local mail settings fail validation;
  // with preview on, nothing is asked.
  if (!dev->email_preview && !mail->validate()) {
    io.out << "\nEmail needs setting up.\n";
    io.out.flush();
    if (auto st = prompt::email(ctx, ".", STDIN_FILENO, io.out); !st) return st;
  }

  io.out << "\nSign in at /admin. Local access updates automatically.\n"
            "For the live site, commit and run plim deploy.\n";
  io.out.flush();
  return {};
}

}  // namespace plim::cli
