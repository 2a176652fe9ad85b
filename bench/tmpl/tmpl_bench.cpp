// Compiling and rendering a typical page: a layout, a page body of about 10 KiB of output
// and two partials (a card rendered per team member and a footer).
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <boost/json.hpp>

#include "tmpl/compiler.h"
#include "tmpl/engine.h"

namespace {

using namespace plim::tmpl;

// Joins n copies of s; for n = 0 it returns an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The layout wraps the body through {slot}, loops over the nav items, and renders the footer
// partial.
const std::string kLayout = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>{page.title} | {app.site_name}</title>
<meta name="description" content="{page.description}">
<link rel="stylesheet" href="/css/site.css">
<style>body { margin: 0 } .hero { padding: 4rem 1rem }</style>
</head>
<body>
<header class="site-header">
  <a class="brand" href="/">{app.site_name}</a>
  <nav>{#each data.site.nav as item}<a href="{item.href}" class="{#if item.current}current{/if}">{item.label}</a>{/each}</nav>
</header>
<main>{slot}</main>
{render footer}
<script>document.documentElement.classList.add("js");</script>
</body>
</html>
)";

// The body: a hero section, 18 copies of the text section, and a team list whose {#each} renders
// the card partial once per member, with {:else} for an empty list.
const std::string kPage = R"(<section class="hero">
  <h1>{page.title}</h1>
  <p class="lead">{data.home.lead}</p>
  <a class="button" href="{data.home.cta_href}">{data.home.cta}</a>
</section>
)" +
                          repeat(R"(<section class="text">
  <h2>{data.home.heading}</h2>
  <p>Plain paragraphs of template text make up most of a page. They are copied to the output
  as they are, between the values that the template prints, such as {app.site_name} and
  {page.title}, which are escaped for the context they land in.</p>
  <img src="{data.home.image}" alt="{data.home.image_alt}" width="640" height="360">
</section>
)",
                                 18) +
                          R"(<section class="team">
<ul>{#each data.team.members as member}{render card}{:else}<li>No one yet</li>{/each}</ul>
</section>
)";

// The card partial, rendered 8 times per page. Its {#if} skips the mail link when a member has no
// email.
const std::string kCard = R"(<li class="card">
  <img src="{member.photo}" alt="{member.name}" loading="lazy">
  <h3>{member.name}</h3>
  <p>{member.role}</p>
  {#if member.email}<a href="mailto:{member.email}">Email {member.name}</a>{/if}
</li>
)";

const std::string kFooter = R"(<footer>
  <p>&copy; {app.site_name}. {#if app.phone}Call {app.phone}.{/if}</p>
  <p><a href="{app.privacy_url}" title="Privacy">Privacy</a></p>
</footer>
)";

// Serves partial sources to compile. Only _card.html and _footer.html resolve; any other path
// yields nullopt.
class Env : public CompileEnv {
 public:
  std::optional<PartialSource> partial(std::string_view path) override {
    if (path == "_card.html") return PartialSource{kCard, 0};
    if (path == "_footer.html") return PartialSource{kFooter, 0};
    return std::nullopt;
  }
};

// Eight members whose names contain "<" and ">", a role with "&", and query strings with "&", so
// Html mode has real escaping work to do. The phone is a number rather than a string.
boost::json::value data() {
  boost::json::array members;
  for (int i = 0; i < 8; ++i) {
    std::string n = std::to_string(i);
    members.push_back(boost::json::object{{"name", fmt::format("Member <{}>", n)},
                                          {"role", "Gardener & cook"},
                                          {"photo", fmt::format("/media/p{}.jpg", n)},
                                          {"email", fmt::format("m{}@example.test", n)}});
  }
  return boost::json::value{
      {"app", {{"site_name", "Rose & Thorn"}, {"phone", 5550100}, {"privacy_url", "/privacy"}}},
      {"page", {{"title", "Home"}, {"description", "A \"small\" site"}, {"path", "/"}}},
      {"data",
       {{"site",
         {{"nav", boost::json::array{{{"href", "/"}, {"label", "Home"}, {"current", true}},
                                     {{"href", "/about"}, {"label", "About"}},
                                     {{"href", "/team"}, {"label", "Team"}}}}}},
        {"home",
         {{"lead", "Fresh food, grown nearby."},
          {"cta", "Visit us"},
          {"cta_href", "/visit?from=home&x=1"},
          {"heading", "Seasonal <b>menus</b>"},
          {"image", "/images/garden.jpg"},
          {"image_alt", "The garden in June"}}},
        {"team", {{"members", members}}}}},
      {"__ownerPreview", false}};
}

// Compiles the body and the layout, then builds with "layout" as the root. Each result is
// dereferenced directly, which assumes that compiling and building succeed.
Template build(Mode mode) {
  Env env;
  std::map<std::string, Tree> trees;
  trees["body"] = *compile(env, CompileSource{"index.html", kPage, 0});
  trees["layout"] = *compile(env, CompileSource{"main.layout.html", kLayout, 0});
  return *Template::build(std::move(trees), "layout", mode);
}

// Times both compiles and the build on every iteration. A fresh map is needed each time because
// build takes the trees by move.
void BM_CompileAndBuild(benchmark::State& state) {
  Env env;
  for (auto _ : state) {
    std::map<std::string, Tree> trees;
    trees["body"] = *compile(env, CompileSource{"index.html", kPage, 0});
    trees["layout"] = *compile(env, CompileSource{"main.layout.html", kLayout, 0});
    auto t = Template::build(std::move(trees), "layout", Mode::Html);
    benchmark::DoNotOptimize(t);
  }
  // The byte count includes the two partials, because compiling pulls their sources in through
  // Env.
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations()) *
      static_cast<int64_t>(kPage.size() + kLayout.size() + kCard.size() + kFooter.size()));
}
BENCHMARK(BM_CompileAndBuild);

// The template and the data are built outside the loop, so only execute is timed. One output
// string is cleared and reused on every iteration.
void render(benchmark::State& state, Mode mode) {
  Template t = build(mode);
  boost::json::value root = data();
  Functions fns;
  std::string out;
  for (auto _ : state) {
    out.clear();
    auto st = t.execute(root, fns, out);
    benchmark::DoNotOptimize(st);
    benchmark::DoNotOptimize(out.data());
  }
  // The output size from the last iteration; it is the same on every iteration because the
  // template and the data are fixed.
  state.counters["output_bytes"] = static_cast<double>(out.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(out.size()));
}

// HTML mode, where printed values are escaped for the context they land in.
void BM_RenderHtml(benchmark::State& state) { render(state, Mode::Html); }
BENCHMARK(BM_RenderHtml);

// The same template without escaping: the cost of walking the tree and copying text.
void BM_RenderPlainText(benchmark::State& state) { render(state, Mode::PlainText); }
BENCHMARK(BM_RenderPlainText);

}  // namespace

BENCHMARK_MAIN();
