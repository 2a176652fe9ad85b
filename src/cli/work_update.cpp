// The work of `update`: the self-update of this executable.
#include "cli/work.h"
#include "selfupdate/run.h"

namespace plim::cli {

Status self_update(const Context& ctx, std::string_view version, const Streams& io) {
  return selfupdate::Run(ctx, version, io.out);
}

}  // namespace plim::cli
