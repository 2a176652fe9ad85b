// Extracting authoring media snips (img and video elements with a bare snip attribute) into
// typed content entries and generated bindings, and the media an owner may replace on a page.
#include <sys/stat.h>

#include "base/source_error.h"
#include "extract/media.h"
#include "fsafe/files.h"
#include "html/parse.h"
#include "sitemedia/photos.h"
#include "sitemedia/storage.h"
#include "sitemedia/videos.h"
#include "sitescan/markup.h"
#include "sitescan/media_bindings.h"
#include "sitescan/regions.h"
#include "video/mp4.h"
#include "video/reader.h"

namespace plim::extract {
namespace {

// A linear search: the first attribute with that name wins, and a missing one gives nullptr.
const std::string* attr(const tmpl::MediaBinding& b, std::string_view name) {
  for (const auto& [n, v] : b.attrs) {
    if (n == name) return &v;
  }
  return nullptr;
}

// A missing attribute reads as empty. For a video's src that fails the seed check; an empty poster
// means no poster.
std::string attr_or_empty(const tmpl::MediaBinding& b, std::string_view name) {
  const std::string* v = attr(b, name);
  return v ? *v : std::string();
}

// The start tag with its snip and seed attributes replaced by the generated bindings.
std::string rewrite_tag(std::string tag, const tmpl::MediaBinding& b, const std::string& id) {
  // For ID K, an img tag loses its snip, src and alt attributes and gains src="{snip K.src}"
  // alt="{snip K.alt}". A video tag is handled the same way, with poster instead of alt.
  std::string second = b.tag == "img" ? "alt" : "poster";
  for (std::string_view name :
       {std::string_view("snip"), std::string_view("src"), std::string_view(second)}) {
    auto [from, to] = sitescan::attribute_span(tag, name);
    if (from >= 0)
      tag = sitescan::without_span(tag, static_cast<size_t>(from), static_cast<size_t>(to));
  }
  // The new attributes go before the closing '>', or before the '/' of a self-closing '/>'. A tag
  // with no '>' gets them appended at the end.
  size_t at = tag.rfind('>');
  if (at == std::string::npos) at = tag.size();
  if (at > 0 && tag[at - 1] == '/') --at;
  tag.insert(at,
             " src=\"{snip " + id + ".src}\" " + second + "=\"{snip " + id + "." + second + "}\"");
  return tag;
}

// A photo imported into a scratch store of its own: the record lives only in the entry.
Result<std::shared_ptr<const photo::Photo>> import_seed_photo(const fsafe::Root& folder,
                                                              std::string_view seed,
                                                              std::string_view alt,
                                                              std::set<std::string>& used) {
  snips::Store scratch = snips::empty_store();
  auto key = sitemedia::import_photo(folder, seed, alt, scratch, used);
  if (!key) return fail(key.error());
  // The record is copied out of the scratch store under the key the import returned.
  return std::make_shared<const photo::Photo>(*scratch.Media.at(*key));
}

// The total size of the video files in the media directory, except `except`.
Result<int64_t> stored_videos(const fsafe::Root& media_dir, std::string_view except) {
  // Only names that pass valid_video_name are counted, using their lstat size. `except` is skipped
  // so that a file already stored under the new name is not counted twice.
  auto entries = fsafe::read_dir(media_dir, ".");
  if (!entries) return fail(entries.error());
  int64_t total = 0;
  for (const fsafe::DirEntry& e : *entries) {
    if (e.name == except || !sitemedia::valid_video_name(e.name)) continue;
    auto st = media_dir.lstat(e.name);
    if (!st) return fail(st.error());
    total += st->st_size;
  }
  return total;
}

Result<std::shared_ptr<const video::Video>> import_seed_video(const fsafe::Root& folder,
                                                              const std::string& src) {
  // Seeds containing ':', '?', '#' or '\' are refused, so only a local path below site/ is read.
  if (src.empty() || src.find_first_of(":?#\\") != std::string::npos) {
    return fail("video seed requires a local optimized MP4");
  }
  // A leading '/' is site-relative: "/media/clip.mp4" reads "site/media/clip.mp4".
  std::string path = "site/" + (src.starts_with('/') ? src.substr(1) : src);
  auto bytes = fsafe::read_file_bounded(folder, path, video::kMaxVideoBytes);
  if (!bytes) return fail(bytes.error());
  auto meta = video::Inspect(video::BytesReader(*bytes), static_cast<int64_t>(bytes->size()));
  if (!meta) return fail(meta.error());
  auto record = std::make_shared<video::Video>();
  static_cast<video::Metadata&>(*record) = *meta;
  record->Name = std::string(fsafe::path_base(path));
  if (auto st = fsafe::make_dirs(folder, sitemedia::kMediaDir, 0755); !st) return fail(st.error());
  auto media_dir = fsafe::pinned_dir(folder, sitemedia::kMediaDir);
  if (!media_dir) return fail(media_dir.error());
  auto others = stored_videos(*media_dir, record->File);
  if (!others) return fail(others.error());
  // The limit counts every other stored video plus this one.
  if (*others + record->Size > sitemedia::kMaxVideoStorageBytes)
    return fail("video storage exceeds 64 MiB");
  auto existing =
      sitemedia::open_video(folder.name() + "/" + std::string(sitemedia::kMediaDir), record->File);
  // A file already stored under the same name is checked against the new record with check_video.
  // A missing one is written. Any other error stops the import.
  if (existing) {
    if (auto st = sitemedia::check_video(*existing, *record); !st) return fail(st.error());
  } else if (is_not_exist(existing.error())) {
    if (auto st = fsafe::write_site_file(*media_dir, record->File, *bytes); !st)
      return fail(st.error());
  } else {
    return fail(existing.error());
  }
  return std::shared_ptr<const video::Video>(std::move(record));
}

Result<snips::Entry> media_entry(const fsafe::Root& folder, const tmpl::MediaBinding& b,
                                 std::set<std::string>& used) {
  snips::Entry e;
  // An img binding becomes an image entry. Every other tag becomes a video entry, with a poster
  // photo (without alt text) when a poster is given.
  if (b.tag == "img") {
    auto photo = import_seed_photo(folder, attr_or_empty(b, "src"), attr_or_empty(b, "alt"), used);
    if (!photo) return fail(photo.error());
    e.Type = "image";
    e.Image = std::move(*photo);
    return e;
  }
  auto v = import_seed_video(folder, attr_or_empty(b, "src"));
  if (!v) return fail(v.error());
  e.Type = "video";
  e.Video = std::move(*v);
  if (std::string poster = attr_or_empty(b, "poster"); !poster.empty()) {
    auto photo = import_seed_photo(folder, poster, "", used);
    if (!photo) return fail(photo.error());
    e.Poster = std::move(*photo);
  }
  return e;
}

}  // namespace

Result<std::string> extract_media_snips(const fsafe::Root& folder, std::string_view file,
                                        std::string_view text, snips::Store& store,
                                        std::set<std::string>& used) {
  auto bindings = sitescan::scan_media_bindings(file, text);
  if (!bindings) return fail(bindings.error());
  std::string out;
  size_t at = 0;
  for (const tmpl::MediaBinding& b : *bindings) {
    // Only authoring bindings are extracted; generated ones are copied through unchanged with the
    // surrounding text.
    if (!b.author) continue;
    auto source_error = [&](const Error& cause) {
      return source_error_at(file, text, b.start, cause);
    };
    // An authoring binding that already names an ID is refused rather than reused.
    if (!b.id.empty())
      return fail(source_error(Error("remove redundant snip attribute from media binding")));
    auto id = snips::reserveID(snips::secure_source(), &used);
    if (!id) return fail(id.error());
    auto entry = media_entry(folder, b, used);
    if (!entry) return fail(source_error(entry.error()));
    (*store.page(sitescan::snip_scope(file)).Snips)[*id] = std::move(*entry);
    out.append(text, at, b.start - at);
    out += rewrite_tag(std::string(text.substr(b.start, b.end - b.start)), b, *id);
    at = b.end;
  }
  out.append(text, at);
  return out;
}

}  // namespace plim::extract
