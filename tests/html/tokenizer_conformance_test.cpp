// Runs the html5lib tokenizer suite through Tokenizer. Every case must pass except those in
// tokenizer_known_failures.txt, and every case listed there must still fail (so the list
// stays exact). Parse errors are not compared: the tokenizer does not report them.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <iostream>

#include "html/conformance_util.h"
#include "html/tokenizer.h"

namespace plim::html {
namespace {

namespace json = boost::json;
using testing::read_file;
using testing::read_known_failures;
using testing::unescape_u;

// Directory of the html5lib tokenizer .test files, under the shared data directory given by
// PLIM_SHARED_DIR.
const std::string kDir = PLIM_SHARED_DIR "/testdata/html5lib-tests/tokenizer/";

// Maps the suite's initialStates names to ContentState. "Data state" and any unrecognized name
// fall back to data.
ContentState state_named(std::string_view s) {
  if (s == "RCDATA state") return ContentState::rcdata;
  if (s == "RAWTEXT state") return ContentState::rawtext;
  if (s == "Script data state") return ContentState::script_data;
  if (s == "PLAINTEXT state") return ContentState::plaintext;
  if (s == "CDATA section state") return ContentState::cdata;
  return ContentState::data;
}

// The suite writes an absent doctype name or id as JSON null, distinct from an empty string; has
// chooses which.
json::value str_or_null(bool has, std::string_view s) {
  if (!has) return nullptr;
  return json::string(s);
}

// Tokenizes `input` into the suite's token format, adjacent characters coalesced. Also
// checks the raw-span contract: spans are contiguous and cover the input exactly.
json::array tokenize(std::string_view input, ContentState state, std::string_view last_tag,
                     std::string* span_error) {
  TokenizerOptions opt;
  opt.initial_state = state;
  opt.last_start_tag = last_tag;
  // The suite sets the content state itself, so a start tag such as <script> must not switch it as
  // it would by default.
  opt.raw_text_elements = false;
  Tokenizer tz(input, opt);
  json::array out;
  std::string chars;
  // Where the next token's raw span must begin.
  std::size_t offset = 0;
  auto flush = [&] {
    if (!chars.empty()) out.push_back(json::array{"Character", json::string(chars)});
    chars.clear();
  };
  for (;;) {
    Token t = tz.next();
    // Each raw span must start where the previous one ended and match the input bytes there. A
    // mismatch is recorded rather than asserted, so the token comparison still runs; only the last
    // such error is kept.
    if (t.offset != offset || input.substr(t.offset, t.raw.size()) != t.raw) {
      *span_error = "raw span does not continue at offset " + std::to_string(offset);
    }
    // Advances for end_of_input too, so the check after the loop sees the full consumed length.
    offset += t.raw.size();
    if (t.kind == TokenKind::end_of_input) break;
    // Text tokens are buffered so a run of them yields one Character entry, matching the coalesced
    // expected output.
    if (t.kind == TokenKind::text) {
      chars += t.text;
      continue;
    }
    flush();
    switch (t.kind) {
      case TokenKind::start_tag:
      case TokenKind::self_closing_tag: {
        json::object attrs;
        for (const Attribute& a : t.attributes) attrs[a.name] = json::string(a.value);
        json::array tag{"StartTag", json::string(t.name), attrs};
        // The suite marks a self-closing start tag with a trailing true.
        if (t.kind == TokenKind::self_closing_tag) tag.push_back(true);
        out.push_back(tag);
        break;
      }
      case TokenKind::end_tag:
        out.push_back(json::array{"EndTag", json::string(t.name)});
        break;
      case TokenKind::comment:
        out.push_back(json::array{"Comment", json::string(t.text)});
        break;
      case TokenKind::doctype:
        // The final element is the suite's correctness flag, the inverse of force_quirks.
        out.push_back(json::array{"DOCTYPE", str_or_null(t.has_name, t.name),
                                  str_or_null(t.has_public_id, t.public_id),
                                  str_or_null(t.has_system_id, t.system_id), !t.force_quirks});
        break;
      default:
        break;
    }
  }
  flush();
  // Spans stopping short of the input mean trailing bytes were never accounted for.
  if (offset != input.size()) *span_error = "raw spans end before the input does";
  return out;
}

// The expected output with "doubleEscaped" strings unescaped and characters coalesced.
json::array expected_output(const json::array& output, bool double_escaped) {
  // Recursively copies strings, arrays and object keys, decoding them with unescape_u when the
  // case is doubleEscaped. Other JSON values are returned as they are.
  std::function<json::value(const json::value&)> fix = [&](const json::value& v) -> json::value {
    if (v.is_string()) {
      std::string_view s = v.as_string();
      return json::string(double_escaped ? unescape_u(s) : std::string(s));
    }
    if (v.is_array()) {
      json::array a;
      for (const auto& e : v.as_array()) a.push_back(fix(e));
      return a;
    }
    if (v.is_object()) {
      json::object o;
      for (const auto& [k, e] : v.as_object()) {
        std::string key = double_escaped ? unescape_u(k) : std::string(k);
        o[key] = fix(e);
      }
      return o;
    }
    return v;
  };
  json::array out;
  for (const auto& tok : output) {
    json::value t = fix(tok);
    json::array& a = t.as_array();
    // Merges adjacent Character entries, since the suite may list text split that tokenize()
    // reports as one run.
    if (a[0] == "Character" && !out.empty() && out.back().as_array()[0] == "Character") {
      json::string& prev = out.back().as_array()[1].as_string();
      prev.append(a[1].as_string());
      continue;
    }
    out.push_back(std::move(t));
  }
  return out;
}

TEST(TokenizerConformance, Html5libTokenizerSuite) {
  auto known = read_known_failures(PLIM_SOURCE_DIR "/tests/html/tokenizer_known_failures.txt");
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(kDir)) {
    if (e.path().extension() == ".test") files.push_back(e.path());
  }
  // Sorting gives a stable case order and stable keys across directory listings.
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << kDir;
  int total = 0, passed = 0;
  for (const auto& path : files) {
    json::value doc = json::parse(read_file(path.string()));
    // xmlViolation.test expects the infoset coercions of an XML pipeline; not applicable.
    if (!doc.as_object().contains("tests")) continue;
    const json::array& tests = doc.at("tests").as_array();
    for (std::size_t i = 0; i < tests.size(); ++i) {
      const json::object& t = tests[i].as_object();
      // In doubleEscaped cases the input and expected strings carry escapes that unescape_u must
      // decode first.
      bool dbl = t.contains("doubleEscaped") && t.at("doubleEscaped").as_bool();
      std::string input = std::string(t.at("input").as_string());
      if (dbl) input = unescape_u(input);
      std::string last =
          t.contains("lastStartTag") ? std::string(t.at("lastStartTag").as_string()) : "";
      // A case without initialStates runs once, in the data state.
      json::array states = t.contains("initialStates") ? t.at("initialStates").as_array()
                                                       : json::array{"Data state"};
      json::array want = expected_output(t.at("output").as_array(), dbl);
      for (const auto& s : states) {
        std::string state(s.as_string());
        std::string key = path.filename().string() + "/" + std::to_string(i) + "/" + state;
        std::string span_error;
        json::array got = tokenize(input, state_named(state), last, &span_error);
        // A case passes only if the tokens match and every raw span was contiguous.
        bool ok = got == want && span_error.empty();
        ++total;
        passed += ok;
        bool listed = known.contains(key);
        // Two-sided check. An unlisted failure is an error, and so is a listed case that now
        // passes, which keeps the list exact.
        EXPECT_TRUE(ok || listed) << key << " (" << t.at("description").as_string()
                                  << ")\n input: " << json::serialize(json::string(input))
                                  << "\n want: " << want << "\n got:  " << got << "\n "
                                  << span_error;
        EXPECT_FALSE(ok && listed) << key << " is listed as failing but passes";
      }
    }
  }
  // The pass count is printed and recorded as test properties.
  std::cout << "html5lib tokenizer: " << passed << "/" << total << " cases pass\n";
  RecordProperty("passed", passed);
  RecordProperty("total", total);
}

}  // namespace
}  // namespace plim::html
