// The canonical encoding of a store: record keys in field order, map keys in ascending byte
// order, two-space indentation, "{}" for empty maps, HTML-safe strings, one final line feed.
#include <fmt/format.h>

#include "jsonx/raw.h"
#include "snips/store.h"

namespace plim::snips {
namespace {

// Appends JSON to out and tracks nesting depth for indentation. first_ is true right after an
// opening bracket, a key or an element start, so the next key or element writes no comma and a
// close writes no newline.
class Writer {
 public:
  std::string out;

  // Opens an object; members are written with key().
  void open() {
    out += '{';
    ++depth_;
    first_ = true;
  }
  // For example, open, key("a"), scalar("1"), close gives "{\n  \"a\": 1\n}", while open followed
  // by close gives "{}" because first_ is still true.
  void close() {
    --depth_;
    if (!first_) newline();
    out += '}';
    // first_ is set to false so that a following key or element is preceded by a comma.
    first_ = false;
  }
  void open_array() {
    out += '[';
    ++depth_;
    first_ = true;
  }
  void close_array() { close_with(']'); }
  // Starts one array element.
  void element() {
    if (!first_) out += ',';
    newline();
    first_ = true;
  }
  void key(std::string_view k) {
    if (!first_) out += ',';
    newline();
    out += jsonx::quote_string(k);
    out += ": ";
    first_ = true;
  }
  void str(std::string_view s) { scalar(jsonx::quote_string(s)); }
  void scalar(std::string_view text) {
    out += text;
    first_ = false;
  }

 private:
  void close_with(char c) {
    --depth_;
    if (!first_) newline();
    out += c;
    first_ = false;
  }
  void newline() {
    out += '\n';
    out.append(static_cast<size_t>(depth_) * 2, ' ');
  }
  int depth_ = 0;
  bool first_ = true;
};

void write_photo(Writer& w, const Photo& p) {
  w.open();
  // Every photo field is written, zeros and empty strings included, so a photo always has the same
  // five keys.
  w.key("file"), w.str(p.File);
  w.key("name"), w.str(p.Name);
  w.key("alt"), w.str(p.Alt);
  w.key("width"), w.scalar(std::to_string(p.Width));
  w.key("height"), w.scalar(std::to_string(p.Height));
  w.close();
}

void write_video(Writer& w, const Video& v) {
  w.open();
  w.key("file"), w.str(v.File);
  w.key("size"), w.scalar(std::to_string(v.Size));
  w.key("width"), w.scalar(std::to_string(v.Width));
  w.key("height"), w.scalar(std::to_string(v.Height));
  w.key("duration"), w.scalar(jsonx::format_float(v.Duration));
  w.key("name"), w.str(v.Name);
  // Poster is omitted when empty, matching the decoder, which leaves it empty when the key is
  // absent.
  if (!v.Poster.empty()) w.key("poster"), w.str(v.Poster);
  w.close();
}

template <class T, class Fn>
void write_map(Writer& w, const std::map<std::string, T>& m, Fn&& value) {
  w.open();
  for (const auto& [k, v] : m) {
    w.key(k);
    value(v);
  }
  w.close();
}

void write_entry(Writer& w, const Entry& e) {
  w.open();
  // Empty strings and absent media are omitted rather than written as empty values.
  if (!e.Label.empty()) w.key("label"), w.str(e.Label);
  if (!e.Content.empty()) w.key("content"), w.str(e.Content);
  if (!e.Type.empty()) w.key("type"), w.str(e.Type);
  if (e.Image) w.key("image"), write_photo(w, *e.Image);
  if (e.Video) w.key("video"), write_video(w, *e.Video);
  if (e.Poster) w.key("poster"), write_photo(w, *e.Poster);
  w.close();
}

void write_entries(Writer& w, const Entries& entries) {
  write_map(w, entries, [&](const Entry& e) { write_entry(w, e); });
}

void write_items(Writer& w, const std::vector<MultiItem>& items) {
  w.open_array();
  for (const MultiItem& item : items) {
    w.element();
    w.open();
    w.key("id"), w.str(item.ID);
    w.key("fields");
    write_map(w, item.Fields, [&](const std::string& v) { w.str(v); });
    w.close();
  }
  w.close_array();
}

void write_page(Writer& w, const Page& p) {
  w.open();
  if (!p.Title.empty()) w.key("title"), w.str(p.Title);
  if (!p.Description.empty()) w.key("description"), w.str(p.Description);
  // Snips is always written, as null when disengaged, so a page without snips stays distinct from
  // one with an empty map.
  w.key("snips");
  if (p.Snips) {
    write_entries(w, *p.Snips);
  } else {
    w.scalar("null");
  }
  if (!p.Multis.empty()) {
    w.key("multisnips");
    write_map(w, p.Multis, [&](const std::optional<std::vector<MultiItem>>& items) {
      // A disengaged list is written back as null, keeping the name.
      if (!items) return w.scalar("null");
      write_items(w, *items);
    });
  }
  w.close();
}

}  // namespace

std::string Store::Bytes() const {
  Writer w;
  w.open();
  if (!Videos.empty()) {
    w.key("videos");
    write_map(w, Videos, [&](const std::shared_ptr<const Video>& v) {
      // A null pointer, as the decoder stores for a null record, is written as null.
      v ? write_video(w, *v) : w.scalar("null");
    });
  }
  if (!Media.empty()) {
    w.key("media");
    write_map(w, Media, [&](const std::shared_ptr<const Photo>& p) {
      p ? write_photo(w, *p) : w.scalar("null");
    });
  }
  // Pages and shared are always written, even when empty; videos, media and archive appear only
  // when non-empty.
  w.key("pages");
  write_map(w, Pages,
            [&](const std::optional<Page>& p) { p ? write_page(w, *p) : w.scalar("null"); });
  w.key("shared");
  write_page(w, Shared);
  if (!Archive.empty()) {
    w.key("archive");
    write_entries(w, Archive);
  }
  w.close();
  w.out += '\n';
  return std::move(w.out);
}

// A single value is encoded the same way at depth 0, without the final line feed that Bytes adds.
std::string EntryJSON(const Entry& e) {
  Writer w;
  write_entry(w, e);
  return std::move(w.out);
}

std::string PhotoJSON(const Photo& p) {
  Writer w;
  write_photo(w, p);
  return std::move(w.out);
}

std::string MultiItemsJSON(const std::vector<MultiItem>& items) {
  Writer w;
  write_items(w, items);
  return std::move(w.out);
}

}  // namespace plim::snips
