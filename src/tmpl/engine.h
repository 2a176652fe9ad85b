// The template engine: building a set of named trees into an executable Template, and
// running it against render data.
//
// Build decides, once, how every printed value is escaped (HTML mode) by walking the
// literal HTML between nodes (html_context.h): both branches of a conditional and a loop's
// body must end in compatible contexts, and a value where no escaper is safe is a build
// error; so a built template never produces unsafe output for any data. Plain-text mode
// (email text bodies) prints values as they are.
//
// A built Template is immutable; execute() may run on many threads at once.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/json/value.hpp>

#include "base/error.h"
#include "tmpl/ast.h"
#include "tmpl/value.h"

namespace plim::tmpl {

enum class Mode { Html, PlainText };

// A render-time function: takes its evaluated arguments, gives a Value or an error that
// fails the render.
using Function = std::function<Result<Value>(std::span<const Value> args)>;

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using Functions = std::unordered_map<std::string, Function, StringHash, std::equal_to<>>;

class Template {
 public:
  // Builds from named trees; execution starts at `entry`, and CallNodes name the others.
  // Errors: a call of an unknown or recursive template ("template %q is not defined",
  // "recursive template call %q"); in HTML mode, escaping errors as source errors at the
  // node ("file:line: cannot escape ...").
  static Result<Template> build(std::map<std::string, Tree> trees, std::string_view entry,
                                Mode mode);

  // Appends the output to out. Errors: "#each expects a JSON array", "function %q is not
  // defined", and the errors of the functions; out then holds a partial result.
  [[nodiscard]] Status execute(const boost::json::value& data, const Functions& fns,
                               std::string& out) const;

  [[nodiscard]] Mode mode() const { return mode_; }

 private:
  std::vector<Tree> trees_;  // trees_[0] is the entry
  Mode mode_ = Mode::Html;
};

// A page: its compiled body as the sub-template "body", inside its compiled layout when it
// has one (the layout's {slot} renders the body), else standing alone.
Result<Template> build_page(Tree body, std::optional<Tree> layout, Mode mode = Mode::Html);

}  // namespace plim::tmpl
