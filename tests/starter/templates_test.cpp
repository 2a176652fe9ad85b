// Every starter template compiles with the template compiler and renders, for a visitor and
// for a signed-in owner, in both the example and the clean site. Icons come from the
// starter's own cache files; nothing may be reported missing.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include <boost/json.hpp>

#include "starter/files.h"
#include "tmpl/compiler.h"
#include "tmpl/engine.h"

namespace plim::starter {
namespace {

namespace json = boost::json;

// Serves the compiler from an in-memory copy of the site files keyed by path. rich_ maps each snip
// id found on any page of plim/snips.json to its content; when an id appears twice, the one met
// later in iteration wins.
class StarterSite : public tmpl::CompileEnv {
 public:
  explicit StarterSite(bool starter) {
    for (const File& f : SiteFiles(starter)) files_[std::string(f.path)] = std::string(f.bytes);
    // at() throws if plim/snips.json is absent, and parse throws on malformed JSON.
    json::value store = json::parse(files_.at("plim/snips.json"));
    for (const auto& [route, page] : store.at("pages").as_object()) {
      for (const auto& [id, entry] : page.at("snips").as_object()) {
        rich_[std::string(id)] = std::string(entry.at("content").as_string());
      }
    }
  }

  [[nodiscard]] const std::map<std::string, std::string>& files() const { return files_; }
  std::vector<std::string> missing;

  std::optional<tmpl::PartialSource> partial(std::string_view path) override {
    // Partial paths are relative to site/, and an unknown path yields nullopt.
    auto it = files_.find("site/" + std::string(path));
    if (it == files_.end()) return std::nullopt;
    return tmpl::PartialSource{it->second, 0};
  }
  bool is_rich_snip(std::string_view id) override { return rich_.contains(std::string(id)); }
  // Literal attributes only, as the starter uses them; the body is the cache file's shapes.
  Result<tmpl::IconResult> icon(std::string_view directive) override {
    // The icon name is the directive's second word, e.g. "arrow-right" from "icon arrow-right
    // class=x". With no space at all, npos + 1 wraps to 0 and the whole directive is used.
    std::string_view rest = directive.substr(directive.find(' ') + 1);
    std::string name(rest.substr(0, rest.find(' ')));
    auto it = files_.find("plim/icons/" + name + ".svg");
    // An absent cache file yields an IconMissing value carrying the name rather than a failed
    // Result.
    if (it == files_.end())
      return tmpl::IconResult{tmpl::IconMissing{name, Error("missing " + name)}};
    const std::string& svg = it->second;
    // Only the inner shapes are kept, from just after the opening <svg ...> tag to the last
    // </svg>, and they are wrapped in a bare <svg> without the file's own attributes.
    size_t open = svg.find('>', svg.find("<svg")) + 1;
    return tmpl::IconResult{std::vector<tmpl::IconPiece>{
        {false, "<svg>" + svg.substr(open, svg.rfind("</svg>") - open) + "</svg>"}}};
  }
  // Each reported name is kept, and the test requires this list to stay empty.
  void icon_missing(std::string_view name, std::string) override { missing.emplace_back(name); }

  tmpl::Functions functions() const {
    tmpl::Functions f;
    // richPlim turns its first argument into text, looks it up as a snip id (at() throws for an
    // unknown one) and returns the content as SafeHTML.
    f["richPlim"] = [this](std::span<const tmpl::Value> a) -> Result<tmpl::Value> {
      std::string id;
      tmpl::append_text(id, a[0]);
      return tmpl::Value(tmpl::SafeHTML{rich_.at(id)});
    };
    return f;
  }

