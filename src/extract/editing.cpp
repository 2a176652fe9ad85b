#include "extract/editing.h"

#include "extract/extract.h"
#include "site/load.h"
#include "site/load_dev.h"

namespace plim::extract {

std::mutex& editing_mutex() {
  static std::mutex mu;
  return mu;
}

Result<std::shared_ptr<const site::Project>> load_editing_locked(const Context& ctx,
                                                                 const std::string& folder) {
  if (auto e = ctx.err()) return fail(*e);
  auto updated = extract_snips(folder);
  if (!updated) return fail(updated.error());
  site::LoadOptions opts;
  opts.snips_updated = *updated;
  return site::load_dev(ctx, folder, opts);
}

Result<std::shared_ptr<const site::Project>> load_editing(const Context& ctx,
                                                          const std::string& folder) {
  std::lock_guard lock(editing_mutex());
  return load_editing_locked(ctx, folder);
}

}  // namespace plim::extract
