// The work of the site commands that are built: new and reset.
#include "cli/new_site.h"
#include "cli/reset.h"
#include "cli/work.h"

namespace plim::cli {

Status create_new_site(const Context& ctx, const NewSiteRequest& request, const Streams& io) {
  return new_site(ctx, request.name, request.starter, request.skip_git, io.out);
}

Status reset_site(const Context& ctx, const Streams& io) { return reset(ctx, io.in, io.out); }

}  // namespace plim::cli
