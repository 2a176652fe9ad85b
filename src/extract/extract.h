// Snip extraction: one run moves the content of every tagged element of the site's templates
// into plim/snips.json and rewrites the templates, committed through a recovery file so that
// a crash never leaves templates and content out of step.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"
#include "fsafe/root.h"

namespace plim::extract {

// The recovery file, relative to the site folder.
inline constexpr std::string_view kPendingSnips = "plim/runtime/.snips-pending.json";

// The planned change of one template: its full text when the run read it, and after.
struct SnipEdit {
  std::string before;
  std::string after;
};
using SnipEdits = std::map<std::string, SnipEdit>;  // "site/..." -> edit

// One extraction run over the site folder. Returns whether it rewrote the content file and
// templates; a run over already extracted templates writes nothing and returns false. A
// recovery file left by an interrupted run is finished first. The caller holds the
// process-wide editing lock.
Result<bool> extract_snips(const std::string& folder);

// What one run did.
struct ExtractionOutcome {
  bool updated = false;    // it rewrote the content file and templates (extract_snips' result)
  bool recovered = false;  // it first finished a run left pending, which rewrote files too
};

// The same run, scanning `site_files` (path below site/ -> bytes, as site::read_folder keeps
// them): the templates as the caller read them under its present holding of the editing
// lock, instead of reading the files again. After finishing a pending run it reads them from
// disk; so it does for templates missing from `site_files`.
Result<ExtractionOutcome> extract_snips_from(
    const std::string& folder, const std::unordered_map<std::string, std::string>& site_files);

// Commits a run: writes the content file (in its canonical form) and every edit's `after`
// text, then removes the recovery file. Every file is compared with its expected states
// immediately before it is written, so that a run interrupted anywhere is completed by
// calling this again with the same arguments, and changes made by someone else stop it.
// `before` is the raw content file the run read ("" or "null" when there was none).
Status finish_snip_transaction(const fsafe::Root& root, std::string_view before,
                               std::string_view content, const SnipEdits& edits);

// True when both texts are valid JSON whose compact forms are byte-equal.
bool same_snip_json(std::string_view a, std::string_view b);

// The recovery record as compact JSON, and back.
std::string encode_snip_transaction(std::string_view before, std::string_view content,
                                    const SnipEdits& edits);
struct SnipTransaction {
  std::string before_content;  // raw JSON ("null" when there was no file)
  std::string content;         // raw JSON
  SnipEdits edits;
};
Result<SnipTransaction> decode_snip_transaction(std::string_view bytes);

// Test seam: called with a step name just before each write or removal of a commit
// ("recovery", "content", the template path, "remove"). Unset in the product.
void set_snip_write_hook(std::function<void(std::string_view)> hook);
void before_write(std::string_view step);

}  // namespace plim::extract
