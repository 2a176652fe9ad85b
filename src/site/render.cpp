/*
 * Builds the data and functions that every page render shares, then renders single pages from
 * them. prepare_render copies the app values into p.render_base, adds tables of media and videos,
 * and registers the richPlim and snipField functions. Those functions capture a pointer to the
 * Project, so the Project must stay alive and at the same address for as long as renders run.
 * render_page copies render_base for each call and adds the page, admin and preview values before
 * it executes the page's template. render_owner_preview looks up a route's page and renders it in
 * preview mode with no admin.
 */
#include "site/render.h"

#include <boost/json/value.hpp>

#include "base/text.h"
#include "site/load_steps.h"

namespace plim::site {
namespace json = boost::json;

namespace {

// Every media URL in rendered pages is built here: for example, "a.jpg" becomes "/media/a.jpg".
std::string media_src(const std::string& file) { return "/media/" + file; }

// richPlim(id, ownerPreview): the snip's sanitised HTML, wrapped in editing markers while
// an owner previews the page.
tmpl::Function rich_function(const Project* p) {
  return [p](std::span<const tmpl::Value> args) -> Result<tmpl::Value> {
    std::string id;
    if (!args.empty()) tmpl::append_text(id, args[0]);
    // A missing first argument leaves id empty. Any ID not in p.rich yields empty safe HTML rather
    // than an error.
    auto it = p->rich.find(id);
    if (it == p->rich.end()) return tmpl::Value(tmpl::SafeHTML{""});
    bool preview = args.size() > 1 && tmpl::truthy(args[1]);
    if (!preview) return tmpl::Value(tmpl::SafeHTML{it->second});
    // The ID goes on both markers so the snip's extent can be found again in the rendered HTML.
    // editable_regions parses these comments to decide what an owner may edit.
    return tmpl::Value(
        tmpl::SafeHTML{"<!--snip-start:" + id + "-->" + it->second + "<!--snip-end:" + id + "-->"});
  };
}

// snipField(id, field): a media snip's "src", "alt" or "poster".
tmpl::Function field_function(const Project* p) {
  return [p](std::span<const tmpl::Value> args) -> Result<tmpl::Value> {
    std::string id, field;
    if (args.size() > 0) tmpl::append_text(id, args[0]);
    if (args.size() > 1) tmpl::append_text(field, args[1]);
    // Unknown IDs, unknown fields, and fields that do not match the entry's kind all fall through
    // to an empty Value.
    auto it = p->content_index.find(id);
    if (it == p->content_index.end()) return tmpl::Value();
    const snips::Entry& e = it->second;
    if (field == "src") {
      // When an entry has both an image and a video, the image's file wins.
      if (e.Image) return tmpl::Value(tmpl::SafeURL{media_src(e.Image->File)});
      if (e.Video) return tmpl::Value(tmpl::SafeURL{media_src(e.Video->File)});
    } else if (field == "alt" && e.Image) {
      // alt is returned as a plain JSON string rather than a safe value, so the template treats it
      // as text.
      return tmpl::Value(json::value(e.Image->Alt));
    } else if (field == "poster" && e.Poster) {
      return tmpl::Value(tmpl::SafeURL{media_src(e.Poster->File)});
    }
    return tmpl::Value();
  };
}

}  // namespace

void prepare_render(Project& p) {
  json::object app = p.app;
  // The shared base always starts with no current admin; render_page sets one only for an owner
  // render.
  app["current_admin"] = nullptr;
  json::object media, videos;
  if (p.content) {
    for (const auto& [key, photo] : p.content->Media) {
      media[key] = json::object{{"src", media_src(photo->File)},
                                {"alt", photo->Alt},
                                {"width", photo->Width},
                                {"height", photo->Height},
                                {"name", photo->Name}};
    }
    for (const auto& [key, v] : p.content->Videos) {
      // poster stays "" when the video names no poster or names a key that has no media entry.
      std::string poster;
      if (auto it = p.content->Media.find(v->Poster);
          !v->Poster.empty() && it != p.content->Media.end()) {
        poster = media_src(it->second->File);
      }
      videos[key] = json::object{{"src", media_src(v->File)},
                                 {"poster", poster},
                                 {"width", v->Width},
                                 {"height", v->Height},
                                 {"name", v->Name}};
    }
  }
  // The same legacy data is exposed under two names, "snip" and "data".
  p.render_base = json::object{{"app", std::move(app)},
                               {"snip", p.legacy_data},
                               {"data", p.legacy_data},
                               {"media", std::move(media)},
                               {"videos", std::move(videos)}};
  p.functions["richPlim"] = rich_function(&p);
  p.functions["snipField"] = field_function(&p);
}

std::string page_title(const Project& p, std::string_view route) {
  if (p.content) {
    if (auto it = p.content->Pages.find(std::string(route));
        it != p.content->Pages.end() && it->second && !it->second->Title.empty()) {
      return it->second->Title;
    }
  }
  if (route == "/") return "Home";
  // A route with no '/' makes rfind return npos, and npos + 1 wraps to 0, so the whole route is
  // used. Example: "/blog/my-first-post" gives "my-first-post", then "my first post", then "My
  // first post". A trailing '/' gives "".
  std::string last(route.substr(route.rfind('/') + 1));
  for (char& c : last) {
    if (c == '-') c = ' ';
  }
  // Only an ASCII lowercase first letter is changed.
  if (!last.empty() && last[0] >= 'a' && last[0] <= 'z')
    last[0] = static_cast<char>(last[0] - 'a' + 'A');
  return last;
}

Result<std::string> render_page(const Project& p, const Page& page, std::string_view route,
                                const json::object* admin, bool owner, bool owner_preview) {
  // The copy keeps per-page values out of render_base, so one render's values never leak into the
  // next.
  json::value data = p.render_base;
  json::object& root = data.as_object();
  // app.current_admin is set only when both owner and admin are given; admin alone still fills the
  // top-level "admin" value.
  if (owner && admin != nullptr) root["app"].as_object()["current_admin"] = *admin;
  std::string description;
  if (p.content) {
    // description stays "" when the content store has no entry for the route or holds a null page
    // there.
    if (auto it = p.content->Pages.find(std::string(route));
        it != p.content->Pages.end() && it->second) {
      description = it->second->Description;
    }
  }
  root["page"] =
      json::object{{"title", page_title(p, route)}, {"description", description}, {"path", route}};
  root["admin"] = admin != nullptr ? json::value(*admin) : json::value(nullptr);
  root["__ownerPreview"] = owner_preview;
  std::string out;
  // On an execution error the partial output is discarded and only the error is returned.
  if (auto st = page.tmpl->execute(data, p.functions, out); !st) return fail(st.error());
  return out;
}

Result<std::string> render_owner_preview(const Project& p, std::string_view route) {
  auto page = p.pages.find(std::string(route));
  if (page == p.pages.end()) return fail("unknown page");
  // Not an owner and no admin, but owner_preview is true, so richPlim still wraps each snip in its
  // markers.
  return render_page(p, page->second, route, nullptr, false, true);
}

}  // namespace plim::site
