// One extraction run: tagged regions, seed cards and media snips of every template become
// stored content and generated directives.
#include "extract/extract.h"

#include <sys/stat.h>

#include "base/source_error.h"
#include "extract/media.h"
#include "extract/multisnips.h"
#include "fsafe/files.h"
#include "fsafe/walk.h"
#include "site/content.h"
#include "site/snip_queries.h"
#include "sitefiles/included.h"
#include "sitescan/file_error.h"
#include "sitescan/media_bindings.h"
#include "sitescan/multisnips.h"
#include "sitescan/regions.h"
#include "snips/sanitize.h"
#include "snips/store.h"

namespace plim::extract {
namespace {

// Carries the state of one extraction: the store decoded from the content file, the IDs that
// reserveID must avoid, the scope each referenced snip belongs in, labels to apply, the texts kept
// for media checks, and the planned template edits. run_extraction builds one for each run.
class ExtractionRun {
 public:
  ExtractionRun(fsafe::Root root, fsafe::Root site,
                const std::unordered_map<std::string, std::string>* site_files)
      : root_(std::move(root)), site_(std::move(site)), site_files_(site_files) {}

  // Recovery comes first so that extraction reads the state a pending run committed. The outcome
  // reports recovery separately because a run with nothing new to extract may still have rewritten
  // files.
  Result<ExtractionOutcome> run() {
    auto recovered = recover();
    if (!recovered) return fail(recovered.error());
    if (*recovered) site_files_ = nullptr;  // the finished run rewrote templates
    auto updated = extract();
    if (!updated) return fail(updated.error());
    return ExtractionOutcome{.updated = *updated, .recovered = *recovered};
  }

 private:
  // Returns true after committing and false when nothing changed. The steps run in order: decode
  // the store, reserve known IDs, re-read the content file, rewrite each included template, place
  // referenced snips, check media bindings, then encode and commit through the recovery file.
  Result<bool> extract() {
    auto store = site::read_snip_store(root_);
    if (!store) return fail(store.error());
    store_ = std::move(*store);
    auto index = store_.Index();
    if (!index) return fail(index.error());
    // The canonical encoding before any change. It is compared both with a fresh read of the file
    // and with the final encoding.
    std::string before = store_.Bytes();
    collect_used_ids(*index);
    if (auto st = add_legacy_names(); !st) return fail(st.error());
    auto raw = read_content_again(before);
    if (!raw) return fail(raw.error());

    auto walked = fsafe::walk(site_, ".",
                              [&](const std::string& path, mode_t type) -> Result<fsafe::WalkStep> {
                                if (path == ".") return fsafe::WalkStep::kContinue;
                                // An excluded path answers kSkipDir, so nothing below an excluded
                                // directory is visited.
                                if (!sitefiles::Included("site/" + path))
                                  return fsafe::WalkStep::kSkipDir;
                                // Only regular files ending in .html are templates; anything else
                                // passes on.
                                if (type != S_IFREG || !path.ends_with(".html"))
                                  return fsafe::WalkStep::kContinue;
                                if (auto st = extract_file(path); !st) return fail(st.error());
                                return fsafe::WalkStep::kContinue;
                              });
    if (!walked) return fail(walked.error());
    if (auto st = place_entries(); !st) return fail(st.error());
    if (auto st = check_media_entries(); !st) return fail(st.error());
    auto merged = snips::Merge(store_, store_, placement_);
    if (!merged) return fail(merged.error());
    std::string encoded = merged->Bytes();
    // A run over already extracted templates produces no edits and the same encoding, so it
    // returns false here without writing anything.
    if (edits_.empty() && encoded == before) return false;
    // The new encoding must decode and index again before it is written, so a store that would not
    // read back never reaches disk.
    auto check = snips::Decode(encoded);
    if (!check) return fail(check.error());
    if (!check->index) return fail(check->index.error());

    if (auto st = fsafe::make_dirs(root_, "plim/runtime", 0700); !st) return fail(st.error());
    // The record is written before any content or template is touched, so a crash after this point
    // is finished by recover() on the next run.
    std::string record = encode_snip_transaction(*raw, encoded, edits_);
    before_write("recovery");
    if (auto st = fsafe::write_site_file(root_, kPendingSnips, record, 0600); !st)
      return fail(st.error());
    if (auto st = finish_snip_transaction(root_, *raw, encoded, edits_); !st)
      return fail(st.error());
    return true;
  }

  // Finishes a run that an earlier process left pending; true when there was one.
  Result<bool> recover() {
    // A missing recovery file means no run is pending; any other read error stops the run.
    auto bytes = fsafe::read_file_bounded(root_, kPendingSnips);
    if (!bytes) {
      if (is_not_exist(bytes.error())) return false;
      return fail(bytes.error());
    }
    auto tx = decode_snip_transaction(*bytes);
    if (!tx) return fail(tx.error());
    // Finishing is repeatable, so a record left by a crash anywhere in a commit is completed here.
    if (auto st = finish_snip_transaction(root_, tx->before_content, tx->content, tx->edits); !st)
      return fail(st.error());
    return true;
  }

