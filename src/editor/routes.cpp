// The editing routes behind the gate: page saves, theme reads and saves, the editor context.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "base/encoding.h"
#include "base/text.h"
#include "editor/edit_json.h"
#include "editor/handler.h"
#include "jsonx/raw.h"
#include "site/multisnips.h"
#include "snips/store.h"
#include "theme/theme.h"

namespace plim::editor {
namespace {

constexpr std::string_view kBadPage = "Invalid page changes. Reload and try again.";
constexpr std::string_view kPageConflict =
    "Could not save. The page may have changed. Your draft is still here; copy it before "
    "reloading.";
constexpr std::string_view kThemeConflict =
    "Could not save. The theme may have changed. Your preview is still here; copy your changes "
    "before reloading.";

std::string compact(std::string_view indented) {
  auto c = jsonx::compact(indented);
  return c ? *c : std::string("null");
}

// Reads file part `name` into `out` when present. Returns the 400 message on a bad part.
std::optional<std::string_view> take_part(const httpd::MultipartForm* upload,
                                          const std::string& name, uint64_t limit,
                                          std::optional<std::string>& out) {
  if (upload == nullptr) return std::nullopt;
  auto parts = upload->files_named(name);
  if (parts.empty()) return std::nullopt;
  if (parts.size() != 1 || parts[0]->size == 0 || parts[0]->size > limit) {
    return "Invalid or oversized media upload.";
  }
  auto bytes = parts[0]->read_all(limit);
  if (!bytes || bytes->size() > limit) return "Could not read upload.";
  out = std::move(*bytes);
  return std::nullopt;
}

}  // namespace

void Handler::save_page(httpd::ResponseWriter& w, const httpd::Form& form,
                        const httpd::MultipartForm* upload) {
  std::string_view raw = form.get("edit");
  if (raw.size() > kEditValueLimit) return httpd::http_error(w, kBadPage, 400);
  auto edit = decode_page_edit(raw);
  if (!edit || (edit->changes && edit->changes->size() > editstore::kMaxPageChanges) ||
      edit->media.size() > editstore::kMaxMediaChanges || edit->version.empty() ||
      edit->route.empty()) {
    return httpd::http_error(w, kBadPage, 400);
  }
  std::set<std::string> allowed;
  for (editstore::MediaEdit& m : edit->media) {
    if (!snips::valid_snip_id(m.id) || allowed.contains("media-" + m.id)) {
      return httpd::http_error(w, "Invalid media changes.", 400);
    }
    allowed.insert("media-" + m.id);
    allowed.insert("poster-" + m.id);
    uint64_t limit = m.library ? kLibraryPhotoLimit : kMediaFileLimit;
    if (auto bad = take_part(upload, "media-" + m.id, limit, m.data)) {
      return httpd::http_error(w, *bad, 400);
    }
    if (auto bad = take_part(upload, "poster-" + m.id, kPosterLimit, m.poster_data)) {
      return httpd::http_error(w, *bad, 400);
    }
  }
  if (upload != nullptr) {
    for (const httpd::FilePart& f : upload->files) {
      if (!allowed.contains(f.field)) return httpd::http_error(w, "Unexpected media upload.", 400);
    }
  }
  editstore::Update update;
  update.page = std::move(*edit);
  auto st = backend_->save(update);
  if (!st) {
    log(fmt::format("Page save failed: {}", quote(st.error().message())));
    if (const auto* mv = editstore::as_media_validation_error(st.error())) {
      return httpd::http_error(w, mv->message, 400);
    }
    return httpd::http_error(w, kPageConflict, 409);
  }
  w.write_header(204);
}

void Handler::save_theme(httpd::ResponseWriter& w, const httpd::Form& form) {
  auto edit = decode_theme_edit(form.get("edit"));
  if (!edit || edit->version.empty() || (edit->changes.empty() && edit->scales.empty()) ||
      edit->changes.size() > 200 || edit->scales.size() > 2) {
    return httpd::http_error(w, "Invalid theme changes.", 400);
  }
  editstore::Update update;
  update.version = edit->version;
  update.theme = std::move(edit->changes);
  update.scales = std::move(edit->scales);
  auto st = backend_->save(update);
  if (!st) {
    log(fmt::format("Theme save failed: {}", quote(st.error().message())));
    return httpd::http_error(w, kThemeConflict, 409);
  }
  w.write_header(204);
}

void Handler::theme_document(httpd::ResponseWriter& w) {
  auto doc = backend_->read();
  if (!doc || !doc->theme) {
    return httpd::http_error(w, "Theme unavailable. Ask your developer to check css/theme.css.",
                             409);
  }
  auto fields = theme::fields(*doc->theme);
  if (!fields) {
    return httpd::http_error(
        w, "Theme needs one editable :root block. Ask your developer to check css/theme.css.", 409);
  }
  std::string body = encode_theme_document(doc->version, *fields, theme::scales(*doc->theme));
  w.headers().set("Content-Type", "application/json");
  (void)w.write(body);
}

void Handler::editor_context(httpd::Request& r, httpd::ResponseWriter& w, const owner::Session& s) {
  if (!constant_time_equal(r.headers.get("X-CSRF-Token"), s.csrf)) {
    return httpd::http_error(w, "Refresh the page before editing.", 403);
  }
  auto doc = backend_->read();
  if (!doc || !doc->store) return httpd::http_error(w, "Could not read site content.", 503);
  auto query = httpd::parse_urlencoded(r.raw_query);
  std::string route = query ? std::string(query->get("route")) : std::string();
  if (std::find(doc->routes.begin(), doc->routes.end(), route) == doc->routes.end()) {
    return httpd::http_error(w, kNotFound, 404);
  }
  const snips::Store& store = *doc->store;
  editstore::PageEdit page;
  page.version = doc->version;
  page.route = route;
  const snips::Page* record = nullptr;
  if (auto it = store.Pages.find(route); it != store.Pages.end() && it->second) {
    record = &*it->second;
    page.title = record->Title;
    page.description = record->Description;
    page.multisnips = record->Multis;
  }

  std::map<std::string, std::string> media;  // ID -> entry JSON
  auto add_media = [&](const std::optional<snips::Entries>& entries) {
    if (!entries) return;
    for (const auto& [id, e] : *entries) {
      if (e.Type == "image" || e.Type == "video") media[id] = compact(snips::EntryJSON(e));
    }
  };
  add_media(store.Shared.Snips);
  if (record != nullptr) add_media(record->Snips);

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
  for (const auto& [id, photo] : store.Media) {
    out += (first ? "" : ",") + jsonx::quote_string(id) + ":" +
           (photo ? compact(snips::PhotoJSON(*photo)) : std::string("null"));
    first = false;
  }
  out += "},\"shared\":[";
  first = true;
  if (store.Shared.Snips) {
    for (const auto& [id, e] : *store.Shared.Snips) {
      out += (first ? "" : ",") + jsonx::quote_string(id);
      first = false;
    }
  }
  out += "]}\n";
  w.headers().set("Content-Type", "application/json");
  w.headers().set("Cache-Control", "private, no-store");
  (void)w.write(out);
}

}  // namespace plim::editor
