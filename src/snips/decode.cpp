// Decoding the content file: the duplicate-key scan, strict decoding of every record, the
// one-object rule and the index check.
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/stream_parser.hpp>
#include <boost/json/value.hpp>

#include <cmath>
#include <limits>
#include <vector>

#include "base/text.h"
#include "jsonx/parse.h"
#include "snips/store.h"

namespace plim::snips {
namespace json = boost::json;

namespace {

// Streaming handler that refuses a key repeated within one object, at any depth.
struct UniqueKeys {
  // basic_parser reads these limits from its handler; setting them to the maximum means this
  // pre-scan stops only on a duplicate key or a syntax error, not on size.
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  // Holds one key set for each object currently open, innermost last; on_object_end pops it, so
  // the same key may appear in sibling or nested objects.
  std::vector<std::set<std::string>> open;
  // Collects a key delivered in parts; it is cleared once the complete key proves unique.
  std::string key;
  std::optional<std::string> duplicate;

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_array_begin(boost::system::error_code&) { return true; }
  bool on_array_end(std::size_t, boost::system::error_code&) { return true; }
  bool on_object_begin(boost::system::error_code&) {
    open.emplace_back();
    return true;
  }
  bool on_object_end(std::size_t, boost::system::error_code&) {
    open.pop_back();
    return true;
  }
  bool on_string_part(json::string_view, std::size_t, boost::system::error_code&) { return true; }
  bool on_string(json::string_view, std::size_t, boost::system::error_code&) { return true; }
  bool on_key_part(json::string_view s, std::size_t, boost::system::error_code&) {
    key.append(s.data(), s.size());
    return true;
  }
  bool on_key(json::string_view s, std::size_t, boost::system::error_code& ec) {
    key.append(s.data(), s.size());
    // For {"a":1,"a":2}, inserting the second "a" fails, parsing stops, and "a" is kept as the
    // duplicate.
    if (!open.back().insert(key).second) {
      duplicate = key;
      ec = json::error::syntax;  // stops the parser; the duplicate is reported instead
      return false;
    }
    key.clear();
    return true;
  }
  bool on_number_part(json::string_view, boost::system::error_code&) { return true; }
  bool on_int64(std::int64_t, json::string_view, boost::system::error_code&) { return true; }
  bool on_uint64(std::uint64_t, json::string_view, boost::system::error_code&) { return true; }
  bool on_double(double, json::string_view, boost::system::error_code&) { return true; }
  bool on_bool(bool, boost::system::error_code&) { return true; }
  bool on_null(boost::system::error_code&) { return true; }
  bool on_comment_part(json::string_view, boost::system::error_code&) { return true; }
  bool on_comment(json::string_view, boost::system::error_code&) { return true; }
};

Status unique_keys(std::string_view text) {
  json::parse_options opt;
  opt.max_depth = jsonx::kMaxDepth;
  json::basic_parser<UniqueKeys> p(opt);
  boost::system::error_code ec;
  // Passing more=false treats the text as complete. The error code is not checked, because only a
  // found duplicate matters here.
  p.write_some(false, text.data(), text.size(), ec);
  if (p.handler().duplicate)
    return failf("duplicate JSON key {} in snips.json", quote(*p.handler().duplicate));
  return {};  // syntax errors are reported by the full parse that follows
}

// Strict decoding: every object key must name a field; null leaves a field at its zero value.
class Reader {
 public:
  // As in each reader below, a null value leaves out untouched, and any other wrong kind is
  // reported through mismatch.
  Status string(const json::value& v, std::string_view what, std::string& out) {
    if (v.is_null()) return {};
    if (!v.is_string()) return mismatch(v, what, "a string");
    out = std::string(v.as_string());
    return {};
  }

  Status integer(const json::value& v, std::string_view what, int64_t lo, int64_t hi,
                 int64_t& out) {
    if (v.is_null()) return {};
    // Boost.JSON delivers integers that fit int64 as int64, and these are checked against both
    // bounds; only larger ones arrive as uint64 and are checked against hi alone. For example,
    // 3000000000 as a photo width is int64 but above INT32_MAX, so it reaches mismatch.
    if (v.is_int64() && v.as_int64() >= lo && v.as_int64() <= hi) {
      out = v.as_int64();
      return {};
    }
    if (v.is_uint64() && v.as_uint64() <= static_cast<uint64_t>(hi)) {
      out = static_cast<int64_t>(v.as_uint64());
      return {};
    }
    return mismatch(v, what, "a whole number");
  }

  Status number(const json::value& v, std::string_view what, double& out) {
    if (v.is_null()) return {};
    if (!v.is_number()) return mismatch(v, what, "a number");
    // Integer values are converted too, so "duration": 3 reads as 3.0.
    out = v.to_number<double>();
    return {};
  }

