/*
 * Builds the command summary once from three constant tables and hands the same cached string to
 * every caller. build_overview joins a fixed banner, each group's heading with its padded command
 * lines, and a closing getting-started section. overview_text keeps the result in a function-local
 * static, so the text is built on first use and shared afterwards.
 */
#include "cli/overview.h"

#include <span>
#include <string_view>

namespace plim::cli {
namespace {

struct Entry {
  std::string_view text;
  std::string_view description;
};

// A group's entries view one of the constant arrays below, so the tables need no heap storage.
struct Group {
  std::string_view heading;
  std::span<const Entry> entries;
};

constexpr Entry kBuild[] = {
    {"new <site-name>", "Create a new site"},
    {"reset", "Reset this local site to a clean start"},
    {"dev", "Start the local development server"},
    {"status", "Check your site for errors"},
    {"admin [email]", "Add an owner who can edit content"},
    {"email", "Set up email delivery"},
};
constexpr Entry kPublish[] = {
    {"pull", "Bring live snips and theme into your local site"},
    {"setup", "Install Plim on your server"},
    {"deploy", "Publish the current Git branch"},
    {"rollback", "Restore previous code, keeping live content"},
    {"backup", "Download a complete site backup"},
    {"restore", "Restore a site backup after confirmation"},
    {"update-server", "Update the server without resetting sites"},
    {"https", "Configure HTTPS for your site"},
};
constexpr Entry kOther[] = {
    {"update", "Update this CLI and its bundled servers"},
    {"version", "Show the installed version"},
    {"help", "Show this help"},
};
constexpr Group kGroups[] = {
    {"Build your site", kBuild},
    {"Publish your site", kPublish},
    {"Other commands", kOther},
};

// Command texts are padded to this width so the descriptions line up.
constexpr size_t kCommandColumn = 17;

std::string build_overview() {
  std::string text =
      "_________\n"
      " PlimCMS\n"
      "\u203E\u203E\u203E\u203E\u203E\u203E\u203E\u203E\u203E\n"
      "Small websites. Plain HTML. Editable content.\n"
      "\n"
      "Usage\n"
      "  plim <command>\n"
      "\n";
  for (const Group& group : kGroups) {
    text += group.heading;
    text += '\n';
    for (const Entry& entry : group.entries) {
      text += "  ";
      text += entry.text;
      // Pads to column 17 so the descriptions start together: "reset" (5 characters) gets 12
      // spaces and "new <site-name>" (15) gets 2. Each command text must stay at most 17
      // characters, since the count is unsigned.
      text.append(kCommandColumn - entry.text.size(), ' ');
      text += entry.description;
      text += '\n';
    }
    text += '\n';
  }
  text +=
      "Get started\n"
      "  plim new my-site\n"
      "  cd my-site\n"
      "  plim dev\n"
      "\n"
      "Command details\n"
      "  plim <command> --help\n"
      "\n";
  return text;
}

}  // namespace

const std::string& overview_text() {
  // Built on the first call. C++ makes this static's construction thread-safe, and the returned
  // reference stays valid for the rest of the process.
  static const std::string text = build_overview();
  return text;
}

void print_overview(std::ostream& out) { out << overview_text(); }

}  // namespace plim::cli