  // Fills used_ from the index, the archive and every non-null multisnip item list of the shared
  // record and of each page, so new IDs never collide with them.
  void collect_used_ids(const std::map<std::string, snips::Entry>& index) {
    for (const auto& [id, e] : index) used_.insert(id);
    for (const auto& [id, e] : store_.Archive) used_.insert(id);
    auto add_items = [&](const snips::Page& page) {
      for (const auto& [name, items] : page.Multis) {
        if (!items) continue;
        for (const snips::MultiItem& item : *items) used_.insert(item.ID);
      }
    };
    add_items(store_.Shared);
    for (const auto& [route, page] : store_.Pages) {
      if (page) add_items(*page);
    }
  }

  // Names of the JSON files of plim/snips and plim/data: reserved as IDs, and those that
  // are not snip IDs name legacy data.
  Status add_legacy_names() {
    for (const char* dir : {"plim/snips", "plim/data"}) {
      auto entries = fsafe::read_dir(root_, dir);
      if (!entries) {
        if (is_not_exist(entries.error())) continue;
        return fail(entries.error());
      }
      for (const fsafe::DirEntry& e : *entries) {
        // Directories and names not ending in .json are ignored. The five-character suffix is cut,
        // so "hero.json" yields "hero".
        if (e.type == S_IFDIR || !e.name.ends_with(".json")) continue;
        std::string name = e.name.substr(0, e.name.size() - 5);
        // insert returns false for a name already in use, so only names that are not snip IDs
        // become legacy.
        if (used_.insert(name).second) legacy_.insert(name);
      }
    }
    return {};
  }

  // The content file read once more: it must still encode as it did when the store was
  // read. Returns its raw bytes ("" when there is no file).
  Result<std::string> read_content_again(const std::string& before) {
    auto bytes = fsafe::read_file_bounded(root_, site::kContentFile);
    std::string raw;
    // A missing file counts as the empty store, whose encoding must then match `before` as well.
    snips::Store again = snips::empty_store();
    if (bytes) {
      auto d = snips::Decode(*bytes);
      if (!d) return fail(d.error());
      again = std::move(d->store);
      raw = std::move(*bytes);
    } else if (!is_not_exist(bytes.error())) {
      return fail(bytes.error());
    }
    // Canonical encodings are compared rather than raw bytes, so only a change in the decoded
    // content fails.
    if (again.Bytes() != before)
      return fail("snips.json changed while preparing extraction; please save and retry");
    return raw;
  }

  // The template's bytes: those the caller read, else the file's.
  Result<std::string> read_template(const std::string& path) const {
    // site_files_ is null when the caller passed no map, or after recovery rewrote templates.
    if (site_files_ != nullptr) {
      if (auto it = site_files_->find(path); it != site_files_->end()) return it->second;
    }
    return fsafe::read_file_bounded(site_, path);
  }

  Status extract_file(const std::string& path) {
    auto read = read_template(path);
    if (!read) return fail(read.error());
    const std::string& original = *read;
    // Bindings are scanned on the template as read, so a malformed one stops the run before any
    // rewriting.
    if (auto b = sitescan::scan_media_bindings(path, original); !b) return fail(b.error());
    // Multisnip extraction runs first. Media extraction then works on its output, and region
    // scanning works on the media result.
    auto multi = extract_multisnips(root_, path, original, store_, used_);
    if (!multi) return fail(sitescan::in_file(multi.error(), path));
    auto text = extract_media_snips(root_, path, *multi, store_, used_);
    if (!text) return fail(text.error());
    // The text is kept after media rewriting but before region rewriting, for use by
    // check_media_entries.
    scanned_[path] = *text;
    auto scan = sitescan::scan_regions(path, *text, legacy_);
    if (!scan) return fail(sitescan::in_file(scan.error(), path));
    std::string scope = sitescan::snip_scope(path);
    // IDs that the template refers to are placed in this file's scope, even when no region of it
    // is rewritten.
    for (const std::string& id : scan->referenced) site::place(placement_, id, scope);

    // Rebuilds the text region by region. Text between regions is copied unchanged, and each
    // region's opening part loses the span from attribute_start to attribute_end.
    std::string out;
    out.reserve(text->size());
    size_t at = 0;
    for (const sitescan::Region& r : scan->regions) {
      out.append(*text, at, r.attribute_start - at);
      out += sitescan::without_span(
          std::string_view(*text).substr(r.attribute_start, r.start - r.attribute_start), 0,
          r.attribute_end - r.attribute_start);
      if (!r.id.empty()) {
        if (!r.label.empty()) labels_[r.id] = r.label;
        out += r.content;
      } else {
        // A region without an ID gets a fresh ID. Its sanitised content becomes a new entry in the
        // scope's record, and the element body becomes a {snip <id>} directive.
        auto id = snips::reserveID(snips::secure_source(), &used_);
        if (!id) return fail(id.error());
        auto html = snips::Sanitize(r.content);
        if (!html) return fail(html.error());
        snips::Page& page = store_.page(scope);
        snips::Entry& entry = (*page.Snips)[*id];
        entry.Label = r.label;
        entry.Content = std::move(*html);
        site::place(placement_, *id, scope);
        labels_[*id] = r.label;
        out += "{snip " + *id + "}";
      }
      at = r.end;
    }
    out.append(*text, at);

    // No edit is planned when neither multisnip nor media extraction changed the text and no
    // region was found.
    if (*text == original && scan->regions.empty()) return {};
    // Before its edit is planned, the rewritten template must still yield parseable multisnip
    // blocks, each with a card definition in its body.
    auto blocks = sitescan::multisnip_blocks(path, out);
    if (!blocks) return fail(blocks.error());
    for (const tmpl::MultiBlock& b : *blocks) {
      if (auto d = sitescan::card_definition(
              std::string_view(out).substr(b.body_start, b.body_end - b.body_start));
          !d) {
        return fail(d.error());
      }
    }
    // The original bytes are kept so that the commit can check the file is still as it was read.
    edits_["site/" + path] = SnipEdit{original, std::move(out)};
    return {};
  }

