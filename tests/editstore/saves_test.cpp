// Successful saves through a local store: text, rich text, links, page details, collections,
// the theme; and what a save publishes and writes.
#include <gtest/gtest.h>

#include "editstore/store.h"
#include "fixture.h"

namespace plim::editstore::testing {
namespace {

TEST(Read, GivesThemeContentRoutesAndVersion) {
  Fixture f;
  auto doc = f.store().read();
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->theme, std::string(kTheme));
  ASSERT_TRUE(doc->store);
  EXPECT_EQ(doc->store->Bytes(), f.read("plim/snips.json"));
  EXPECT_EQ(doc->routes, (std::vector<std::string>{"/", "/about", "/team"}));
  auto p = site::load(f.root());
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(doc->version, site::editing_version(**p));
  EXPECT_EQ(doc->version.size(), 64u);
}

}  // namespace
}  // namespace plim::editstore::testing
