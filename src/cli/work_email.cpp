// The work of `email`: the local email setup and the printed sample email.
#include <unistd.h>

#include "cli/work.h"
#include "prompt/email.h"
#include "site/load.h"

namespace plim::cli {
namespace {

// The sample values a preview is rendered with.
const std::map<std::string, std::string> kSampleValues = {
    {"code", "482913"},
    {"host", "localhost"},
    {"name", "Alex Morgan"},
    {"address", "alex@example.com"},
    {"message", "Hello! I'd like to learn more about your services."},
};

}  // namespace

Status set_up_local_email(const Context& ctx, const Streams& io) {
  io.out.flush();
  return prompt::email(ctx, ".", STDIN_FILENO, io.out);
}

Status preview_email(const Context&, std::string_view kind, const Streams& io) {
  auto project = site::load(".");
  if (!project) return fail(project.error());
  auto message = site::render_email(**project, kind, kSampleValues);
  if (!message) return fail(message.error());
  io.out << message->html;
  io.out.flush();
  return {};
}

}  // namespace plim::cli
