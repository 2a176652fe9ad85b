// Command work this build does not contain yet. Each function fails with a plain statement
// instead of pretending to succeed; it is removed from here when its work exists.
#include "cli/work.h"

#include <fmt/format.h>

namespace plim::cli {
namespace {

Error unavailable(std::string_view command) {
  return Error(fmt::format("{} is not available in this build yet", command));
}

}  // namespace

Status pull_live(const Context&, bool, bool, const Streams&) {
  return std::unexpected(unavailable("pull"));
}
Status set_up_server(const Context&, const Streams&) {
  return std::unexpected(unavailable("setup"));
}
Result<DeploySettings> choose_destination(const Context&, const DestinationRequest& request,
                                          const Streams&) {
  return std::unexpected(unavailable(request.mode == DeployMode::kHttps ? "https" : "deploy"));
}
Status deploy(const Context&, const DeploySettings&, DeployMode mode, const Streams&) {
  return std::unexpected(unavailable(mode == DeployMode::kHttps ? "https" : "deploy"));
}
Status rollback(const Context&, std::string_view, bool, const Streams&) {
  return std::unexpected(unavailable("rollback"));
}
Status backup_site(const Context&, std::string_view, const Streams&) {
  return std::unexpected(unavailable("backup"));
}
Status restore_site(const Context&, std::string_view, const Streams&) {
  return std::unexpected(unavailable("restore"));
}
Status update_server(const Context&, bool, const Streams&) {
  return std::unexpected(unavailable("update-server"));
}

}  // namespace plim::cli
