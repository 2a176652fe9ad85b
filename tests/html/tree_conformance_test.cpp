// Runs the html5lib tree-construction suite: the fragment cases (#document-fragment) through
// parse_fragment() and the document cases through parse_document(). Every case must pass
// except those in the known-failure lists, and every listed case must still fail.
// Cases marked #script-on are not applicable: the parser runs with scripting disabled.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>

#include "html/conformance_util.h"
#include "html/parse.h"
#include "html/tree_dump.h"

namespace plim::html {
namespace {

using testing::read_file;
using testing::read_known_failures;

// One tree-construction case. document holds the expected dump lines joined by \n, with trailing
// blank lines removed.
struct Case {
  std::string key;  // "<file>/<index>"
  std::string data;
  std::string fragment;  // the context line, empty for a document case
  bool script_on = false;
  std::string document;
};

// Joins with \n and no final newline, matching dump().
std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

// Reads a .dat file line by line. #data opens a case, and every line up to #errors is input, so
// data lines starting with # are kept. After that, a #-line switches section, except inside
// #document, which only another #data ends. finish stores the gathered data and document into the
// last case.
std::vector<Case> read_cases(const std::filesystem::path& path) {
  std::vector<Case> cases;
  std::istringstream in(read_file(path.string()));
  std::string line, section;
  std::vector<std::string> data, doc;
  auto finish = [&] {
    // finish also runs at the first #data, before any case exists.
    if (cases.empty()) return;
    while (!doc.empty() && doc.back().empty()) doc.pop_back();
    cases.back().data = join(data);
    cases.back().document = join(doc);
    data.clear();
    doc.clear();
  };
  while (std::getline(in, line)) {
    if (line == "#data" && section != "#data-open") {
      finish();
      cases.push_back(
          {path.filename().string() + "/" + std::to_string(cases.size()), "", "", false, ""});
      section = "#data-open";
      continue;
    }
    if (section == "#data-open") {
      if (line == "#errors") {
        section = line;
      } else {
        data.push_back(line);
      }
      continue;
    }
    // The #script-on marker is a section line of its own; the case it belongs to is then skipped.
    if (section != "#document" && !line.empty() && line[0] == '#') {
      section = line;
      if (line == "#script-on") cases.back().script_on = true;
      continue;
    }
    if (section == "#document-fragment") {
      cases.back().fragment = line;
    } else if (section == "#document") {
      doc.push_back(line);
    }
  }
  finish();
  return cases;
}

// Cases without a context line parse as documents. A context line may start with "svg " or "math "
// to set the namespace, so "svg path" parses inside an svg path element.
Result<Tree> parse_case(const Case& c) {
  if (c.fragment.empty()) return parse_document(c.data);
  std::string_view ctx = c.fragment;
  Namespace ns = Namespace::html;
  if (ctx.starts_with("svg ")) {
    ns = Namespace::svg;
    ctx.remove_prefix(4);
  } else if (ctx.starts_with("math ")) {
    ns = Namespace::mathml;
    ctx.remove_prefix(5);
  }
  return parse_fragment(c.data, ctx, ns);
}

void run_suite(bool fragments, const char* list) {
  auto known = read_known_failures(std::string(PLIM_SOURCE_DIR "/tests/html/") + list);
  const std::string dir = PLIM_SHARED_DIR "/testdata/html5lib-tests/tree-construction/";
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".dat") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << dir;
  int total = 0, passed = 0, skipped = 0;
  for (const auto& path : files) {
    for (const Case& c : read_cases(path)) {
      // Each suite runs only its own kind of case, chosen by whether a context line exists.
      if (c.fragment.empty() == fragments) continue;
      if (c.script_on) {
        ++skipped;
        continue;
      }
      auto tree = parse_case(c);
      // Every suite input must be accepted. A refusal fails the test and, as an ASSERT, ends
      // run_suite.
      ASSERT_TRUE(tree.has_value()) << c.key << ": " << tree.error().message();
      std::string got = testing::dump(*tree);
      bool ok = got == c.document;
      ++total;
      passed += ok;
      bool listed = known.contains(c.key);
      // As in the tokenizer suite, an unlisted failure and a listed pass are both errors.
      EXPECT_TRUE(ok || listed) << c.key << (fragments ? " in <" + c.fragment + ">" : "") << "\n"
                                << c.data << "\nwant:\n"
                                << c.document << "\ngot:\n"
                                << got;
      EXPECT_FALSE(ok && listed) << c.key << " is listed as failing but passes";
    }
  }
  // RecordProperty is called through ::testing::Test, because run_suite is a free function, and
  // the leading :: avoids plim::html::testing.
  std::cout << "html5lib tree construction (" << (fragments ? "fragments" : "documents")
            << "): " << passed << "/" << total << " cases pass, " << skipped
            << " #script-on cases not applicable\n";
  ::testing::Test::RecordProperty("passed", passed);
  ::testing::Test::RecordProperty("total", total);
}

TEST(TreeConformance, FragmentCases) { run_suite(true, "fragment_known_failures.txt"); }
TEST(TreeConformance, DocumentCases) { run_suite(false, "document_known_failures.txt"); }

}  // namespace
}  // namespace plim::html
