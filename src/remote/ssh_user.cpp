/*
 * Makes sure an SSH target carries a user name, and asks for one on the terminal when it does not.
 */
#include "remote/ssh_user.h"

#include "prompt/prompt.h"
#include "remote/target.h"

namespace plim::remote {

Result<std::string> ssh_username(const Context& ctx, std::string_view target, int in,
                                 std::ostream& out) {
  auto normal = target_name(target);
  if (!normal) return fail(normal.error());
  if (!target_user(*normal).empty()) return normal;
  auto user = prompt::ask(ctx, in, out, "SSH username", "root");
  if (!user) return fail(user.error());
  return target_name(*user + "@" + std::string(target_host(*normal)));
}

}  // namespace plim::remote
