/*
 * Implements plim status. It loads the current folder as a site, prints the summary and counts,
 * then the warnings on the error stream, then the routes.
 */
#include "cli/status.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "base/heap.h"
#include "site/load.h"

namespace plim::cli {

int run_status(const Context&, std::ostream& out, std::ostream& err) {
  // The load builds the whole site in memory once and the process exits.
  prefer_huge_heap_pages(size_t{256} << 20);
  auto project = site::load(".");
  if (!project) {
    err << "plim: " << project.error().message() << "\n";
    return 1;
  }
  const site::Project& p = **project;
  // The snip count adds the legacy data entries and the content index entries.
  size_t snips = p.legacy_data.size() + p.content_index.size();
  fmt::print(out, "Valid local project: {}\n{} pages, {} assets, {} snips\n", p.site_name(),
             p.pages.size(), p.assets.size(), snips);
  if (!p.admin.emails.empty()) {
    fmt::print(out, "Local sessions: {}/plim/runtime/sessions.json ({}-day idle expiry)\n", p.root,
               p.admin.session_idle_days);
  }
  // Each stream is flushed before the other one is written, so on one terminal the summary,
  // warnings and routes appear in that order.
  out.flush();
  for (const auto& w : p.warnings) fmt::print(err, "Warning: {}\n", w);
  err.flush();
  for (const auto& route : p.routes()) fmt::print(out, "  {}\n", route);
  return 0;
}

}  // namespace plim::cli
