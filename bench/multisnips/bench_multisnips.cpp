// Rendering a page whose multisnip loop holds 200 team members, for visitors and owners,
// against the same page's field values cleaned on every render (what the loop would cost if
// the load did not clean each value once), and checking a generated card.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "site/load.h"
#include "site/multisnips.h"
#include "site/render.h"
#include "sitescan/multisnips.h"
#include "snips/sanitize.h"

namespace {

const std::string kCard =
    R"(<article class="person"><img class="person__photo" width="480" height="480" loading="lazy" )"
    R"(data-snip-photo="photo" data-photo-id="{snip.photo.id}" src="{snip.photo.src}" alt="{snip.photo.alt}">)"
    R"(<h2 class="person__name">{snip.name}</h2><p class="person__role">{snip.title}</p>)"
    R"(<p class="person__bio">{snip.bio}</p></article>)";

std::string item_bio(int i) {
  return "Member " + std::to_string(i) +
         " keeps projects on time and on budget. Ask about <strong>spreadsheets</strong>.";
}

// A site whose /team page loops over 200 members.
const std::string& team_site() {
  static const std::string root = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "plim-bench-XXXXXX").string();
    std::string dir = ::mkdtemp(tmpl.data());
    std::filesystem::create_directories(dir + "/site");
    std::filesystem::create_directories(dir + "/plim");
    std::ofstream(dir + "/.plim.config.json") << R"({"app": {"site_name": "Bench"}})";
    std::ofstream(dir + "/site/team.html") << "<main>{#multisnip team}\n"
                                           << kCard << "\n{/multisnip}</main>\n";
    std::string items;
    for (int i = 0; i < 200; ++i) {
      if (i > 0) items += ",";
      char id[11];
      std::snprintf(id, sizeof id, "item%06d", i);
      items += R"({"id": ")" + std::string(id) + R"(", "fields": {"name": "Person )" +
               std::to_string(i) + R"(", "title": "Role", "bio": ")" + item_bio(i) +
               R"(", "photo": ""}})";
    }
    std::ofstream(dir + "/plim/snips.json")
        << R"({"pages": {"/team": {"snips": {}, "multisnips": {"team": [)" << items
        << R"(]}}}, "shared": {"snips": {}}})";
    return dir;
  }();
  return root;
}

void render(benchmark::State& state, bool owner) {
  auto p = plim::site::load(team_site());
  if (!p) {
    state.SkipWithError(p.error().message().c_str());
    return;
  }
  const auto& page = (*p)->pages.at("/team");
  for (auto _ : state) {
    auto html = plim::site::render_page(**p, page, "/team", nullptr, false, owner);
    if (!html) state.SkipWithError(html.error().message().c_str());
    benchmark::DoNotOptimize(html);
  }
}

void BM_RenderTeam200(benchmark::State& state) { render(state, false); }
BENCHMARK(BM_RenderTeam200)->Unit(benchmark::kMicrosecond);

void BM_RenderTeam200OwnerPreview(benchmark::State& state) { render(state, true); }
BENCHMARK(BM_RenderTeam200OwnerPreview)->Unit(benchmark::kMicrosecond);

// The peer: cleaning the page's 600 text field values, as a render without the load's
// cleaned values would have to.
void BM_CleanTeam200Fields(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) {
      benchmark::DoNotOptimize(plim::snips::CleanField("Person " + std::to_string(i), false));
      benchmark::DoNotOptimize(plim::snips::CleanField("Role", false));
      benchmark::DoNotOptimize(plim::snips::CleanField(item_bio(i), false));
    }
  }
}
BENCHMARK(BM_CleanTeam200Fields)->Unit(benchmark::kMicrosecond);

void BM_Definition(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(plim::sitescan::card_definition(kCard));
}
BENCHMARK(BM_Definition)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
