// The editing routes behind the gate: page saves, theme reads and saves, the editor context.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "base/encoding.h"
#include "base/text.h"
#include "editor/edit_json.h"
#include "editor/handler.h"
#include "httpd/security_headers.h"
#include "jsonx/raw.h"
#include "site/multisnips.h"
#include "snips/store.h"
#include "theme/theme.h"

namespace plim::editor {
namespace {

// Every refusal of a malformed page save uses this text: an oversized "edit" field, a value that
// does not decode, too many changes, or an empty version or route.
constexpr std::string_view kBadPage = "Invalid page changes. Reload and try again.";
// Sent with 409 for any failed page save that is not a media validation error; the draft is kept
// in the browser, not here.
constexpr std::string_view kPageConflict =
    "Could not save. The page may have changed. Your draft is still here; copy it before "
    "reloading.";
constexpr std::string_view kThemeConflict =
    "Could not save. The theme may have changed. Your preview is still here; copy your changes "
    "before reloading.";

// Falls back to the literal null when compaction fails, so the hand-built editor context stays
// valid JSON.
std::string compact(std::string_view indented) {
  auto c = jsonx::compact(indented);
  return c ? *c : std::string("null");
}

// Reads file part `name` into `out` when present. Returns the 400 message on a bad part.
std::optional<std::string_view> take_part(const httpd::MultipartForm* upload,
                                          const std::string& name, uint64_t limit,
                                          std::optional<std::string>& out) {
  // A URL-encoded save has no upload, so there is no part to take and `out` stays as it was.
  if (upload == nullptr) return std::nullopt;
  auto parts = upload->files_named(name);
  if (parts.empty()) return std::nullopt;
  // One part per name, non-empty and within `limit`; a second part with the same name is refused.
  // The read result is checked against `limit` again.
  if (parts.size() != 1 || parts[0]->size == 0 || parts[0]->size > limit) {
    return "Invalid or oversized media upload.";
  }
  auto bytes = parts[0]->read_all(limit);
  if (!bytes || bytes->size() > limit) return "Could not read upload.";
  out = std::move(*bytes);
  return std::nullopt;
}

}  // namespace

// Checks the size of the "edit" field before decoding it, so an oversized value is never parsed;
// then checks every media change and every uploaded part before anything reaches the Backend.
httpd::Reply Handler::save_page(const Call& c) {
  const httpd::MultipartForm* upload = c.upload;
  std::string_view raw = c.form.get("edit");
  if (raw.size() > kEditValueLimit) return httpd::error_reply(400, kBadPage);
  auto edit = decode_page_edit(raw);
  if (!edit || (edit->changes && edit->changes->size() > editstore::kMaxPageChanges) ||
      edit->media.size() > editstore::kMaxMediaChanges || edit->version.empty() ||
      edit->route.empty()) {
    return httpd::error_reply(400, kBadPage);
  }
  // Each media change may bring a file named "media-<id>" and a poster named "poster-<id>".
  // Containment of "media-<id>" also catches a repeated ID. Example: a change for "a1" allows
  // "media-a1" and "poster-a1", so a part "media-b2" is refused below.
  std::set<std::string> allowed;
  for (editstore::MediaEdit& m : edit->media) {
    if (!snips::valid_snip_id(m.id) || allowed.contains("media-" + m.id)) {
      return httpd::error_reply(400, "Invalid media changes.");
    }
    allowed.insert("media-" + m.id);
    allowed.insert("poster-" + m.id);
    // A new library photo may be at most 8 MiB; an image or video file may be at most 25 MiB.
    uint64_t limit = m.library ? kLibraryPhotoLimit : kMediaFileLimit;
    if (auto bad = take_part(upload, "media-" + m.id, limit, m.data))
      return httpd::error_reply(400, *bad);
    if (auto bad = take_part(upload, "poster-" + m.id, kPosterLimit, m.poster_data)) {
      return httpd::error_reply(400, *bad);
    }
  }
  // Runs after the loop, so a file part is accepted only when a media change in the same edit
  // named it.
  if (upload != nullptr) {
    for (const httpd::FilePart& f : upload->files) {
      if (!allowed.contains(f.field)) return httpd::error_reply(400, "Unexpected media upload.");
    }
  }
  editstore::Update update;
  update.page = std::move(*edit);
  auto st = backend_->save(update);
  // A media validation error is shown to the owner with its own message and 400; every other
  // failure is logged and answered as a 409 conflict.
  if (!st) {
    log(fmt::format("Page save failed: {}", quote(st.error().message())));
    if (const auto* mv = editstore::as_media_validation_error(st.error())) {
      return httpd::error_reply(400, mv->message);
    }
    return httpd::error_reply(409, kPageConflict);
  }
  httpd::Reply reply;
  reply.write_header(204);
  return reply;
}

httpd::Reply Handler::save_theme(const Call& c) {
  auto edit = decode_theme_edit(c.form.get("edit"));
  // A theme save needs a version and at least one change or scale, with at most 200 changes and 2
  // scales.
  if (!edit || edit->version.empty() || (edit->changes.empty() && edit->scales.empty()) ||
      edit->changes.size() > 200 || edit->scales.size() > 2) {
    return httpd::error_reply(400, "Invalid theme changes.");
  }
  editstore::Update update;
  update.version = edit->version;
  update.theme = std::move(edit->changes);
  update.scales = std::move(edit->scales);
  auto st = backend_->save(update);
  if (!st) {
    log(fmt::format("Theme save failed: {}", quote(st.error().message())));
    return httpd::error_reply(409, kThemeConflict);
  }
  httpd::Reply reply;
  reply.write_header(204);
  return reply;
}

// Answers 409 when the content or its theme cannot be read, or when theme::fields finds no
// editable block; otherwise returns the version, fields and scales as JSON.
httpd::Reply Handler::theme_document(const Call&) {
  auto doc = backend_->read();
  if (!doc || !doc->theme) {
    return httpd::error_reply(409, "Theme unavailable. Ask your developer to check css/theme.css.");
  }
  auto fields = theme::fields(*doc->theme);
  if (!fields) {
    return httpd::error_reply(
        409, "Theme needs one editable :root block. Ask your developer to check css/theme.css.");
  }
  httpd::Reply reply;
  reply.headers().set("Content-Type", "application/json");
  (void)reply.write(encode_theme_document(doc->version, *fields, theme::scales(*doc->theme)));
  return reply;
}

httpd::Reply Handler::editor_context(const Call& c) {
  const owner::Session& s = *c.session;
  // A GET route, yet it still demands the session's CSRF token in a header, compared in constant
  // time.
  if (!constant_time_equal(c.r.headers.get("X-CSRF-Token"), s.csrf)) {
    return httpd::error_reply(403, "Refresh the page before editing.");
  }
  auto doc = backend_->read();
  if (!doc || !doc->store) return httpd::error_reply(503, "Could not read site content.");
  auto query = httpd::parse_urlencoded(c.r.raw_query);
  // A missing or unparsable query gives an empty route. Any route not in the site's route list,
  // including the empty one, gets 404.
  std::string route = query ? std::string(query->get("route")) : std::string();
  if (std::find(doc->routes.begin(), doc->routes.end(), route) == doc->routes.end()) {
    return httpd::error_reply(404, httpd::kNotFoundText);
  }
  const snips::Store& store = *doc->store;
  editstore::PageEdit page;
  page.version = doc->version;
  page.route = route;
  const snips::Page* record = nullptr;
  // A route with no stored page, or a null one, still gets an edit with its version and route,
  // with empty title, description and collections.
  if (auto it = store.Pages.find(route); it != store.Pages.end() && it->second) {
    record = &*it->second;
    page.title = record->Title;
    page.description = record->Description;
    page.multisnips = record->Multis;
  }

  // Shared image and video entries go in first; a page entry with the same ID then replaces the
  // shared one. The map keeps the IDs sorted, so the output order is stable.
  std::map<std::string, std::string> media;  // ID -> entry JSON
  auto add_media = [&](const std::optional<snips::Entries>& entries) {
    if (!entries) return;
    for (const auto& [id, e] : *entries) {
      if (e.Type == "image" || e.Type == "video") media[id] = compact(snips::EntryJSON(e));
    }
  };
  add_media(store.Shared.Snips);
  if (record != nullptr) add_media(record->Snips);

  // The object is built by hand with its keys in this fixed order: email, media, page,
  // photoPlaceholder, photos, shared.
  std::string out = "{\"email\":" + jsonx::quote_string(s.email) + ",\"media\":{";
  bool first = true;
  for (const auto& [id, json] : media) {
    out += (first ? "" : ",") + jsonx::quote_string(id) + ":" + json;
    first = false;
  }
  out += "},\"page\":" + encode_page_edit(page) +
         ",\"photoPlaceholder\":" + jsonx::quote_string(site::placeholder_photo()) +
         ",\"photos\":{";
  first = true;
  // Lists every library photo; an empty slot becomes JSON null rather than being skipped.
  for (const auto& [id, photo] : store.Media) {
    out += (first ? "" : ",") + jsonx::quote_string(id) + ":" +
           (photo ? compact(snips::PhotoJSON(*photo)) : std::string("null"));
    first = false;
  }
  out += "},\"shared\":[";
  first = true;
  // Only the IDs of the shared snips are sent, not their entries.
  if (store.Shared.Snips) {
    for (const auto& [id, e] : *store.Shared.Snips) {
      out += (first ? "" : ",") + jsonx::quote_string(id);
      first = false;
    }
  }
  out += "]}\n";
  httpd::Reply reply;
  reply.headers().set("Content-Type", "application/json");
  // The body holds the owner's email and page content, so it must not be cached.
  reply.headers().set("Cache-Control", "private, no-store");
  (void)reply.write(out);
  return reply;
}

}  // namespace plim::editor