  // Puts every referenced snip into the record of its scope, restoring archived ones.
  Status place_entries() {
    // Each referenced ID is taken from the index, or else from the archive. It is erased from the
    // shared record, from every page and from the archive, then inserted into its scope's record.
    // So a snip referenced from another scope moves there.
    auto index = store_.Index();
    if (!index) return fail(index.error());
    for (const auto& [id, scope] : placement_) {
      snips::Entry entry;
      if (auto it = index->find(id); it != index->end()) {
        entry = it->second;
      } else if (auto a = store_.Archive.find(id); a != store_.Archive.end()) {
        entry = a->second;
      } else {
        return failf("missing snip {} in plim/snips.json", id);
      }
      if (store_.Shared.Snips) store_.Shared.Snips->erase(id);
      for (auto& [route, page] : store_.Pages) {
        if (page && page->Snips) page->Snips->erase(id);
      }
      store_.Archive.erase(id);
      if (auto l = labels_.find(id); l != labels_.end()) entry.Label = l->second;
      (*store_.page(scope).Snips)[id] = std::move(entry);
    }
    return {};
  }

  // Every generated media binding must name an entry of its kind.
  Status check_media_entries() {
    // Checks run against the store after placement. A video binding needs a video entry; any other
    // tag needs an image entry.
    auto index = store_.Index();
    if (!index) return fail(index.error());
    for (const auto& [path, text] : scanned_) {
      auto bindings = sitescan::scan_media_bindings(path, text);
      if (!bindings) return fail(bindings.error());
      for (const tmpl::MediaBinding& b : *bindings) {
        if (b.id.empty()) continue;
        std::string kind = b.tag == "video" ? "video" : "image";
        auto it = index->find(b.id);
        if (it == index->end() || it->second.Type != kind) {
          return fail(source_error_at(path, text, b.start,
                                      Error("missing or incorrect " + kind + " snip " + b.id)));
        }
      }
    }
    return {};
  }

  fsafe::Root root_;
  fsafe::Root site_;
  const std::unordered_map<std::string, std::string>* site_files_;  // may be null
  snips::Store store_;
  // Every ID that reserveID must not return.
  std::set<std::string> used_;
  // JSON file names under plim/snips and plim/data that are not snip IDs.
  std::set<std::string> legacy_;
  // Snip ID to the scope it is placed in.
  std::map<std::string, std::string> placement_;
  // Snip ID to the label taken from templates; it overrides the stored label at placement.
  std::map<std::string, std::string> labels_;
  // Template path to its text after media extraction.
  std::map<std::string, std::string> scanned_;
  // Planned template edits, keyed "site/<path>".
  SnipEdits edits_;
};

}  // namespace

namespace {

Result<ExtractionOutcome> run_extraction(
    const std::string& folder, const std::unordered_map<std::string, std::string>* site_files) {
  auto root = fsafe::Root::open(folder);
  if (!root) return fail(root.error());
  if (auto st = site::reject_old_content_paths(*root); !st) return fail(st.error());
  auto site = fsafe::pinned_dir(*root, "site");
  if (!site) return fail(wrap(site.error(), "open site directory"));
  return ExtractionRun(std::move(*root), std::move(*site), site_files).run();
}

}  // namespace

Result<bool> extract_snips(const std::string& folder) {
  auto outcome = run_extraction(folder, nullptr);
  if (!outcome) return fail(outcome.error());
  return outcome->updated;
}

Result<ExtractionOutcome> extract_snips_from(
    const std::string& folder, const std::unordered_map<std::string, std::string>& site_files) {
  return run_extraction(folder, &site_files);
}

}  // namespace plim::extract
