#include "site/editing.h"

#include "site/load.h"

namespace plim::site {

std::mutex& editing_mutex() {
  static std::mutex mu;
  return mu;
}

Result<std::shared_ptr<const Project>> load_editing_locked(const Context& ctx, const std::string& folder) {
  if (auto e = ctx.err()) return fail(*e);
  return Load(folder);
}

Result<std::shared_ptr<const Project>> LoadEditing(const Context& ctx, const std::string& folder) {
  std::lock_guard lock(editing_mutex());
  return load_editing_locked(ctx, folder);
}

}  // namespace plim::site
