// The editing load starting from a read of the folder made earlier under the editing lock:
// it may use that read only while nobody else has held the lock since, and never once files
// were rewritten after it.
#include "extract/editing.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "extract/extract.h"
#include "site/fingerprint.h"
#include "support/site_folder.h"

namespace plim::extract {
namespace {

using testing::Files;
using testing::SiteFolder;

const char* kConfig = R"({"app": {"site_name": "Test"}})";
const char* kPage = "<p>Hello</p>";
const char* kTagged = "<p snip>Hello</p>";
const char* kNoContent = R"({"pages": {}})";
const std::string kRecovery = encode_snip_transaction(
    kNoContent, R"({"pages": {"/": {"snips": {"a7Km2pQ9xB": {"content": "Hello"}}}}})",
    {{"site/index.html", {kTagged, "<p>{snip a7Km2pQ9xB}</p>"}}});

TEST(EditingRead, IsUsedOnlyWhileNothingOfThisProcessCanHaveChangedTheFolder) {
  struct Case {
    std::string name;
    std::string index;     // site/index.html when the folder is read
    bool pending = false;  // a recovery file is left from an interrupted run
    // What happens between the read and the load, given the site folder.
    std::function<void(const SiteFolder&)> between = nullptr;
    bool read_used = false;  // the load shows the folder as read, not as it is now
    std::string theme = "a{}";
  } cases[] = {
      {"nothing in between: the read stands for the folder", kPage, false, nullptr, true},
      // A save of the editor: it holds the editing lock while it writes (and then publishes).
      // Loading the read would publish the stylesheet from before the save over the save.
      {"a save in between", kPage, false,
       [](const SiteFolder& s) {
         std::lock_guard lock(editing_mutex());
         s.tmp().write("my-site/site/css/theme.css", "b{}");
       },
       false, "b{}"},
      // Someone else's editor writes without the lock; its own change event brings the next
      // reload, so this load may still show the read.
      {"an outside write in between", kPage, false,
       [](const SiteFolder& s) { s.tmp().write("my-site/site/css/theme.css", "b{}"); }, true},
      {"the run extracts a snip and rewrites the template", kTagged, false, nullptr, false},
      {"the run first finishes an interrupted one", kTagged, true, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Files files = {{".plim.config.json", kConfig},
                   {"site/index.html", c.index},
                   {"site/css/theme.css", "a{}"}};
    if (c.pending) {
      files.emplace_back("plim/snips.json", kNoContent);
      files.emplace_back(std::string(kPendingSnips), kRecovery);
    }
    SiteFolder s(files);
    EditingRead read = read_for_editing(s.root());
    const std::string read_fingerprint = read.folder.fingerprint;
    if (c.between) c.between(s);

    std::lock_guard lock(editing_mutex());
    auto p = load_editing_locked(Context::background(), s.root(), std::move(read));
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ((*p)->asset_data.at("/css/theme.css"), c.theme);
    const std::string& index = (*p)->files.at("index.html");
    EXPECT_EQ(index, c.read_used ? c.index : s.tmp().read("my-site/site/index.html"));
    EXPECT_NE(index, kTagged);
    EXPECT_EQ((*p)->signature, c.read_used ? read_fingerprint : site::fingerprint(s.root()));
  }
}

}  // namespace
}  // namespace plim::extract
