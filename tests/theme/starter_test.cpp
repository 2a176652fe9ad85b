// The starter site's theme.css: fully editable, both scales generated with their defaults,
// and scale edits that round-trip back to the shipped bytes.
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <string>

#include "support/read_file.h"
#include "theme/theme.h"

namespace plim::theme {
namespace {

// Checks the shipped starter stylesheet against the theme API. fields must expose every custom
// property the file declares, in order. scales must find both the text and space scales at their
// defaults. apply_scales and apply must edit the text in place. Every test reloads the file
// through Starter, so edits never carry over, and each edited result is compared against the
// shipped bytes with only the intended change.
std::string Starter() {
  return plim::testing::read_file(PLIM_SOURCE_DIR "/starter/files/site/css/theme.css");
}

TEST(StarterTheme, EveryDeclarationIsEditable) {
  std::string text = Starter();
  ASSERT_FALSE(text.empty());
  auto fields = theme::fields(text);
  ASSERT_TRUE(fields) << fields.error().message();
  // Every "--name:" of the file (all inside its :root block) is a field.
  re2::StringPiece rest(text);
  std::string name;
  std::vector<std::string> declared;
  while (RE2::FindAndConsume(&rest, R"(\n\s*(--[a-z0-9-]+):)", &name)) declared.push_back(name);
  std::vector<std::string> names;
  for (const Field& f : *fields) names.push_back(f.Name);
  EXPECT_EQ(names, declared);
  // Pins the property count; adding or removing a property in the starter file must update it.
  EXPECT_EQ(names.size(), 58u);
}

TEST(StarterTheme, BothScalesAreGeneratedWithTheirDefaults) {
  std::string text = Starter();
  auto scales = theme::scales(text);
  ASSERT_EQ(scales.size(), 2u);
  for (const char* name : {"text", "space"}) {
    EXPECT_EQ(scales[name].Settings, default_scale(name)) << name;
    EXPECT_FALSE(scales[name].Custom) << name;
    // The shipped values are exactly what the defaults generate.
    auto fields = theme::fields(text);
    ASSERT_TRUE(fields);
    // generate yields variable and value pairs. Each variable must already be a field of the file
    // and must hold exactly the generated value.
    auto generated = generate(name, default_scale(name));
    ASSERT_TRUE(generated);
    for (const auto& [variable, value] : *generated) {
      auto f = std::find_if(fields->begin(), fields->end(),
                            [&](const Field& x) { return x.Name == variable; });
      ASSERT_NE(f, fields->end()) << variable;
      EXPECT_EQ(f->Value, value) << variable;
    }
  }
}

TEST(StarterTheme, ScaleRoundTrip) {
  const std::string text = Starter();
  for (const char* name : {"text", "space"}) {
    Scale changed = default_scale(name);
    // Raising MaxBase by 2 moves the scale off its defaults. Applying the defaults again must then
    // restore the original text byte for byte.
    changed.MaxBase += 2;
    auto edited = apply_scales(text, {}, {{name, {changed, false}}});
    ASSERT_TRUE(edited) << edited.error().message();
    auto scales = theme::scales(*edited);
    EXPECT_EQ(scales[name].Settings, changed) << name;
    EXPECT_FALSE(scales[name].Custom) << name;
    // The other scale is untouched.
    const char* other = std::string_view(name) == "text" ? "space" : "text";
    EXPECT_EQ(scales[other].Settings, default_scale(other));
    EXPECT_FALSE(scales[other].Custom);
    auto back = apply_scales(*edited, {}, {{name, {default_scale(name), false}}});
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, text) << name;
  }
}

TEST(StarterTheme, WebFontChangeKeepsTheStarterImport) {
  const std::string text = Starter();
  auto out = theme::apply(text, {{"--font-body", "\"Source Sans 3\", sans-serif"}});
  ASSERT_TRUE(out) << out.error().message();
  const std::string block =
      "\n/* Plim Google Fonts */\n@import "
      "url(\"https://fonts.googleapis.com/"
      "css2?display=swap&family=Source+Sans+3&family=Fraunces\");\n/* End Plim Google Fonts */\n";
  std::string want = text;
  // 30 is the length of the shipped body stack "Inter", system-ui, sans-serif, which is swapped in
  // place.
  want.replace(want.find("\"Inter\", system-ui, sans-serif"), 30, "\"Source Sans 3\", sans-serif");
  EXPECT_EQ(*out, block + want);
  // Back to the shipped families the block stays, naming them.
  auto back = theme::apply(*out, {{"--font-body", "\"Inter\", system-ui, sans-serif"}});
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_NE(back->find("family=Inter&family=Fraunces\");"), std::string::npos);
  // System fonts for both drop it again.
  auto system =
      theme::apply(*back, {{"--font-body", "system-ui"}, {"--font-heading", "Georgia, serif"}});
  ASSERT_TRUE(system) << system.error().message();
  // With both families set to system fonts the marked block is removed. The file's own unmarked
  // @import line is still present.
  EXPECT_EQ(system->find("Plim Google Fonts"), std::string::npos);
  EXPECT_NE(system->find("@import url(\"https://fonts.googleapis.com/css2?family=Fraunces:opsz"),
            std::string::npos);
}

TEST(StarterTheme, PageColors) {
  const std::string text = Starter();
  auto out = theme::apply(text, {{"--bg-color", "var(--brand-1)"}});
  ASSERT_TRUE(out) << out.error().message();
  std::string want = text;
  // 24 is the length of --bg-color: var(--white), which is replaced with the brand reference.
  want.replace(want.find("--bg-color: var(--white)"), 24, "--bg-color: var(--brand-1)");
  EXPECT_EQ(*out, want);
  // A literal hex colour is refused with the message below instead of being written.
  auto hex = theme::apply(text, {{"--bg-color", "#ffffff"}});
  ASSERT_FALSE(hex);
  EXPECT_EQ(hex.error().message(), "page color must reference a neutral or brand color");
}

}  // namespace
}  // namespace plim::theme
