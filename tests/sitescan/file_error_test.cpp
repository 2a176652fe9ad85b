// Errors name their template once.
#include "sitescan/file_error.h"

#include <gtest/gtest.h>

#include "base/source_error.h"

namespace plim::sitescan {
namespace {

TEST(InFile, NamesTheFileOnce) {
  struct Case {
    std::string message;
    std::string file;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"unclosed multisnip", "team.html", "team.html: unclosed multisnip"},
      {"team.html: unclosed multisnip", "team.html", "team.html: unclosed multisnip"},
      {"a.html:2: unknown page setting", "a.html", "a.html:2: unknown page setting"},
      // Another file, or a name that merely begins like this one, is still named.
      {"_nav.html:3: missing partial", "index.html", "index.html: _nav.html:3: missing partial"},
      {"a.html.bak: bad", "a.html", "a.html: a.html.bak: bad"},
      {"x/a.html:1: bad", "a.html", "a.html: x/a.html:1: bad"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(in_file(Error(c.message), c.file).message(), c.want) << c.message;
  }
}

}  // namespace
}  // namespace plim::sitescan
