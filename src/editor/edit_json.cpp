/*
 * Decodes and encodes the editor's JSON bodies. Decoding is table-driven: read_object maps each
 * allowed key to a Reader closure bound by reference to the destination field, and read_array and
 * read_map build container elements through a callback. A null value at any level leaves its
 * destination untouched, and the first unknown key or wrong type stops decoding with a message.
 * Because fields assigned before a failure stay written, the decoders return only an error on
 * failure. The encoders write JSON by string concatenation in a fixed key order, escaping strings
 * with jsonx::quote_string.
 */
#include "editor/edit_json.h"

#include <cmath>
#include <functional>

#include <boost/json.hpp>

#include "jsonx/parse.h"
#include "jsonx/raw.h"

namespace plim::editor {
namespace json = boost::json;

namespace {

// Fields of one object by key; a key not in the table, or a reader that refuses its value,
// fails the object.
using Reader = std::function<Status(const json::value&)>;
// A null object is accepted and sets nothing. Keys are handled in document order, so a later key's
// failure can come after earlier fields were already assigned.
Status read_object(const json::value& v, std::string_view what,
                   const std::map<std::string_view, Reader>& readers) {
  if (v.is_null()) return {};
  if (!v.is_object()) return failf("{} must be an object", what);
  for (const auto& [key, value] : v.as_object()) {
    auto it = readers.find(std::string_view(key));
    if (it == readers.end()) return failf("unknown field {:?} in {}", std::string_view(key), what);
    if (auto st = it->second(value); !st) return st;
  }
  return {};
}

// The returned reader refers to out by reference, so out must outlive it; the readers here are
// used only while read_object runs.
Reader text(std::string& out, std::string_view what) {
  return [&out, what](const json::value& v) -> Status {
    if (v.is_null()) return {};
    if (!v.is_string()) return failf("{} must be a string", what);
    out = std::string(v.as_string());
    return {};
  };
}

Reader flag(bool& out, std::string_view what) {
  return [&out, what](const json::value& v) -> Status {
    if (v.is_null()) return {};
    if (!v.is_bool()) return failf("{} must be true or false", what);
    out = v.as_bool();
    return {};
  };
}

// Any JSON number is accepted and converted to double, so an integer 3 reads as 3.0.
Reader number(double& out, std::string_view what) {
  return [&out, what](const json::value& v) -> Status {
    if (v.is_null()) return {};
    if (!v.is_number()) return failf("{} must be a number", what);
    out = v.to_number<double>();
    return {};
  };
}

// Each element starts value-initialised and is pushed even when the item callback set nothing. For
// example, [null] with an object reader appends one default element.
template <class T, class Fn>
Status read_array(const json::value& v, std::string_view what, std::vector<T>& out, Fn&& item) {
  if (v.is_null()) return {};
  if (!v.is_array()) return failf("{} must be a list", what);
  for (const json::value& e : v.as_array()) {
    T t{};
    if (auto st = item(e, t); !st) return st;
    out.push_back(std::move(t));
  }
  return {};
}

// A null value still stores a default T under its key; for example {"a":null} with a string reader
// stores "" under "a". A repeated key keeps the value read last.
template <class T, class Fn>
Status read_map(const json::value& v, std::string_view what, std::map<std::string, T>& out,
                Fn&& item) {
  if (v.is_null()) return {};
  if (!v.is_object()) return failf("{} must be an object", what);
  for (const auto& [key, value] : v.as_object()) {
    T t{};
    if (auto st = item(value, t); !st) return st;
    out[std::string(key)] = std::move(t);
  }
  return {};
}

// Converts jsonx::parse's error into this file's Result so callers can forward it directly.
Result<json::value> parse_one(std::string_view text) {
  auto v = jsonx::parse(text);
  if (!v) return fail(v.error());
  return v;
}

// null resets the list to absent, which differs from [], which stores an empty list.
// encode_page_edit writes the absent case back as null.
Status read_items(const json::value& v, std::optional<std::vector<snips::MultiItem>>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  std::vector<snips::MultiItem> items;
  // Items are built in a local vector and assigned only on success, so a failed list leaves out
  // unchanged.
  auto st = read_array(v, "multisnip list", items, [](const json::value& e, snips::MultiItem& it) {
    return read_object(e, "multisnip item",
                       {{"id", text(it.ID, "item id")},
                        {"fields", [&it](const json::value& f) {
                           return read_map(f, "fields", it.Fields,
                                           [](const json::value& s, std::string& out) {
                                             if (s.is_null()) return Status{};
                                             if (!s.is_string())
                                               return Status(fail("field values must be strings"));
                                             out = std::string(s.as_string());
                                             return Status{};
                                           });
                         }}});
  });
  if (!st) return st;
  out = std::move(items);
  return {};
}

}  // namespace

Result<editstore::PageEdit> decode_page_edit(std::string_view body) {
  auto v = parse_one(body);
  if (!v) return fail(v.error());
  editstore::PageEdit e;
  auto st = read_object(
      *v, "page edit",
      {{"version", text(e.version, "version")},
       {"route", text(e.route, "route")},
       {"title", text(e.title, "title")},
       {"description", text(e.description, "description")},
       {"changes",
        [&e](const json::value& c) -> Status {
          // null keeps changes absent; a list, even [], emplaces it first. The encoder preserves
          // this difference as "null" versus "[]".
          if (c.is_null()) return {};
          e.changes.emplace();
          return read_array(
              c, "changes", *e.changes, [](const json::value& x, editstore::ContentEdit& ce) {
                return read_object(
                    x, "change",
                    {{"id", text(ce.id, "change id")}, {"content", text(ce.content, "content")}});
              });
        }},
       {"multisnips",
        [&e](const json::value& m) { return read_map(m, "multisnips", e.multisnips, read_items); }},
       {"media", [&e](const json::value& m) {
          return read_array(
              m, "media", e.media, [](const json::value& x, editstore::MediaEdit& me) {
                return read_object(x, "media change",
                                   {{"library", flag(me.library, "library")},
                                    {"id", text(me.id, "media id")},
                                    {"name", text(me.name, "name")},
                                    {"alt", text(me.alt, "alt")},
                                    {"clear_poster", flag(me.clear_poster, "clear_poster")}});
              });
        }}});
  if (!st) return fail(st.error());
  // read_object accepts null without complaint, so this check stops a body of "null" from decoding
  // as an empty edit.
  if (v->is_null()) return fail("page edit must be an object");
  return e;
}

std::string encode_page_edit(const editstore::PageEdit& e) {
  using jsonx::quote_string;
  // "changes" is always written, even when absent; the remaining keys follow in a fixed order.
  std::string out = "{\"version\":" + quote_string(e.version) +
                    ",\"route\":" + quote_string(e.route) + ",\"title\":" + quote_string(e.title) +
                    ",\"description\":" + quote_string(e.description) + ",\"changes\":";
  if (!e.changes) {
    out += "null";
  } else {
    out += '[';
    for (size_t i = 0; i < e.changes->size(); ++i) {
      const auto& c = (*e.changes)[i];
      // Only elements after the first get a leading comma.
      out += (i ? ",{\"id\":" : "{\"id\":") + quote_string(c.id) +
             ",\"content\":" + quote_string(c.content) + "}";
    }
    out += ']';
  }
  if (!e.multisnips.empty()) {
    out += ",\"multisnips\":{";
    bool first = true;
    for (const auto& [name, items] : e.multisnips) {
      out += (first ? "" : ",") + quote_string(name) + ":";
      first = false;
      // An absent list is written as null, which read_items decodes back to absent.
      out += items ? *jsonx::compact(snips::MultiItemsJSON(*items)) : std::string("null");
    }
    out += '}';
  }
  if (!e.media.empty()) {
    out += ",\"media\":[";
    for (size_t i = 0; i < e.media.size(); ++i) {
      const auto& m = e.media[i];
      out += i ? ",{" : "{";
      // The two flags are written only when true, so a false flag is simply omitted.
      if (m.library) out += "\"library\":true,";
      out += "\"id\":" + quote_string(m.id) + ",\"name\":" + quote_string(m.name) +
             ",\"alt\":" + quote_string(m.alt);
      if (m.clear_poster) out += ",\"clear_poster\":true";
      out += '}';
    }
    out += ']';
  }
  out += '}';
  return out;
}

Result<ThemeEdit> decode_theme_edit(std::string_view body) {
  auto v = parse_one(body);
  if (!v) return fail(v.error());
  // Checked before read_object here, so "null" is refused before anything is read.
  if (v->is_null()) return fail("theme edit must be an object");
  ThemeEdit e;
  auto st = read_object(
      *v, "theme edit",
      {{"version", text(e.version, "version")},
       {"changes",
        [&e](const json::value& c) {
          // A null theme value stores an empty string under its key, through read_map's default
          // element.
          return read_map(c, "changes", e.changes, [](const json::value& s, std::string& out) {
            if (s.is_null()) return Status{};
            if (!s.is_string()) return Status(fail("theme values must be strings"));
            out = std::string(s.as_string());
            return Status{};
          });
        }},
       {"scales", [&e](const json::value& s) {
          return read_map(s, "scales", e.scales, [](const json::value& x, theme::ScaleEdit& se) {
            // k refers to the scale being built, so the nested settings reader writes straight
            // into it.
            auto& k = se.Settings;
            return read_object(x, "scale",
                               {{"replace", flag(se.Replace, "replace")},
                                {"settings", [&k](const json::value& y) {
                                   // Keys missing from settings keep the values of the
                                   // value-initialised ScaleEdit.
                                   return read_object(
                                       y, "scale settings",
                                       {{"minViewport", number(k.MinViewport, "minViewport")},
                                        {"maxViewport", number(k.MaxViewport, "maxViewport")},
                                        {"minBase", number(k.MinBase, "minBase")},
                                        {"maxBase", number(k.MaxBase, "maxBase")},
                                        {"minRatio", number(k.MinRatio, "minRatio")},
                                        {"maxRatio", number(k.MaxRatio, "maxRatio")}});
                                 }}});
          });
        }}});
  if (!st) return fail(st.error());
  return e;
}

std::string encode_theme_document(std::string_view version, const std::vector<theme::Field>& fields,
                                  const std::map<std::string, theme::ScaleInfo>& scales) {
  using jsonx::format_float;
  using jsonx::quote_string;
  std::string out = "{\"version\":" + quote_string(version) + ",\"fields\":[";
  for (size_t i = 0; i < fields.size(); ++i) {
    const auto& f = fields[i];
    out += (i ? ",{\"name\":" : "{\"name\":") + quote_string(f.Name) +
           ",\"value\":" + quote_string(f.Value) + ",\"group\":" + quote_string(f.Group) +
           ",\"kind\":" + quote_string(f.Kind) + "}";
  }
  out += "],\"scales\":{";
  bool first = true;
  for (const auto& [name, info] : scales) {
    const auto& s = info.Settings;
    // Numbers go through jsonx::format_float, and "custom" is written as a JSON boolean.
    out += (first ? "" : ",") + quote_string(name) +
           ":{\"settings\":{\"minViewport\":" + format_float(s.MinViewport) +
           ",\"maxViewport\":" + format_float(s.MaxViewport) +
           ",\"minBase\":" + format_float(s.MinBase) + ",\"maxBase\":" + format_float(s.MaxBase) +
           ",\"minRatio\":" + format_float(s.MinRatio) +
           ",\"maxRatio\":" + format_float(s.MaxRatio) +
           "},\"custom\":" + (info.Custom ? "true" : "false") + "}";
    first = false;
  }
  // The document ends with a line feed after the closing braces.
  out += "}}\n";
  return out;
}

}  // namespace plim::editor
