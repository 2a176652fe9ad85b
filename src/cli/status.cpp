#include "cli/status.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "site/load.h"

namespace plim::cli {

int RunStatus(const Context&, std::ostream& out, std::ostream& err) {
  auto project = site::Load(".");
  if (!project) {
    err << "plim: " << project.error().message() << "\n";
    return 1;
  }
  const site::Project& p = **project;
  size_t snips = p.Snips.size() + p.contentIndex.size();
  fmt::print(out, "Valid local project: {}\n{} pages, {} assets, {} snips\n", p.SiteName(), p.Pages.size(),
             p.Assets.size(), snips);
  if (!p.Admin.Emails.empty()) {
    fmt::print(out, "Local sessions: {}/plim/runtime/sessions.json ({}-day idle expiry)\n", p.Root,
               p.Admin.SessionIdleDays);
  }
  out.flush();
  for (const auto& w : p.Warnings) fmt::print(err, "Warning: {}\n", w);
  err.flush();
  for (const auto& route : p.Routes()) fmt::print(out, "  {}\n", route);
  return 0;
}

}  // namespace plim::cli
