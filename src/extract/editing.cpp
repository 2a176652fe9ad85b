/*
 * Counts each taking of the process-wide editing mutex, so a folder read made under one holding
 * can serve the load in the next holding. read_for_editing records the generation it read under.
 * load_editing_locked reuses that read only when no other holding came in between. It goes back to
 * disk once extraction has rewritten or recovered files.
 */
#include "extract/editing.h"

#include "extract/extract.h"
#include "fsafe/root.h"
#include "site/load.h"
#include "site/load_dev.h"

namespace plim::extract {

void EditingMutex::lock() {
  mu_.lock();
  ++generation_;
}

bool EditingMutex::try_lock() {
  if (!mu_.try_lock()) return false;
  ++generation_;
  return true;
}

void EditingMutex::unlock() { mu_.unlock(); }

EditingMutex& editing_mutex() {
  static EditingMutex mu;
  return mu;
}

EditingRead read_for_editing(const std::string& folder) {
  std::lock_guard lock(editing_mutex());
  EditingRead out;
  out.generation = editing_mutex().generation();
  auto root = fsafe::Root::open(folder);
  if (!root) {
    out.folder.fingerprint = root.error().message();
    out.folder.entries = fail(root.error());
    return out;
  }
  out.folder = site::read_folder(*root);
  return out;
}

Result<std::shared_ptr<const site::Project>> load_editing_locked(const Context& ctx,
                                                                 const std::string& folder,
                                                                 std::optional<EditingRead> read) {
  // Example: a read made at generation 5 stays usable only when this holding is 6. At 7, another
  // holder came in between, so the folder is read afresh.
  if (auto e = ctx.err()) return fail(*e);
  // The read is current only if this holding directly follows the one it was made under.
  if (read && read->generation + 1 != editing_mutex().generation()) read.reset();
  site::LoadOptions opts;
  if (!read) {
    auto updated = extract_snips(folder);
    if (!updated) return fail(updated.error());
    opts.snips_updated = *updated;
    return site::load_dev(ctx, folder, opts);
  }
  auto run = extract_snips_from(folder, read->folder.site_files);
  if (!run) return fail(run.error());
  opts.snips_updated = run->updated;
  // Files the run rewrote are read again.
  if (!run->updated && !run->recovered) opts.folder_read = &read->folder;
  return site::load_dev(ctx, folder, opts);
}

Result<std::shared_ptr<const site::Project>> load_editing(const Context& ctx,
                                                          const std::string& folder) {
  // The lock is held across both extraction and load, so no save or reload in this process can
  // interleave with them.
  std::lock_guard lock(editing_mutex());
  return load_editing_locked(ctx, folder);
}

}  // namespace plim::extract
