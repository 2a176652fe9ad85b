// Committing an extraction run, and its recovery record.
#include <boost/json/value.hpp>

#include "extract/extract.h"
#include "fsafe/files.h"
#include "jsonx/parse.h"
#include "jsonx/raw.h"
#include "site/content.h"
#include "sitefiles/included.h"
#include "snips/store.h"

namespace plim::extract {
namespace {

// Empty unless set_snip_write_hook installed one; called before each write with the step name:
// "content", a template path, or "remove".
std::function<void(std::string_view)>& write_hook() {
  static std::function<void(std::string_view)> hook;
  return hook;
}

using site::kContentFile;

// An edit may only target an included .html file under site/ with a valid relative path.
bool valid_edit_path(std::string_view path) {
  return fsafe::valid_path(path) && path.starts_with("site/") && sitefiles::Included(path) &&
         path.ends_with(".html");
}

}  // namespace

void set_snip_write_hook(std::function<void(std::string_view)> hook) {
  write_hook() = std::move(hook);
}

void before_write(std::string_view step) {
  if (write_hook()) write_hook()(step);
}

// Compares compacted forms, so spacing differences do not count; false when either side fails to
// compact.
bool same_snip_json(std::string_view a, std::string_view b) {
  auto ca = jsonx::compact(a);
  auto cb = jsonx::compact(b);
  return ca && cb && *ca == *cb;
}

// BeforeContent and Content are stored as compacted JSON, or null when empty or not compactable;
// Edits maps each path to its Before and After template strings, in the iteration order of
// `edits`.
std::string encode_snip_transaction(std::string_view before, std::string_view content,
                                    const SnipEdits& edits) {
  auto compact_or_null = [](std::string_view raw) {
    if (raw.empty()) return std::string("null");
    auto c = jsonx::compact(raw);
    return c ? *c : std::string("null");
  };
  std::string out = "{\"BeforeContent\":" + compact_or_null(before) +
                    ",\"Content\":" + compact_or_null(content) + ",\"Edits\":{";
  bool first = true;
  for (const auto& [path, e] : edits) {
    if (!first) out += ',';
    first = false;
    out += jsonx::quote_string(path) + ":{\"Before\":" + jsonx::quote_string(e.before) +
           ",\"After\":" + jsonx::quote_string(e.after) + "}";
  }
  out += "}}";
  return out;
}

// Parses once to check the shape and read Edits, and separately takes the raw member text of
// BeforeContent and Content so it can be compared and written byte for byte; a missing member
// becomes "null". A null or absent Before or After leaves that string empty, while any other
// non-string fails.
Result<SnipTransaction> decode_snip_transaction(std::string_view bytes) {
  auto v = jsonx::parse(bytes);
  if (!v) return fail(v.error());
  if (!v->is_object()) return fail("invalid snip transaction");
  auto members = jsonx::raw_members(bytes);
  if (!members) return fail(members.error());
  SnipTransaction tx;
  tx.before_content = members->contains("BeforeContent") ? members->at("BeforeContent") : "null";
  tx.content = members->contains("Content") ? members->at("Content") : "null";
  const boost::json::value* edits = v->as_object().if_contains("Edits");
  if (edits && !edits->is_null()) {
    if (!edits->is_object()) return fail("invalid snip transaction");
    for (const auto& kv : edits->as_object()) {
      if (!kv.value().is_object()) return fail("invalid snip transaction");
      SnipEdit e;
      for (auto [name, field] : {std::pair{"Before", &e.before}, std::pair{"After", &e.after}}) {
        const boost::json::value* s = kv.value().as_object().if_contains(name);
        if (s && !s->is_null()) {
          if (!s->is_string()) return fail("invalid snip transaction");
          *field = std::string(s->as_string());
        }
      }
      tx.edits[std::string(kv.key())] = std::move(e);
    }
  }
  return tx;
}

// Applies a recorded run in an order that can be repeated after a crash at any step: first check
// the content file and every template, then write the content, then each template not yet at its
// after state, then remove the recovery file.
Status finish_snip_transaction(const fsafe::Root& root, std::string_view before,
                               std::string_view content, const SnipEdits& edits) {
  auto decoded = snips::Decode(content);
  if (!decoded) return fail(decoded.error());
  // The content must decode with a valid index; what is written is its canonical Bytes form.
  if (!decoded->index) return fail(decoded->index.error());
  std::string canonical = decoded->store.Bytes();

  auto current = fsafe::read_file_bounded(root, kContentFile);
  if (!current && !is_not_exist(current.error())) return fail(current.error());
  bool had_before = !before.empty() && before != "null";
  // Skipped only when there is no content file and no recorded before state. Otherwise the file
  // may match either the before or the new content, since a crash can land after the content
  // write; any third state stops before anything is written.
  if (current || had_before) {
    std::string_view now = current ? std::string_view(*current) : std::string_view();
    if (!same_snip_json(now, before) && !same_snip_json(now, content)) {
      return fail(
          "plim/snips.json changed during extraction; recovery file retained. Reconcile it with "
          "plim/runtime/.snips-pending.json before retrying");
    }
  }
  for (const auto& [path, e] : edits) {
    if (!valid_edit_path(path)) return fail("invalid snip transaction path");
    auto bytes = fsafe::read_file_bounded(root, path);
    if (!bytes) return fail(bytes.error());
    if (*bytes != e.before && *bytes != e.after) {
      return failf(
          "{} changed during extraction; restore the original or pending template before retrying",
          path);
    }
  }
  // Writes only when the file is missing or differs from the canonical bytes.
  if (!current || *current != canonical) {
    before_write("content");
    if (auto st = fsafe::write_site_file(root, kContentFile, canonical); !st) return st;
  }
  for (const auto& [path, e] : edits) {
    // Each template is read again right before its write, because it may have changed since the
    // first check.
    auto bytes = fsafe::read_file_bounded(root, path);
    if (!bytes) return fail(bytes.error());
    if (*bytes != e.before && *bytes != e.after)
      return failf("{} changed during extraction; recovery file retained", path);
    if (*bytes == e.after) continue;
    before_write(path);
    if (auto st = fsafe::write_site_file(root, path, e.after); !st) return st;
  }
  before_write("remove");
  // A recovery file that is already gone is not an error, so a repeated finish still succeeds.
  if (auto st = fsafe::remove_site_file(root, kPendingSnips); !st && !is_not_exist(st.error()))
    return st;
  return {};
}

}  // namespace plim::extract
