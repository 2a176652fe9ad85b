// The render side of multisnips: the loop functions compiled templates call, and the rows
// they run over, prepared once per load.
#include <algorithm>

#include <boost/json/object.hpp>

#include "base/encoding.h"
#include "site/load_steps.h"
#include "site/multisnips.h"
#include "site/project.h"
#include "snips/sanitize.h"

namespace plim::site {
namespace json = boost::json;

namespace {

// Row members (private to these functions): Name, Route, ID, Prototype, Fields (stored
// values), Html (cleaned text fields) and Errors (text fields that failed cleaning).
json::object make_row(std::string_view route, std::string_view name, std::string_view id,
                      bool prototype, const std::map<std::string, std::string>& fields,
                      const sitescan::MultiDefinition& def) {
  // Stored keeps every stored value, even for fields the definition lacks. Only non-photo
  // definition fields are cleaned, and a field with no stored value is cleaned from an empty
  // string. A cleaning failure goes to Errors instead of Html, so the row is still built and
  // multiValue reports the failure only when that field is rendered.
  json::object stored, html, errors;
  for (const auto& [field, value] : fields) stored[field] = value;
  for (const auto& [field, rich] : def.fields) {
    if (def.photos.contains(field)) continue;
    auto it = fields.find(field);
    auto clean = snips::CleanField(
        it == fields.end() ? std::string_view() : std::string_view(it->second), rich);
    if (clean) {
      html[field] = *clean;
    } else {
      errors[field] = clean.error().message();
    }
  }
  return json::object{{"Name", name},
                      {"Route", route},
                      {"ID", id},
                      {"Prototype", prototype},
                      {"Fields", std::move(stored)},
                      {"Html", std::move(html)},
                      {"Errors", std::move(errors)}};
}

std::string text_of(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  // A missing key and a non-string value both give an empty string.
  return v != nullptr && v->is_string() ? std::string(v->get_string()) : std::string();
}

// An object member (an empty object when absent).
const json::object& member(const json::object& row, std::string_view key) {
  // The static empty object lets the function return a reference in every case.
  static const json::object empty;
  const json::value* v = row.if_contains(key);
  return v != nullptr && v->is_object() ? v->get_object() : empty;
}

std::string arg_text(std::span<const tmpl::Value> args, size_t i) {
  std::string s;
  // A missing argument reads as empty text.
  if (i < args.size()) tmpl::append_text(s, args[i]);
  return s;
}

bool arg_true(std::span<const tmpl::Value> args, size_t i) {
  return i < args.size() && tmpl::truthy(args[i]);
}

const json::object* arg_object(std::span<const tmpl::Value> args, size_t i) {
  const json::value* v = i < args.size() ? args[i].json() : nullptr;
  return v != nullptr && v->is_object() ? &v->get_object() : nullptr;
}

const MultiLoop* find_loop(const Project& p, const std::string& route, const std::string& name) {
  auto page = p.multisnips.find(route);
  if (page == p.multisnips.end()) return nullptr;
  auto it = page->second.find(name);
  return it == page->second.end() ? nullptr : &it->second;
}

const photo::Photo* library_photo(const Project& p, const std::string& key) {
  if (!p.content) return nullptr;
  auto it = p.content->Media.find(key);
  return it == p.content->Media.end() ? nullptr : it->second.get();
}

// The row argument with its loop, or the error of a value that is not a row.
struct RowArg {
  const json::object* row = nullptr;
  const MultiLoop* loop = nullptr;
};
// A row finds its loop through its own Route and Name members, so the caller does not need to pass
// the page. A row whose route and name match no prepared loop fails as unknown.
Result<RowArg> row_arg(const Project& p, std::span<const tmpl::Value> args) {
  const json::object* row = arg_object(args, 0);
  if (row == nullptr) return fail("multisnip fields require a multisnip row");
  std::string name = text_of(*row, "Name");
  const MultiLoop* loop = find_loop(p, text_of(*row, "Route"), name);
  if (loop == nullptr) return failf("unknown multisnip {}", name);
  return RowArg{row, loop};
}

tmpl::Function rows_function(const Project* p) {
  return [p](std::span<const tmpl::Value> args) -> Result<tmpl::Value> {
    // Argument 0 is the render data, whose page.path selects the route. Argument 1 is the
    // multisnip name. Only a boolean __ownerPreview that is true selects preview_rows (prototype
    // first); anything else selects the visitor rows.
    const json::object* data = arg_object(args, 0);
    static const json::object none;
    const json::object& page = data != nullptr ? member(*data, "page") : none;
    std::string name = arg_text(args, 1);
    const MultiLoop* loop = find_loop(*p, text_of(page, "path"), name);
    if (loop == nullptr) return failf("unknown multisnip {}", name);
    const json::value* preview = data != nullptr ? data->if_contains("__ownerPreview") : nullptr;
    bool owner = preview != nullptr && preview->is_bool() && preview->get_bool();
    return tmpl::Value::ref(owner ? &loop->preview_rows : &loop->rows);
  };
}

tmpl::Function value_function(const Project* p) {
  return [p](std::span<const tmpl::Value> args) -> Result<tmpl::Value> {
    auto r = row_arg(*p, args);
    if (!r) return fail(r.error());
    std::string field = arg_text(args, 1);
    const sitescan::MultiDefinition& def = r->loop->def;
    // make_row skips photo names while walking def.fields, so the photo test comes first and a
    // photo field never falls through to text lookup.
    if (def.photos.contains(field)) return fail("photo fields require .src or .alt");
    if (!def.fields.contains(field)) return fail("unknown multisnip field");
    const json::object& errors = member(*r->row, "Errors");
    // A field that failed cleaning fails here with the cleaning error's message.
    if (errors.contains(field)) return fail(text_of(errors, field));
    std::string html = text_of(member(*r->row, "Html"), field);
    // When argument 2 is true, the HTML is wrapped in markers. For example, name "team", ID "a1"
    // and field "bio" give <!--snip-start:team/a1/bio--> ... <!--snip-end:team/a1/bio-->; the
    // prototype row's ID makes "team/prototype/bio".
    if (!arg_true(args, 2)) return tmpl::Value(tmpl::SafeHTML{std::move(html)});
    std::string mark = text_of(*r->row, "Name") + "/" + text_of(*r->row, "ID") + "/" + field;
    return tmpl::Value(
        tmpl::SafeHTML{"<!--snip-start:" + mark + "-->" + html + "<!--snip-end:" + mark + "-->"});
  };
}

tmpl::Function photo_function(const Project* p) {
  return [p](std::span<const tmpl::Value> args) -> Result<tmpl::Value> {
    auto r = row_arg(*p, args);
    if (!r) return fail(r.error());
    std::string field = arg_text(args, 1), prop = arg_text(args, 2);
    if (!r->loop->def.photos.contains(field)) return fail("unknown photo field");
    // Fields holds the photo key. An empty key means no photo: id and alt are empty and src is the
    // placeholder. A non-empty key missing from content Media fails whatever property is asked
    // for.
    std::string key = text_of(member(*r->row, "Fields"), field);
    const photo::Photo* photo = nullptr;
    if (!key.empty()) {
      photo = library_photo(*p, key);
      if (photo == nullptr) return fail("unknown photo in multisnip");
    }
    if (prop == "id") return tmpl::Value(json::value(key));
    if (prop == "alt")
      return tmpl::Value(json::value(photo != nullptr ? photo->Alt : std::string()));
    if (prop == "src") {
      return tmpl::Value(
          tmpl::SafeURL{photo != nullptr ? "/media/" + photo->File : placeholder_photo()});
    }
    if (prop == "width" || prop == "height") {
      int v = photo == nullptr ? 0 : prop == "width" ? photo->Width : photo->Height;
      // The value is clamped to at least 1, so an empty field or a photo recorded with size 0
      // reports 1.
      return tmpl::Value(json::value(std::max(v, 1)));
    }
    return fail("unknown photo property");
  };
}

tmpl::Value boundary(std::span<const tmpl::Value> args) {
  // Markers appear only when argument 2 is true, and argument 1 picks end over start. For example,
  // ("team", false, true) gives <!--multisnip-start:team-->, the marker visible_multisnips
  // searches the preview for.
  if (!arg_true(args, 2)) return tmpl::SafeHTML{""};
  std::string name = arg_text(args, 0);
  return tmpl::SafeHTML{(arg_true(args, 1) ? "<!--multisnip-end:" : "<!--multisnip-start:") + name +
                        "-->"};
}

tmpl::Value item_boundary(std::span<const tmpl::Value> args) {
  const json::object* row = arg_object(args, 0);
  const json::value* proto = row != nullptr ? row->if_contains("Prototype") : nullptr;
  // Only the prototype row is wrapped, in a template element carrying its multisnip name, and
  // argument 1 true closes it. Visitor rows and non-row values give empty HTML.
  if (proto == nullptr || !proto->is_bool() || !proto->get_bool()) return tmpl::SafeHTML{""};
  if (arg_true(args, 1)) return tmpl::SafeHTML{"</template>"};
  return tmpl::SafeHTML{"<template data-multisnip=\"" + text_of(*row, "Name") + "\">"};
}

}  // namespace

const std::string& placeholder_photo() {
  // The string is built once on the first call and returned by reference, so every empty photo
  // field shares it.
  static const std::string url =
      "data:image/svg+xml;base64," +
      base64_encode(
          "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 160 160\">"
          "<defs><clipPath id=\"portrait\"><circle cx=\"80\" cy=\"80\" r=\"80\"/></clipPath></defs>"
          "<circle cx=\"80\" cy=\"80\" r=\"80\" fill=\"#e2e8f0\"/>"
          "<circle cx=\"80\" cy=\"59\" r=\"27\" fill=\"#94a3b8\"/>"
          "<path d=\"M24 170v-19c0-37 23-61 56-61s56 24 56 61v19Z\" fill=\"#94a3b8\" "
          "clip-path=\"url(#portrait)\"/>"
          "</svg>");
  return url;
}

MultiLoop make_loop(std::string_view route, std::string_view name, sitescan::MultiDefinition def,
                    const std::vector<snips::MultiItem>* items) {
  MultiLoop loop;
  json::array rows, preview;
  // The prototype row has no stored fields and leads only the preview list. Each stored item is
  // copied into preview and moved into rows, so with no items rows is empty and preview holds just
  // the prototype.
  preview.push_back(make_row(route, name, "prototype", true, {}, def));
  if (items != nullptr) {
    for (const snips::MultiItem& item : *items) {
      json::object row = make_row(route, name, item.ID, false, item.Fields, def);
      preview.push_back(row);
      rows.push_back(std::move(row));
    }
  }
  // def is moved only after every row is built, because make_row reads it.
  loop.def = std::move(def);
  loop.rows = std::move(rows);
  loop.preview_rows = std::move(preview);
  return loop;
}

void add_multisnip_functions(Project& p) {
  // These closures keep &p, so the project must stay at this address for as long as p.functions
  // can be called.
  p.functions["multiRows"] = rows_function(&p);
  p.functions["multiValue"] = value_function(&p);
  p.functions["multiPhoto"] = photo_function(&p);
  // The boundary functions need no project and capture nothing.
  p.functions["multiBoundary"] = [](std::span<const tmpl::Value> a) -> Result<tmpl::Value> {
    return boundary(a);
  };
  p.functions["multiItemBoundary"] = [](std::span<const tmpl::Value> a) -> Result<tmpl::Value> {
    return item_boundary(a);
  };
}

}  // namespace plim::site