 private:
  std::map<std::string, std::string> files_;
  std::map<std::string, std::string> rich_;
};

// The body of a page after its settings comment, and the layout the comment selects.
std::pair<size_t, std::string> settings(const std::string& text) {
  constexpr std::string_view kOpen = "<!-- plim\nlayout: /";
  if (!text.starts_with(kOpen)) return {0, "main.layout.html"};
  size_t end = text.find('\n', kOpen.size());
  return {text.find("-->") + 3, text.substr(kOpen.size(), end - kOpen.size())};
}

Result<std::string> render(StarterSite& site, const std::string& path, const json::value& data) {
  // Drops the leading "site/" (5 characters) to get the name the compiler sees.
  std::string rel = path.substr(5);
  const std::string& text = site.files().at(path);
  auto [body, layout] = settings(text);
  auto page = tmpl::compile(site, tmpl::CompileSource{rel, text, body});
  if (!page) return std::unexpected(page.error());
  std::map<std::string, tmpl::Tree> trees;
  trees["body"] = std::move(*page);
  std::string entry = "body";
  // _500.html is rendered on its own. Every other page is compiled as "body" beside its layout,
  // and rendering starts from the layout.
  if (rel != "_500.html") {
    const std::string& ltext = site.files().at("site/" + layout);
    auto l = tmpl::compile(site, tmpl::CompileSource{layout, ltext, 0});
    if (!l) return std::unexpected(l.error());
    trees["layout"] = std::move(*l);
    entry = "layout";
  }
  auto t = tmpl::Template::build(std::move(trees), entry, tmpl::Mode::Html);
  if (!t) return std::unexpected(t.error());
  std::string out;
  if (auto st = t->execute(data, site.functions(), out); !st) return std::unexpected(st.error());
  return out;
}

// Accepts .html files under site/ that are not layouts and whose file name does not start with
// '_', except site/_404.html and site/_500.html.
bool is_page(const std::string& path) {
  if (!path.starts_with("site/") || !path.ends_with(".html") || path.ends_with(".layout.html"))
    return false;
  std::string name = path.substr(path.rfind('/') + 1);
  return name[0] != '_' || path == "site/_404.html" || path == "site/_500.html";
}

TEST(StarterTemplates, EveryPageCompilesAndRenders) {
  // The site name holds '&', '<' and '>' to check that it is escaped, and there is no signed-in
  // admin.
  json::value visitor =
      json::parse(R"({"app": {"site_name": "Fish & <Chips>", "current_admin": null},
      "page": {"title": "T", "description": "D", "path": "/"}, "admin": {"csrf": "c", "message": "m"},
      "__ownerPreview": false})");
  // The csrf token holds a double quote, which must come out as &#34; inside the meta attribute.
  json::value owner =
      json::parse(R"({"app": {"site_name": "S", "current_admin": {"email": "o@example.com",
      "csrf_token": "tok\"en", "version": "v1", "revision": "7"}}, "page": {"title": "T", "description": "",
      "path": "/"}, "admin": {"csrf": "c", "email": "o@example.com", "draft": "d"}, "__ownerPreview": true})");
  for (bool starter : {true, false}) {
    StarterSite site(starter);
    int pages = 0;
    for (const auto& [path, text] : site.files()) {
      if (!is_page(path)) continue;
      ++pages;
      auto as_visitor = render(site, path, visitor);
      ASSERT_TRUE(as_visitor) << path << ": " << as_visitor.error().message();
      auto as_owner = render(site, path, owner);
      ASSERT_TRUE(as_owner) << path << ": " << as_owner.error().message();
      // Admin pages and _500.html render but skip the layout-content checks below.
      if (path.starts_with("site/admin/") || path == "site/_500.html") continue;
      EXPECT_NE(as_visitor->find("Fish &amp; &lt;Chips&gt;"), std::string::npos) << path;
      EXPECT_EQ(as_visitor->find("plim-owner-root"), std::string::npos) << path;
      EXPECT_NE(as_owner->find("<meta name=\"csrf-token\" content=\"tok&#34;en\">"),
                std::string::npos)
          << path;
      EXPECT_NE(as_owner->find("data-revision=\"7\""), std::string::npos) << path;
      EXPECT_EQ(as_owner->find("href=\"/admin\">Admin</a>"), std::string::npos) << path;
    }
    // The example site has 11 pages and the clean site 7.
    EXPECT_EQ(pages, starter ? 11 : 7);
    EXPECT_TRUE(site.missing.empty());
  }
}

}  // namespace
}  // namespace plim::starter