  // Calls fn(key, value) for each member of an object, or nothing for null.
  template <class Fn>
  Status members(const json::value& v, std::string_view what, Fn&& fn) {
    if (v.is_null()) return {};
    if (!v.is_object()) return mismatch(v, what, "an object");
    for (const auto& kv : v.as_object()) {
      if (auto st = fn(std::string(kv.key()), kv.value()); !st) return st;
    }
    return {};
  }

  // Like members, but every key must be one of the record's fields.
  template <class Fn>
  Status record(const json::value& v, std::string_view what,
                std::initializer_list<std::string_view> keys, Fn&& fn) {
    // The callback only ever sees listed keys, so each caller may treat its last case as the
    // remaining key. An unlisted key fails the whole record.
    return members(v, what, [&](const std::string& k, const json::value& val) -> Status {
      for (std::string_view known : keys) {
        if (k == known) return fn(k, val);
      }
      return failf("unknown key {} in {}", quote(k), what);
    });
  }

  Status photo(const json::value& v, std::string_view what, std::shared_ptr<const Photo>& out) {
    if (v.is_null()) return {};
    // The record is built into a fresh object and assigned to out only when every member decodes,
    // so a failing record leaves out as it was.
    auto p = std::make_shared<Photo>();
    auto st = record(v, what, {"file", "name", "alt", "width", "height"},
                     [&](const std::string& k, const json::value& val) -> Status {
                       int64_t n = 0;
                       if (k == "file") return string(val, "photo file", p->File);
                       if (k == "name") return string(val, "photo name", p->Name);
                       if (k == "alt") return string(val, "photo alt", p->Alt);
                       // Only width and height reach this point, since record has already refused
                       // any other key.
                       if (auto s = integer(val, "photo " + k, INT32_MIN, INT32_MAX, n); !s)
                         return s;
                       (k == "width" ? p->Width : p->Height) = static_cast<int>(n);
                       return {};
                     });
    if (!st) return st;
    out = std::move(p);
    return {};
  }

  Status video(const json::value& v, std::string_view what, std::shared_ptr<const Video>& out) {
    if (v.is_null()) return {};
    auto p = std::make_shared<Video>();
    auto st = record(v, what, {"file", "size", "width", "height", "duration", "name", "poster"},
                     [&](const std::string& k, const json::value& val) -> Status {
                       int64_t n = 0;
                       if (k == "file") return string(val, "video file", p->File);
                       if (k == "name") return string(val, "video name", p->Name);
                       if (k == "poster") return string(val, "video poster", p->Poster);
                       if (k == "duration") return number(val, "video duration", p->Duration);
                       if (k == "size")
                         return integer(val, "video size", INT64_MIN, INT64_MAX, p->Size);
                       if (auto s = integer(val, "video " + k, INT32_MIN, INT32_MAX, n); !s)
                         return s;
                       (k == "width" ? p->Width : p->Height) = static_cast<int>(n);
                       return {};
                     });
    if (!st) return st;
    out = std::move(p);
    return {};
  }

  Status entry(const json::value& v, Entry& e) {
    return record(v, "snip entry", {"label", "content", "type", "image", "video", "poster"},
                  [&](const std::string& k, const json::value& val) -> Status {
                    if (k == "label") return string(val, "label", e.Label);
                    if (k == "content") return string(val, "content", e.Content);
                    if (k == "type") return string(val, "type", e.Type);
                    if (k == "image") return photo(val, "image", e.Image);
                    if (k == "video") return video(val, "video", e.Video);
                    // Poster is the only key left after record's check.
                    return photo(val, "poster", e.Poster);
                  });
  }

  Status entries(const json::value& v, std::string_view what, Entries& out) {
    return members(v, what, [&](const std::string& id, const json::value& val) -> Status {
      Entry e;
      if (auto st = entry(val, e); !st) return st;
      out[id] = std::move(e);
      return {};
    });
  }

  Status multis(const json::value& v, Multisnips& out) {
    return members(
        v, "multisnips", [&](const std::string& name, const json::value& list) -> Status {
          // A null list is kept as a disengaged optional, distinct from an empty list, and the
          // encoder writes it back as null.
          if (list.is_null()) {
            out[name] = std::nullopt;
            return {};
          }
          if (!list.is_array()) return mismatch(list, "multisnip " + name, "a list");
          std::vector<MultiItem> items;
          for (const json::value& item : list.as_array()) {
            MultiItem mi;
            auto st =
                record(item, "multisnip item", {"id", "fields"},
                       [&](const std::string& k, const json::value& val) -> Status {
                         if (k == "id") return string(val, "item id", mi.ID);
                         return members(val, "fields",
                                        [&](const std::string& f, const json::value& fv) -> Status {
                                          // Fields[f] inserts the key before reading, so a null
                                          // field value still yields an entry holding an empty
                                          // string.
                                          return string(fv, "field " + f, mi.Fields[f]);
                                        });
                       });
            if (!st) return st;
            items.push_back(std::move(mi));
          }
          out[name] = std::move(items);
          return {};
        });
  }

