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

plim::Status CreateNewSite(const Context&, const NewSiteRequest&, const Streams&) {
  return std::unexpected(unavailable("new"));
}
plim::Status ResetSite(const Context&, const Streams&) {
  return std::unexpected(unavailable("reset"));
}
plim::Status RunDevServer(const Context&, int, const Streams&) {
  return std::unexpected(unavailable("dev"));
}
plim::Status AddOwner(const Context&, std::string_view, const Streams&) {
  return std::unexpected(unavailable("admin"));
}
plim::Status SetUpLocalEmail(const Context&, const Streams&) {
  return std::unexpected(unavailable("email"));
}
plim::Status PreviewEmail(const Context&, std::string_view, const Streams&) {
  return std::unexpected(unavailable("email preview"));
}
plim::Status PullLive(const Context&, bool, bool, const Streams&) {
  return std::unexpected(unavailable("pull"));
}
plim::Status SetUpServer(const Context&, const Streams&) {
  return std::unexpected(unavailable("setup"));
}
Result<DeploySettings> ChooseDestination(const Context&, const DestinationRequest& request,
                                         const Streams&) {
  return std::unexpected(unavailable(request.mode == DeployMode::kHttps ? "https" : "deploy"));
}
plim::Status Deploy(const Context&, const DeploySettings&, DeployMode mode, const Streams&) {
  return std::unexpected(unavailable(mode == DeployMode::kHttps ? "https" : "deploy"));
}
plim::Status Rollback(const Context&, std::string_view, bool, const Streams&) {
  return std::unexpected(unavailable("rollback"));
}
plim::Status BackupSite(const Context&, std::string_view, const Streams&) {
  return std::unexpected(unavailable("backup"));
}
plim::Status RestoreSite(const Context&, std::string_view, const Streams&) {
  return std::unexpected(unavailable("restore"));
}
plim::Status UpdateServer(const Context&, bool, const Streams&) {
  return std::unexpected(unavailable("update-server"));
}
plim::Status SelfUpdate(const Context&, std::string_view, const Streams&) {
  return std::unexpected(unavailable("update"));
}

}  // namespace plim::cli
