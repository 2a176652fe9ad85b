/*
 * Serialises editing loads behind one process-wide mutex. Each call extracts snips from the
 * folder, then runs the development load, passing along whether extraction reported an update.
 */
#include "site/editing.h"

#include "site/extract.h"
#include "site/load.h"
#include "site/load_dev.h"

namespace plim::site {

std::mutex& editing_mutex() {
  static std::mutex mu;
  return mu;
}

// Expects editing_mutex() to be held, as LoadEditing does; the context is checked first so a
// finished context stops the call before extraction starts.
Result<std::shared_ptr<const Project>> load_editing_locked(const Context& ctx,
                                                           const std::string& folder) {
  if (auto e = ctx.err()) return fail(*e);
  auto updated = extractSnips(folder);
  if (!updated) return fail(updated.error());
  LoadOptions opts;
  opts.snips_updated = *updated;
  return LoadDev(ctx, folder, opts);
}

Result<std::shared_ptr<const Project>> LoadEditing(const Context& ctx, const std::string& folder) {
  std::lock_guard lock(editing_mutex());
  return load_editing_locked(ctx, folder);
}

}  // namespace plim::site
