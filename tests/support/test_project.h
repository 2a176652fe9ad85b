// Hand-built projects for tests: a Project no folder was loaded into, filled field by field.
//
// Production code gets a Project only from the loader, already read-only (site/project.h).
// A test that needs a project the loader could not give (fields set to exact values, no
// site folder) builds it here, fills it, then shares it as std::shared_ptr<const Project>
// like a loaded one.
#pragma once

#include <memory>

#include "site/project.h"

namespace plim::site {

class TestProject {
 public:
  // A new, empty project to fill in.
  static std::shared_ptr<Project> make() { return std::make_shared<Project>(ProjectKey{}); }
};

}  // namespace plim::site