  Status page(const json::value& v, Page& p) {
    return record(v, "page", {"title", "description", "snips", "multisnips"},
                  [&](const std::string& k, const json::value& val) -> Status {
                    if (k == "title") return string(val, "title", p.Title);
                    if (k == "description") return string(val, "description", p.Description);
                    if (k == "multisnips") return multis(val, p.Multis);
                    // A null snips value leaves p.Snips disengaged, which the encoder writes as
                    // null; any object, even {}, engages it.
                    if (val.is_null()) return {};
                    p.Snips.emplace();
                    return entries(val, "snips", *p.Snips);
                  });
  }

  Status store(const json::value& v, Store& s) {
    return record(
        v, "snips.json", {"videos", "media", "pages", "shared", "archive"},
        [&](const std::string& k, const json::value& val) -> Status {
          if (k == "videos") {
            return members(val, "videos", [&](const std::string& key, const json::value& rec) {
              // s.Videos[key] inserts the key first, so a null record stays as a key with a null
              // pointer; Media behaves the same way.
              return video(rec, "video", s.Videos[key]);
            });
          }
          if (k == "media") {
            return members(val, "media", [&](const std::string& key, const json::value& rec) {
              return photo(rec, "photo", s.Media[key]);
            });
          }
          if (k == "pages") {
            return members(val, "pages",
                           [&](const std::string& route, const json::value& pv) -> Status {
                             if (pv.is_null()) {
                               // A null page stays as a route with no page, which is distinct from
                               // an absent route.
                               s.Pages[route] = std::nullopt;
                               return {};
                             }
                             Page p;
                             if (auto st = page(pv, p); !st) return st;
                             s.Pages[route] = std::move(p);
                             return {};
                           });
          }
          if (k == "shared") {
            if (val.is_null()) return {};
            Page shared;
            if (auto st = page(val, shared); !st) return st;
            s.Shared = std::move(shared);
            return {};
          }
          // Archive is the only key left that record admits.
          return entries(val, "archive", s.Archive);
        });
  }

 private:
  static Status mismatch(const json::value& v, std::string_view what, std::string_view want) {
    return failf("cannot use {} as {} ({})", jsonx::kind_name(v), what, want);
  }
};

}  // namespace

Result<Decoded> Decode(std::string_view bytes) {
  // The size is checked before any parsing. ReadFile reads one byte past the limit, so an
  // oversized file lands here.
  if (bytes.size() > kMaxFileBytes) return fail("snips.json exceeds 5 MiB");
  std::string_view trimmed = trim_space(bytes);
  // The check runs on the trimmed text, so leading white space is allowed, but a top-level array
  // or scalar gets this message instead of a mismatch.
  if (trimmed.empty() || trimmed.front() != '{') return fail("snips.json must be an object");
  // The duplicate scan runs before the full parse, so a repeated key is reported by name.
  if (auto st = unique_keys(bytes); !st) return fail(st.error());

  json::parse_options opt;
  opt.max_depth = jsonx::kMaxDepth;
  json::stream_parser p(json::storage_ptr(), opt);
  boost::system::error_code ec;
  // write_some stops after the first complete value and returns how many bytes it consumed; n
  // marks where any trailing text begins.
  size_t n = p.write_some(bytes.data(), bytes.size(), ec);
  // finish is called only when the value is still incomplete, and it turns truncated input into an
  // error.
  if (!ec && !p.done()) p.finish(ec);
  if (ec) {
    // The syntax error of the first value, in the reader's words.
    auto parsed = jsonx::parse(bytes);
    // The message comes from jsonx::parse; if that parse accepts the text, the stream parser's own
    // message is reported instead.
    return fail(parsed ? Error(ec.message()) : parsed.error());
  }
  // One object only: what follows the first value must be white space.
  std::string_view rest = bytes.substr(n);
  // "{} {}" leaves the second object in rest and is refused.
  if (!trim_space(rest).empty()) return fail("snips.json must contain one JSON object");
  json::value doc = p.release();

  Decoded out{empty_store(), {}};
  Reader r;
  if (auto st = r.store(doc, out.store); !st) return fail(wrap(st.error(), "snips.json"));
  // Shared always ends up with a snips map, even when shared or its snips were absent or null;
  // pages keep their null.
  if (!out.store.Shared.Snips) out.store.Shared.Snips.emplace();
  // An index failure does not fail Decode; it is carried in out.index, and both ReadFile and
  // WriteFile refuse it.
  if (auto idx = out.store.Index(); !idx) out.index = std::unexpected(idx.error());
  return out;
}

}  // namespace plim::snips
